/*
 * Asks for the folder a patch is saved in, with the address and file name shown read-only. SetUrl
 * has to succeed before the dialog runs, since OnInitDialog copies the stored address and default
 * folder into the controls. From then on each change of the folder text re-evaluates whether OK is
 * enabled, and OK itself checks the folder again before it stores the path that GetDownloadPath
 * returns. The file name rule and the folder usability test are shared with the new-download
 * dialog.
 */
#include "transfer/newdownloadpatchdlg.h"

#include "services/clientsetting.h"
#include "skin/filepicker.h"
#include "skin/messagebox.h"
#include "skin/skinbutton.h"
#include "skin/skinedit.h"
#include "skin/skinstatic.h"
#include "transfer/newdownloadtaskdlg.h"
#include "transfer/spaceline.h"

#include <QComboBox>
#include <QRegularExpression>

namespace {

const DialogItem kItems[] = {
    {CNewDownloadPatchDlg::kPrompt, DialogItemKind::Static, "请选择下载目录", 9, 30, 265, 12},
    {1178, DialogItemKind::Static, "下载地址：", 9, 50, 43, 8},
    {CNewDownloadPatchDlg::kUrl, DialogItemKind::Edit, "", 52, 50, 222, 12},
    {1124, DialogItemKind::Static, "文件名称：", 9, 71, 43, 8},
    {CNewDownloadPatchDlg::kFileName, DialogItemKind::Edit, "", 52, 71, 222, 12},
    {1153, DialogItemKind::Static, "下载目录：", 9, 92, 43, 8},
    {CNewDownloadPatchDlg::kDownloadFolder, DialogItemKind::ComboBox, "", 52, 92, 222, 12},
    {CNewDownloadPatchDlg::kBrowse, DialogItemKind::Button, "...", 276, 92, 14, 14},
    {CNewDownloadPatchDlg::kSpace, DialogItemKind::Custom, "", 9, 113, 281, 11},
    {CNewDownloadPatchDlg::kAutoInstall, DialogItemKind::CheckBox, "下载完成后自动启动安装程序", 25,
     134, 199, 10},
    {IDOK, DialogItemKind::DefButton, "确定", 67, 155, 50, 15},
    {IDCANCEL, DialogItemKind::Button, "取消", 179, 155, 50, 15},
};
const DialogTemplate kTemplate{299, 175, "新建任务", "MS Shell Dlg", 8, kItems};

}  // namespace

std::pair<QString, QString> PatchFolderRefusal(const QString& folder) {
    if (folder.isEmpty()) return {QStringLiteral("提示"), QStringLiteral("请输入正确的安装路径！")};
    // The scan starts at the first separator, but never before index 3, so the colon of a drive
    // prefix passes. In "D:/games?" the separator is at 2, the scan starts at 3 and the "?" at 8
    // is refused. Without any separator indexOf gives -1 and the scan starts at 3 as well.
    int from = folder.indexOf(QRegularExpression(QStringLiteral("[/\\\\]")));
    if (from < 3) from = 3;
    static const QString kForbidden = QStringLiteral(":*?\"<>|");
    for (int i = from; i < folder.size(); ++i) {
        if (kForbidden.contains(folder[i]))
            return {QString(),
                    QStringLiteral("文件名请不要使用以下字符之一：?  :  \"  >  <  |  *")};
    }
    return {};
}

