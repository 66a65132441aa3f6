#pragma once
// The production dialog port: the message boxes that the service thread, the scanner and the
// one-shot threads ask for, the transfer manager's new-download and patch dialogs, the
// scanner's game selection and the mini home page, shown on the GUI thread through the skin's
// dialog host (boxes modal to the main window when the request says so) while the asking
// thread waits for the answer.

#include "services/dialogport.h"

class CDialogPort final : public IDialogPort {
public:
    int ShowMessageBox(const MessageBoxRequest& request) override;
    int RunNewDownloadDialog(const NewDownloadRequest& request, NewDownloadChoice& choice) override;
    int RunPatchDialog(const std::u16string& url, std::u16string& downloadPath) override;
    int RunGameSelection(const GameSelectionRequest& request, GameSelection& selection) override;
    void RunMiniHomePage(const MiniHomePageRequest& request) override;
};
