#pragma once
// The already-downloaded prompt ("下载提示"): a game whose file is already on the disk can be
// installed from it, downloaded again, or left alone.  Modal; ends with one of the choice codes
// (the close button with IDCANCEL, which callers take as cancel).

#include "skin/popupdialog.h"

#include <QString>

class CSkinButton;
class CSkinStatic;

class CDownloadTipDlg : public CPopupDialog {
    Q_OBJECT

public:
    enum ControlId { kInstall = 1019, kDownloadAgain = 1002, kMessage = 1100 };
    enum Choice : int {
        kChoiceInstall = 0x20000010,
        kChoiceDownloadAgain = 0x20000011,
        kChoiceCancel = 0x20000012,
    };

    // An empty message shows the default one; hideInstall hides "直接安装".
    CDownloadTipDlg(const QString& message, bool hideInstall, QWidget* parent = nullptr);

    CSkinStatic* MessageStatic() const { return m_message; }
    CSkinButton* InstallButton() const { return m_install; }

protected:
    bool OnInitDialog() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    CSkinButton* m_install;
    CSkinButton* m_downloadAgain;
    CSkinButton* m_cancel;
    CSkinStatic* m_message;
    bool m_bHideInstall;
    QString m_strMessage;
};
