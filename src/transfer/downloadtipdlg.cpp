/*
 * Shows a message above three buttons and ends the modal run with one of the dialog's own choice
 * codes, so the result of the run alone tells the caller what was picked. The constructor only
 * stores the message and the hide flag; OnInitDialog applies them once the base class has done its
 * own initialisation.
 */
#include "transfer/downloadtipdlg.h"

#include "skin/skinbutton.h"
#include "skin/skinstatic.h"

#include <QKeyEvent>

namespace {

// The message spans y 26 to 59 and the buttons start at y 60, so a taller message area would run
// into them.
const DialogItem kItems[] = {
    {CDownloadTipDlg::kInstall, DialogItemKind::Button, "直接安装", 35, 60, 50, 14},
    {CDownloadTipDlg::kDownloadAgain, DialogItemKind::Button, "重新下载", 103, 60, 50, 14},
    {IDCANCEL, DialogItemKind::Button, "取消", 169, 60, 50, 14},
    {CDownloadTipDlg::kMessage, DialogItemKind::Static, "", 20, 26, 222, 33},
};
const DialogTemplate kTemplate{262, 81, "下载提示", "MS Shell Dlg", 8, kItems};

}  // namespace

CDownloadTipDlg::CDownloadTipDlg(const QString& message, bool hideInstall, QWidget* parent)
    : CPopupDialog(&kTemplate, parent),
      m_install(new CSkinButton(QStringLiteral("GeneralButton"), this)),
      m_downloadAgain(new CSkinButton(QStringLiteral("GeneralButton"), this)),
      m_cancel(new CSkinButton(QStringLiteral("GeneralButton"), this)),
      m_message(new CSkinStatic(this)),
      m_bHideInstall(hideInstall),
      m_strMessage(message) {
    BindItem(kInstall, m_install);
    BindItem(kDownloadAgain, m_downloadAgain);
    BindItem(IDCANCEL, m_cancel);
    BindItem(kMessage, m_message);
    connect(m_install, &QAbstractButton::clicked, this, [this] { done(kChoiceInstall); });
    connect(m_downloadAgain, &QAbstractButton::clicked, this,
            [this] { done(kChoiceDownloadAgain); });
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { done(kChoiceCancel); });
}

bool CDownloadTipDlg::OnInitDialog() {
    setWindowTitle(QStringLiteral("下载提示"));
    CPopupDialog::OnInitDialog();
    m_message->SetCaptionFormat(DT_WORDBREAK);
    m_message->setText(
        m_strMessage.isEmpty()
            ? QStringLiteral("该游戏已经下载，点击安装将安装该游戏，点击继续下载将下载"
                             "游戏（现在的文件将被移除）！")
            : m_strMessage);
    // The other two buttons are not moved; they keep their template positions.
    if (m_bHideInstall) m_install->hide();
    return true;
}

void CDownloadTipDlg::keyPressEvent(QKeyEvent* event) {
    // Escape gives the same code as the cancel button. The key is not passed on, so the base class
    // cannot end the dialog with another code.
    if (event->key() == Qt::Key_Escape) {
        done(kChoiceCancel);
        return;
    }
    CPopupDialog::keyPressEvent(event);
}
