#pragma once
// PLACEHOLDER: the game update-notice dialog comes with its own screen work.  Until then it is an
// empty popup run modally.

#include "skin/popupdialog.h"

class CUpdateDialog : public CPopupDialog {
public:
    explicit CUpdateDialog(QWidget* parent = nullptr) : CPopupDialog(parent) { resize(360, 240); }
};
