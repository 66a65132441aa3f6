/*
 * Collects the entries for a game upload and reports the chosen source through the dialog's result
 * code. Each entry exists twice, in its control and in a member, and UpdateData copies all four in
 * one direction. The handlers read the controls first, change the members, and write them back
 * where the dialog stays open with changed values. On success OnStart empties the entry of the
 * source not chosen, so the getters afterwards yield either a path or a URL.
 */
#include "transfer/uploadgamedialog.h"

#include "skin/filepicker.h"
#include "skin/messagebox.h"
#include "skin/skinbutton.h"
#include "skin/skinedit.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>

namespace {

using Dlg = CUpLoadGameDialog;

const DialogItem kItems[] = {
    {Dlg::kNameLabel, DialogItemKind::Static, "游戏名称：", 43, 23, 40, 8},
    {Dlg::kGameName, DialogItemKind::Edit, "", 83, 23, 154, 12},
    {Dlg::kNameError, DialogItemKind::Static, "", 237, 23, 57, 12},
    {Dlg::kIntroductionLabel, DialogItemKind::Static, "游戏介绍：", 43, 48, 40, 12},
    {Dlg::kIntroduction, DialogItemKind::Custom, "", 83, 48, 154, 40},
    {Dlg::kSourceLabel, DialogItemKind::Static, "上传方式：", 43, 99, 40, 13},
    {Dlg::kSource, DialogItemKind::ComboBox, "", 83, 99, 77, 12},
    {Dlg::kSizeHint, DialogItemKind::Static,
     "小于100M的游戏建议使用本地上传方式，大于100M的游戏建议使用网络来源方式", 83, 120, 164, 17},
    {Dlg::kPathLabel, DialogItemKind::Static, "本地路径：", 43, 137, 40, 8},
    {Dlg::kLocalPath, DialogItemKind::Edit, "", 83, 137, 154, 12},
    {Dlg::kBrowse, DialogItemKind::Button, "浏览", 243, 137, 32, 12},
    {Dlg::kFormatHint, DialogItemKind::Static, "支持的上传文件格式：.rar,.zip……", 83, 155, 127, 12},
    {Dlg::kUrlLabel, DialogItemKind::Static, "网络URL：", 43, 177, 40, 11},
    {Dlg::kNetUrl, DialogItemKind::Edit, "", 83, 177, 154, 12},
    {Dlg::kStart, DialogItemKind::DefButton, "开始上传", 155, 204, 56, 12},
    {IDCANCEL, DialogItemKind::Button, "取消", 215, 204, 56, 12},
};
const DialogTemplate kTemplate{303, 226, "上传游戏", "MS Shell Dlg", 8, kItems};

const QString kLocalSource = QStringLiteral("本地上传");
const QString kNetSource = QStringLiteral("来源网络");
// These captions also serve as state: OnSourceChanged puts one on the start button and OnStart
// tells the source by it. The caption of kStart in kItems must therefore equal kStartLocal,
// because OnInitDialog does not set it itself.
const QString kStartLocal = QStringLiteral("开始上传");
const QString kStartNet = QStringLiteral("提交");

}  // namespace

CUpLoadGameDialog::CUpLoadGameDialog(QWidget* parent)
    : CPopupDialog(&kTemplate, parent),
      m_localPath(new CSkinEdit(this)),
      m_netUrl(new CSkinEdit(this)),
      m_gameName(new CSkinEdit(this)),
      m_introduction(new QPlainTextEdit(this)),
      m_source(new QComboBox(this)),
      m_start(new CSkinButton(QStringLiteral("GeneralButton"), this)),
      m_cancel(new CSkinButton(QStringLiteral("GeneralButton"), this)),
      m_browse(new CSkinButton(QStringLiteral("GeneralButton"), this)) {
    BindItem(kLocalPath, m_localPath);
    BindItem(kNetUrl, m_netUrl);
    BindItem(kGameName, m_gameName);
    BindItem(kIntroduction, m_introduction);
    BindItem(kSource, m_source);
    BindItem(kStart, m_start);
    BindItem(IDCANCEL, m_cancel);
    BindItem(kBrowse, m_browse);
    connect(m_start, &QAbstractButton::clicked, this, &CUpLoadGameDialog::OnStart);
    connect(m_cancel, &QAbstractButton::clicked, this, &CPopupDialog::reject);
    connect(m_browse, &QAbstractButton::clicked, this, &CUpLoadGameDialog::OnBrowse);
    // Adding the first item moves the index from -1 to 0 and so fires this signal too, in the
    // middle of OnInitDialog; hence the test of IsDialogCreated.
    connect(m_source, &QComboBox::currentIndexChanged, this, [this] {
        if (IsDialogCreated()) OnSourceChanged();
    });
    // The missing-name message goes as soon as there is a name.
    connect(m_gameName, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (QLabel* error = NameErrorLabel(); error && !IsBlank(text)) error->clear();
    });
}

// Trimming serves the test only: three blanks count as no name, but " abc " is kept with its
// blanks. A placeholder is not part of text(), so the comparison with the hint matters only when
// the hint is the field's real content.
bool CUpLoadGameDialog::IsBlank(const QString& name) {
    return name.trimmed().isEmpty() || name == NameHint();
}

