/*
 * Lets the user choose between scanning the whole disk and scanning one folder, and keeps the
 * answer for the caller to read after IDOK. The constructor creates the controls and ties them to
 * the template's ids; OnInitDialog then sets the starting state. The two radio buttons switch the
 * folder controls on and off through EnablePath. Browsing fills the edit field, but OnOK reads
 * that field again, so a typed path and a picked one pass the same check.
 */
#include "ui/games/scanpathdialog.h"

#include "skin/filepicker.h"
#include "skin/messagebox.h"
#include "skin/skinface.h"
#include "skin/skinstatic.h"

#include "services/clientsetting.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>

namespace {

const DialogItem kItems[] = {
    {IDOK, DialogItemKind::DefButton, "确定", 84, 110, 50, 14},
    {IDCANCEL, DialogItemKind::Button, "取消", 144, 110, 50, 14},
    {CScanPathDialog::IDC_FRAME, DialogItemKind::Static, "", 7, 20, 190, 84},
    {CScanPathDialog::IDC_TEXT1, DialogItemKind::Static, "扫描本地游戏，以便于游戏管理。", 14,
     26, 176, 10},
    {CScanPathDialog::IDC_TEXT2, DialogItemKind::Static, "部分游戏不能扫描出来，请手动添加。",
     14, 40, 176, 10},
    {CScanPathDialog::IDC_WHOLE_DISK, DialogItemKind::RadioButton, "全盘扫描", 14, 56, 80, 10},
    {CScanPathDialog::IDC_CHOOSE_PATH, DialogItemKind::RadioButton, "选择路径", 14, 72, 80, 10},
    {CScanPathDialog::IDC_FOLDER, DialogItemKind::Edit, "", 14, 86, 150, 12},
    {CScanPathDialog::IDC_BROWSE, DialogItemKind::Button, "...", 168, 86, 22, 12},
};
const DialogTemplate kTemplate{204, 130, "", "MS Shell Dlg", 8, kItems};

}  // namespace

// Blank input stays empty, so that it does not turn into "/", the root. " D:/Games " becomes
// "D:/Games/", while "D:/" stays as it is.
QString NormalizeScanFolder(const QString& folder) {
    QString result = folder.trimmed();
    if (!result.isEmpty() && !result.endsWith('/')) result += '/';
    return result;
}

CScanPathDialog::CScanPathDialog(QWidget* parent) : CPopupDialog(&kTemplate, parent) {
    m_ok = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_cancel = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_browse = new CSkinButton(QStringLiteral("GeneralButton"), this);
    m_frame = new CSkinStatic(this);
    m_text1 = new CSkinStatic(this);
    m_text2 = new CSkinStatic(this);
    m_wholeDisk = new QRadioButton(this);
    m_choosePath = new QRadioButton(this);
    m_folder = new QLineEdit(this);
    BindItem(IDOK, m_ok);
    BindItem(IDCANCEL, m_cancel);
    BindItem(IDC_BROWSE, m_browse);
    BindItem(IDC_FRAME, m_frame);
    BindItem(IDC_TEXT1, m_text1);
    BindItem(IDC_TEXT2, m_text2);
    BindItem(IDC_WHOLE_DISK, m_wholeDisk);
    BindItem(IDC_CHOOSE_PATH, m_choosePath);
    BindItem(IDC_FOLDER, m_folder);
    connect(m_ok, &QAbstractButton::clicked, this, &CScanPathDialog::OnOK);
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { done(IDCANCEL); });
    connect(m_browse, &QAbstractButton::clicked, this, &CScanPathDialog::OnBrowse);
    connect(m_wholeDisk, &QAbstractButton::clicked, this, [this] { EnablePath(false); });
    connect(m_choosePath, &QAbstractButton::clicked, this, [this] { EnablePath(true); });
}

bool CScanPathDialog::OnInitDialog() {
    setWindowTitle(QStringLiteral("扫描本地游戏"));
    CPopupDialog::OnInitDialog();
    // setChecked() does not emit clicked(), so the handlers connected in the constructor do not
    // run; EnablePath(false) below brings the folder controls in line with this choice.
    m_wholeDisk->setChecked(true);
    m_folder->setText(QString::fromStdU16String(g_pUserSetting->Path_Install));
    EnablePath(false);
    m_frame->SetDrawStyle(2);
    m_frame->SetFillColor(ColorFromColorRef(0xFFFCED));
    m_frame->SetBorderColor(ColorFromColorRef(0xE4D890));
    // The frame's rectangle encloses the texts, the radio buttons and the folder controls. The
    // browse button was created before the frame, so without lower() the frame would be stacked
    // above it.
    m_frame->lower();
    return true;
}

void CScanPathDialog::EnablePath(bool enable) {
    m_browse->setEnabled(enable);
    m_folder->setEnabled(enable);
}

void CScanPathDialog::OnBrowse() {
    const QString folder =
        PickExistingFolder(this, QStringLiteral("选择扫描路径："), m_folder->text());
    // An empty result leaves both the field and m_strFolder as they were.
    if (folder.isEmpty()) return;
    m_strFolder = NormalizeScanFolder(folder);
    m_folder->setText(m_strFolder);
}

void CScanPathDialog::OnOK() {
    m_nWholeDisk = m_wholeDisk->isChecked() ? 1 : 0;
    m_strFolder = m_folder->text();
    // Only a folder scan needs an existing folder; with the whole disk chosen, a bad path in the
    // disabled field does not keep the dialog open. isDir() also turns down a path that names a
    // plain file. After the message the dialog stays open, and the next OK sets both members
    // afresh.
    if (m_nWholeDisk == 0) {
        const QFileInfo info(m_strFolder.trimmed());
        if (m_strFolder.trimmed().isEmpty() || !info.isDir()) {
            PopupMessageBox(this, QStringLiteral("提示"),
                            QStringLiteral("路径不存在，请输入正确的路径"));
            return;
        }
        m_strFolder = NormalizeScanFolder(m_strFolder);
        m_folder->setText(m_strFolder);
    }
    done(IDOK);
}
