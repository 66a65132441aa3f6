/*
 * Runs the form for adding a game by hand. The constructor creates the controls and ties them to
 * the template by id, then OnInitDialog fills the category list. OnBrowse only writes into the
 * path field, so a picked path passes the same checks in OnOK as a typed one. OnOK copies the
 * fields into the members behind the accessors and closes with IDOK once the name and the path
 * pass.
 */
#include "ui/games/addgamedialog.h"

#include "skin/filepicker.h"
#include "skin/messagebox.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>

namespace {

// Rows 2001 to 2003 are labels that the constructor binds no control to; each other row needs a
// BindItem call with the same id.
const DialogItem kItems[] = {
    {IDOK, DialogItemKind::DefButton, "确定", 84, 96, 50, 14},
    {IDCANCEL, DialogItemKind::Button, "取消", 144, 96, 50, 14},
    {2001, DialogItemKind::Static, "请输入游戏名:", 10, 24, 80, 10},
    {CAddGameDialog::IDC_NAME, DialogItemKind::Edit, "", 90, 22, 104, 12},
    {2002, DialogItemKind::Static, "请选择游戏分类:", 10, 44, 80, 10},
    {CAddGameDialog::IDC_CATEGORY, DialogItemKind::ComboBox, "", 90, 42, 104, 60},
    {2003, DialogItemKind::Static, "请选择游戏执行文件:", 10, 64, 80, 10},
    {CAddGameDialog::IDC_EXE, DialogItemKind::Edit, "", 90, 62, 80, 12},
    {CAddGameDialog::IDC_BROWSE, DialogItemKind::Button, "...", 172, 62, 22, 12},
};
const DialogTemplate kTemplate{204, 116, "", "MS Shell Dlg", 8, kItems};

}  // namespace

CAddGameDialog::CAddGameDialog(QWidget* parent) : CPopupDialog(&kTemplate, parent) {
    m_category = new QComboBox(this);
    m_ok = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_cancel = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_browse = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_name = new QLineEdit(this);
    m_exe = new QLineEdit(this);
    BindItem(IDC_CATEGORY, m_category);
    BindItem(IDOK, m_ok);
    BindItem(IDCANCEL, m_cancel);
    BindItem(IDC_BROWSE, m_browse);
    BindItem(IDC_NAME, m_name);
    BindItem(IDC_EXE, m_exe);
    connect(m_ok, &QAbstractButton::clicked, this, &CAddGameDialog::OnOK);
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { done(IDCANCEL); });
    connect(m_browse, &QAbstractButton::clicked, this, &CAddGameDialog::OnBrowse);
}

bool CAddGameDialog::OnInitDialog() {
    CPopupDialog::OnInitDialog();
    setWindowTitle(QStringLiteral("添加本地游戏"));
    m_category->addItem(QStringLiteral("单机游戏"));
    m_category->addItem(QStringLiteral("网络游戏"));
    m_category->setCurrentIndex(0);
    return true;
}

void CAddGameDialog::OnBrowse() {
    const QString file = PickFileToOpen(this);
    // An empty result leaves a path already typed as it was.
    if (!file.isEmpty()) m_exe->setText(file);
}

void CAddGameDialog::OnOK() {
    m_strName = m_name->text();
    m_strExePath = m_exe->text();
    // The members are already overwritten when a check fails and the dialog stays open, so they
    // count only after IDOK.
    if (m_strName.isEmpty()) {
        PopupMessageBox(this, QStringLiteral("提示"), QStringLiteral("请正确输入游戏名称!"));
        return;
    }
    // A program that is not there, or a path that depends on the current folder, could never
    // be run: the game's folder and run steps come from this path.
    const QFileInfo program(m_strExePath);
    if (m_strExePath.isEmpty() || !program.isAbsolute() || !program.isFile()) {
        PopupMessageBox(this, QStringLiteral("提示"),
                        QStringLiteral("请正确输入游戏执行文件名称!"));
        return;
    }
    // The value is the row plus one: "网络游戏", row 1, gives 2. Reordering the addItem calls in
    // OnInitDialog would change what is stored.
    m_nCategory = m_category->currentIndex() + 1;
    done(IDOK);
}