QString CUpLoadGameDialog::NameHint() {
    return QStringLiteral("必填。请尽量输入标准、完整的游戏名称");
}

QString CUpLoadGameDialog::IntroductionHint() {
    return QStringLiteral("非必填。说明内容经管理员审核选用。");
}

QLabel* CUpLoadGameDialog::NameErrorLabel() const {
    return qobject_cast<QLabel*>(GetDlgItem(kNameError));
}

void CUpLoadGameDialog::Reset() {
    m_nLocal = 1;
    m_strLocalPath.clear();
    m_strNetUrl.clear();
    m_strGameName.clear();
    m_strIntroduction.clear();
}

bool CUpLoadGameDialog::Copy(const QString& member, QString& out) {
    out.clear();
    if (member.isEmpty()) return false;
    out = member;
    return true;
}

// Writing back replaces all four fields at once. A handler that has not read the controls first
// would overwrite what the user has typed with older member values.
void CUpLoadGameDialog::UpdateData(bool fromControls) {
    if (fromControls) {
        m_strLocalPath = m_localPath->text();
        m_strNetUrl = m_netUrl->text();
        m_strGameName = m_gameName->text();
        m_strIntroduction = m_introduction->toPlainText();
    } else {
        m_localPath->setText(m_strLocalPath);
        m_netUrl->setText(m_strNetUrl);
        m_gameName->setText(m_strGameName);
        m_introduction->setPlainText(m_strIntroduction);
    }
}

bool CUpLoadGameDialog::OnInitDialog() {
    setWindowTitle(QStringLiteral("上传游戏"));
    CPopupDialog::OnInitDialog();
    UpdateData(true);
    for (int id : {kNameLabel, kIntroductionLabel, kSourceLabel, kPathLabel, kUrlLabel}) {
        if (auto* label = qobject_cast<QLabel*>(GetDlgItem(id)))
            label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    }
    if (auto* hint = qobject_cast<QLabel*>(GetDlgItem(kSizeHint))) hint->setWordWrap(true);
    if (QLabel* error = NameErrorLabel()) error->setStyleSheet(QStringLiteral("color: #d00000;"));
    m_source->addItem(kLocalSource);
    m_source->addItem(kNetSource);
    // Index 0 must be the local source, since the fields are enabled for it just below.
    m_source->setCurrentIndex(0);
    // The hints show in the empty fields; typing replaces them.
    m_gameName->setPlaceholderText(NameHint());
    m_introduction->setPlaceholderText(IntroductionHint());
    m_netUrl->setEnabled(false);
    m_localPath->setEnabled(true);
    UpdateData(false);
    return true;
}

// The unused field is only disabled, not emptied, so switching back finds the earlier text.
// Choosing "来源网络" turns the path and the browse button off, the URL on, and the caption to "提交".
void CUpLoadGameDialog::OnSourceChanged() {
    UpdateData(true);
    const bool local = m_source->currentText() == kLocalSource;
    m_localPath->setEnabled(local);
    m_browse->setEnabled(local);
    m_netUrl->setEnabled(!local);
    m_start->setText(local ? kStartLocal : kStartNet);
}

void CUpLoadGameDialog::OnBrowse() {
    UpdateData(true);
    // Whatever the picker returns becomes the path, so an empty result empties the field.
    m_strLocalPath = PickFileToOpen(this, QString(), m_strLocalPath);
    UpdateData(false);
}

// Checks the name first, then the entry of the chosen source. A failed check returns without
// calling done(), which keeps the dialog open for correction.
void CUpLoadGameDialog::OnStart() {
    UpdateData(true);
    QLabel* error = NameErrorLabel();
    if (IsBlank(m_strGameName)) {
        if (error) error->setText(QStringLiteral("请输入游戏名称!"));
        return;
    }
    if (error) error->clear();
    if (m_strIntroduction == IntroductionHint()) m_strIntroduction.clear();

    if (m_start->text() != kStartLocal) {
        // An empty URL sends the user back without a message; any other text is accepted as it
        // stands.
        if (m_strNetUrl.isEmpty()) {
            UpdateData(false);
            return;
        }
        m_nLocal = 0;
        // With the path emptied, GetLocalPath returns false after a network upload, even if a file
        // had been picked before switching.
        m_strLocalPath.clear();
        done(kUploadNetUrl);
        return;
    }
    // A file this user can read; a folder opens on this system, so it is refused by name.
    QFile file(m_strLocalPath);
    // The empty path and the folder are ruled out before opening. The open only tests the right to
    // read: nothing is read, and the file is closed at once.
    if (!m_strLocalPath.isEmpty() && QFileInfo(m_strLocalPath).isFile() &&
        file.open(QIODevice::ReadOnly)) {
        file.close();
        m_nLocal = 1;
        m_strNetUrl.clear();
        done(kUploadLocalFile);
        return;
    }
    m_strLocalPath.clear();
    PopupMessageBox(nullptr, QStringLiteral("提示"), QStringLiteral("请输入完整的文件路径"), MB_OK);
    // Comes after the message box, so the refused path stays in its field until the user has
    // answered. Then the path field is emptied, while the name, URL and introduction are put back
    // as read.
    UpdateData(false);
}