CNewDownloadPatchDlg::CNewDownloadPatchDlg(QWidget* parent)
    : CPopupDialog(&kTemplate, parent),
      m_ok(new CSkinButton(QStringLiteral("GeneralButton"), this)),
      m_cancel(new CSkinButton(QStringLiteral("GeneralButton"), this)),
      m_browse(new CSkinButton(QStringLiteral("GeneralButton"), this)),
      m_space(new CSkinStatic(this)),
      m_prompt(new CSkinStatic(this)),
      m_url(new CSkinEdit(this)),
      m_fileName(new CSkinEdit(this)),
      m_downloadFolder(new QComboBox(this)) {
    m_url->setReadOnly(true);
    m_fileName->setReadOnly(true);
    m_downloadFolder->setEditable(true);
    // Text typed by the user is not added to the list; OnBrowse is what adds entries.
    m_downloadFolder->setInsertPolicy(QComboBox::NoInsert);
    BindItem(IDOK, m_ok);
    BindItem(IDCANCEL, m_cancel);
    BindItem(kBrowse, m_browse);
    BindItem(kSpace, m_space);
    BindItem(kPrompt, m_prompt);
    BindItem(kUrl, m_url);
    BindItem(kFileName, m_fileName);
    BindItem(kDownloadFolder, m_downloadFolder);
    connect(m_ok, &QAbstractButton::clicked, this, &CNewDownloadPatchDlg::OnOk);
    connect(m_cancel, &QAbstractButton::clicked, this, &CPopupDialog::reject);
    connect(m_browse, &QAbstractButton::clicked, this, &CNewDownloadPatchDlg::OnBrowse);
    // Both signals are needed to follow typing as well as picking from the list. The guard ignores
    // changes made before the dialog is created, when there is nothing to evaluate yet.
    auto update = [this] {
        if (IsDialogCreated()) UpdateSpace();
    };
    connect(m_downloadFolder, &QComboBox::editTextChanged, this, update);
    connect(m_downloadFolder, &QComboBox::currentIndexChanged, this, update);
}

bool CNewDownloadPatchDlg::SetUrl(const QString& url) {
    if (url.isEmpty()) return false;
    // The default folder is read from the settings at each call, after the check, so a refused
    // address leaves the dialog's fields unchanged.
    m_strInitDownloadPath = QString::fromStdU16String(g_pUserSetting->Path_Down);
    m_strUrl = url;
    return true;
}

bool CNewDownloadPatchDlg::OnInitDialog() {
    setWindowTitle(QStringLiteral("新建任务"));
    CPopupDialog::OnInitDialog();
    m_fileName->setText(CNewDownloadTaskDlg::FileNameOfUrl(m_strUrl));
    m_url->setText(m_strUrl);
    m_url->setCursorPosition(0);  // the start of a long address is what tells it apart
    m_downloadFolder->setEditText(m_strInitDownloadPath);
    ApplySpaceLook(m_space, false);
    m_space->hide();
    // Buttons and bottom edge move by the same 75 pixels, which keeps the margin below the
    // buttons.
    for (QWidget* button : {static_cast<QWidget*>(m_cancel), static_cast<QWidget*>(m_ok)})
        button->move(button->x(), button->y() - 75);
    resize(width(), height() - 75);
    UpdateSpace();
    return true;
}

void CNewDownloadPatchDlg::UpdateSpace() {
    // A patch's size is not known: the line tells whether the folder is usable at all.
    const SpaceLine line = DownloadSpaceLine(m_downloadFolder->currentText(), 0);
    m_space->setText(line.text);
    ApplySpaceLook(m_space, line.warning);
    // OK follows the warning flag alone; the character rules are applied later, in CheckPath.
    m_ok->setEnabled(!line.warning);
}

bool CNewDownloadPatchDlg::CheckPath(const QString& folder) {
    auto [title, text] = PatchFolderRefusal(folder);
    // The text, not the title, tells whether the folder was refused, because the refusal for a
    // forbidden character has an empty title. The usability test runs only when the characters
    // passed, so at most one message appears.
    if (text.isEmpty()) {
        const std::optional<QString> refusal = FolderUseRefusal(folder, false);
        if (!refusal) return true;
        title = QStringLiteral("提示");
        text = *refusal;
    }
    PopupMessageBox(this, title, text, MB_OK);
    return false;
}

void CNewDownloadPatchDlg::OnOk() {
    // The trimmed text is both checked and stored. A folder of blanks only becomes empty here and
    // is refused by PatchFolderRefusal.
    const QString folder = m_downloadFolder->currentText().trimmed();
    if (!CheckPath(folder)) return;
    m_strDownloadPath = folder;
    done(IDOK);
}

void CNewDownloadPatchDlg::OnBrowse() {
    const QString chosen = PickExistingFolder(this, QStringLiteral("请选择下载路径："),
                                              m_downloadFolder->currentText());
    // An empty result means nothing was picked, and the typed folder stays.
    if (!chosen.isEmpty()) {
        QString folder = chosen;
        if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
        m_downloadFolder->insertItem(0, chosen);
        // Set after the insert, because inserting into an empty combo box selects the new item and
        // would overwrite the text. Picking "D:/patch" lists it as it is but puts "D:/patch/" in
        // the edit field.
        m_downloadFolder->setEditText(folder);
    }
    UpdateSpace();
}
