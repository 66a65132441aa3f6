#pragma once
// The production dialog port: the message boxes that the service thread, the scanner and the
// one-shot threads ask for, shown through the skin's dialog host (modal to the main window when
// the request says so).  The transfer manager's new-download and patch dialogs and the game
// selection dialog are not part of this window yet: until their screens are built they answer
// Cancel, which every caller takes as the user declining.

#include "services/dialogport.h"

class CDialogPort final : public IDialogPort {
public:
    int ShowMessageBox(const MessageBoxRequest& request) override;
};
