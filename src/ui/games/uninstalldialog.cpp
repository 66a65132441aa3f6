/*
 * Shows a confirmation with the game's name and a check box for deleting its files. It removes
 * nothing itself: the caller acts on the dialog result and GetDeleteFiles. The name is stored by
 * the constructor and put into the text when OnInitDialog runs.
 */
#include "ui/games/uninstalldialog.h"

#include "ui/app/platformtext.h"
#include "skin/drawhelpers.h"
#include "skin/skinstatic.h"

#include <QCheckBox>

namespace {

const DialogItem kItems[] = {
    {IDOK, DialogItemKind::DefButton, "确定", 64, 70, 50, 14},
    {IDCANCEL, DialogItemKind::Button, "取消", 124, 70, 50, 14},
    {CUninstallDialog::IDC_DELETE_FILES, DialogItemKind::CheckBox, "删除游戏所在目录所有文件", 14,
     50, 160, 10},
    {CUninstallDialog::IDC_TEXT, DialogItemKind::Static, "静态", 14, 22, 160, 24},
};
const DialogTemplate kTemplate{186, 90, "", "MS Shell Dlg", 8, kItems};

}  // namespace

CUninstallDialog::CUninstallDialog(const QString& gameName, QWidget* parent)
    : CPopupDialog(&kTemplate, parent), m_strGameName(gameName) {
    m_ok = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_cancel = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_text = new CSkinStatic(this);
    m_check = new QCheckBox(this);
    BindItem(IDOK, m_ok);
    BindItem(IDCANCEL, m_cancel);
    BindItem(IDC_TEXT, m_text);
    BindItem(IDC_DELETE_FILES, m_check);
    connect(m_ok, &QAbstractButton::clicked, this, [this] {
        // The tick is saved only on OK and before done() ends the dialog; cancelling leaves
        // m_bDeleteFiles false even if the box was ticked.
        m_bDeleteFiles = m_check->isChecked();
        done(IDOK);
    });
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { done(IDCANCEL); });
}

bool CUninstallDialog::OnInitDialog() {
    CPopupDialog::OnInitDialog();
    setWindowTitle(QStringLiteral("卸载游戏"));
    // Lets a long game name wrap within the text item, which replaces its template caption below.
    m_text->SetCaptionFormat(DT_WORDBREAK);
    SetPlainCaption(m_text, QStringLiteral("确认卸载游戏《%1》吗？").arg(m_strGameName));
    return true;
}
