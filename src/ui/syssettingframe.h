#pragma once
// PLACEHOLDER: the settings dialog and its pages come with their own screen work.  Until then the
// settings button opens this empty popup, modal to the main window.

#include "skin/popupdialog.h"

class CSysSettingFrame : public CPopupDialog {
public:
    explicit CSysSettingFrame(QWidget* parent = nullptr) : CPopupDialog(parent) {
        setWindowTitle(QStringLiteral("系统设置"));
        resize(480, 360);
    }
};
