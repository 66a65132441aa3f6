/*
 * Asks for the download folder, the install folder or both, depending on which Set method chose
 * the mode. That method stores the inputs and OnInitDialog then lays the one template out for the
 * mode, so it has to be called before the dialog runs. Each folder change recomputes a space line
 * and an accepted flag, and OK is enabled only while both flags are true; a mode that does not use
 * a folder sets its flag to true. OK repeats the checks on the trimmed text before it stores the
 * paths. The folder tests are free functions, so other dialogs can apply the same rules.
 */
#include "transfer/newdownloadtaskdlg.h"

#include "common/textutil.h"
#include "services/clientsetting.h"
#include "skin/filepicker.h"
#include "skin/messagebox.h"
#include "skin/skinbutton.h"
#include "skin/skinedit.h"
#include "skin/skinstatic.h"
#include "transfer/core/pathsafety.h"
#include "transfer/spaceline.h"
#include "transfer/volumeprobe.h"

#include <QComboBox>
#include <QLabel>

namespace {

const DialogItem kItems[] = {
    {CNewDownloadTaskDlg::kPrompt, DialogItemKind::Static, "请选择下载目录和安装目录", 9, 30, 265,
     12},
    {CNewDownloadTaskDlg::kUrlLabel, DialogItemKind::Static, "下载地址：", 9, 50, 43, 8},
    {CNewDownloadTaskDlg::kUrl, DialogItemKind::Edit, "", 52, 50, 222, 12},
    {CNewDownloadTaskDlg::kNameLabel, DialogItemKind::Static, "文件名称：", 9, 71, 43, 8},
    {CNewDownloadTaskDlg::kFileName, DialogItemKind::Edit, "", 52, 71, 222, 12},
    {CNewDownloadTaskDlg::kDownloadLabel, DialogItemKind::Static, "下载目录：", 9, 92, 43, 8},
    {CNewDownloadTaskDlg::kDownloadFolder, DialogItemKind::ComboBox, "", 52, 92, 222, 12},
    {CNewDownloadTaskDlg::kBrowseDownload, DialogItemKind::Button, "...", 276, 92, 14, 14},
    {CNewDownloadTaskDlg::kDownloadSpace, DialogItemKind::Custom, "", 9, 113, 281, 11},
    {CNewDownloadTaskDlg::kLine, DialogItemKind::Custom, "", 10, 133, 279, 1},
    {CNewDownloadTaskDlg::kInstallLabel, DialogItemKind::Static, "安装目录：", 9, 143, 43, 8},
    {CNewDownloadTaskDlg::kInstallFolder, DialogItemKind::ComboBox, "", 52, 143, 222, 12},
    {CNewDownloadTaskDlg::kBrowseInstall, DialogItemKind::Button, "...", 276, 143, 14, 14},
    {CNewDownloadTaskDlg::kInstallSpace, DialogItemKind::Custom, "", 9, 164, 281, 11},
    {IDOK, DialogItemKind::DefButton, "确定", 67, 181, 50, 15},
    {IDCANCEL, DialogItemKind::Button, "取消", 179, 181, 50, 15},
};
const DialogTemplate kTemplate{299, 205, "新建任务", "MS Shell Dlg", 8, kItems};

// The Windows-era original set "\" among the allowed characters; on this system it is no
// separator, but it stays allowed so the same conditions read the same way.
bool LettersOnly(const QString& folder) {
    // Only the letters A to Z in either case, blanks, colons and both slashes pass. "D:/My Games"
    // is accepted, "D:/Game2" is refused for its digit, and an empty folder passes because there
    // is nothing to test.
    for (QChar c : folder) {
        const char16_t u = c.unicode();
        const bool letter = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
        if (!letter && u != u' ' && u != u':' && u != u'/' && u != u'\\') return false;
    }
    return true;
}

QString Q(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

CSkinEdit* ReadOnlyEdit(QWidget* parent) {
    auto* edit = new CSkinEdit(parent);
    edit->setReadOnly(true);
    return edit;
}

QComboBox* FolderBox(QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    // Typed text does not become a list entry; OnBrowse adds the picked folders.
    box->setInsertPolicy(QComboBox::NoInsert);
    return box;
}

}  // namespace

std::optional<QString> FolderRefusal(const QString& folder, int flags) {
    // The result has three meanings: no value lets the folder pass, a text refuses it with that
    // message, and an empty text refuses it without one (see CheckPath). The first failing
    // condition decides, so a folder with both a digit and a blank gets the letters message when
    // both flags are set.
    if ((flags & kFolderLettersOnly) && !LettersOnly(folder))
        return QStringLiteral("安装路径只能使用英文名!");
    if ((flags & kFolderNoSpace) && folder.contains(QLatin1Char(' ')))
        return QStringLiteral("安装路径不能出现空格!");
    // The volume is probed only when a flag asks for its file system. The large-file condition
    // needs kind 2 and the FAT condition kind 1, so any other kind fails whichever was asked for,
    // and with both flags set no folder can pass.
    const int kind = (flags & (kFolderLargeFiles | kFolderFat))
                         ? CurrentVolumeProbe().fileSystem(FolderForProbe(folder))
                         : 0;
    if ((flags & kFolderLargeFiles) && kind != 2) return QStringLiteral("安装分区需要NTFS格式!");
    if ((flags & kFolderFat) && kind != 1) return QStringLiteral("磁盘格式要求为FAT32!");
    // Conditions on the documents folder and the user name have no test here: they refuse.
    if (flags & (kFolderDocumentsDefault | kFolderEnglishUserName)) return QString();
    return std::nullopt;
}

std::optional<QString> FolderUseRefusal(const QString& folder, bool install) {
    const std::string path = FolderForProbe(folder);
    const VolumeProbe& probe = CurrentVolumeProbe();
    // An empty probe path counts as a folder that cannot be made, without asking the probe.
    // Otherwise the probe's own folderUse is preferred when it has one, and FolderUseOf is the
    // fallback.
    const FolderUse use = path.empty()      ? FolderUse::kCannotBeMade
                          : probe.folderUse ? probe.folderUse(path)
                                            : FolderUseOf(path);
    const QString what = install ? QStringLiteral("安装目录") : QStringLiteral("下载目录");
    switch (use) {
        case FolderUse::kUsable:
            return std::nullopt;
        case FolderUse::kIsFile:
            // Both values go into one arg call, which replaces them in a single pass: a folder
            // name that itself contains "%1" is shown as typed. The message quotes the folder as
            // given, not the path that was probed.
            return QStringLiteral("%1“%2”是一个文件，请选择其他目录！").arg(what, folder);
        case FolderUse::kNotWritable:
            return QStringLiteral("%1“%2”不能写入，请选择其他目录！").arg(what, folder);
        case FolderUse::kNameTooLong:
            return QStringLiteral("%1“%2”的名字太长，请选择其他目录！").arg(what, folder);
        // Covers kCannotBeMade and any value without a case of its own, so an unknown state
        // refuses the folder.
        default:
            return QStringLiteral("无法创建%1“%2”，请选择其他目录！").arg(what, folder);
    }
}

QString InstallFolderName(const QString& gameName) {
    // Uses the same cleaning as SetGameTask and SetInstallTask, so the result matches the folder
    // name they build the default install path with.
    return Q(SafePathComponent(gameName.toStdU16String()));
}

CNewDownloadTaskDlg::CNewDownloadTaskDlg(QWidget* parent)
    : CPopupDialog(&kTemplate, parent),
      m_ok(new CSkinButton(QStringLiteral("GeneralButton"), this)),
      m_cancel(new CSkinButton(QStringLiteral("GeneralButton"), this)),
      m_browseInstall(new CSkinButton(QStringLiteral("GeneralButton"), this)),
      m_browseDownload(new CSkinButton(QStringLiteral("GeneralButton"), this)),
      m_installSpace(new CSkinStatic(this)),
      m_downloadSpace(new CSkinStatic(this)),
      m_prompt(new CSkinStatic(this)),
      m_url(ReadOnlyEdit(this)),
      m_fileName(ReadOnlyEdit(this)),
      m_installFolder(FolderBox(this)),
      m_downloadFolder(FolderBox(this)) {
    BindItem(IDOK, m_ok);
    BindItem(IDCANCEL, m_cancel);
    BindItem(kBrowseInstall, m_browseInstall);
    BindItem(kBrowseDownload, m_browseDownload);
    BindItem(kInstallSpace, m_installSpace);
    BindItem(kDownloadSpace, m_downloadSpace);
    BindItem(kPrompt, m_prompt);
    BindItem(kUrl, m_url);
    BindItem(kFileName, m_fileName);
    BindItem(kInstallFolder, m_installFolder);
    BindItem(kDownloadFolder, m_downloadFolder);
    connect(m_ok, &QAbstractButton::clicked, this, &CNewDownloadTaskDlg::OnOk);
    connect(m_cancel, &QAbstractButton::clicked, this, &CPopupDialog::reject);
    connect(m_browseInstall, &QAbstractButton::clicked, this, [this] { OnBrowse(true); });
    connect(m_browseDownload, &QAbstractButton::clicked, this, [this] { OnBrowse(false); });
    // One handler per box, for typing and for picking from the list. A change of the download
    // folder refreshes the install line too, through UpdateDownloadSpace. UpdateOkButton comes
    // last because it reads the flags that the update has just set.
    for (QComboBox* box : {m_downloadFolder, m_installFolder}) {
        const bool install = box == m_installFolder;
        auto update = [this, install] {
            if (!IsDialogCreated()) return;
            install ? UpdateInstallSpace() : UpdateDownloadSpace();
            UpdateOkButton();
        };
        connect(box, &QComboBox::editTextChanged, this, update);
        connect(box, &QComboBox::currentIndexChanged, this, update);
    }
}

bool CNewDownloadTaskDlg::SetGameTask(const QString& name, const QString& url, int64_t downloadSize,
                                      int64_t installSize, int checkFlags) {
    // Checked before anything is stored, so a refused call leaves the earlier state. A download
    // size of 0 is allowed; the install size and the flags are taken unchecked.
    if (name.isEmpty() || url.isEmpty() || downloadSize < 0) return false;
    m_nMode = kModeGame;
    m_strGameName = name;
    m_strUrl = url;
    m_nDownloadSize = downloadSize;
    m_nInstallSize = installSize;
    m_nCheckFlags = checkFlags;
    // Works on a copy, so the game's folder name does not end up in the user's setting.
    std::u16string folder = g_pUserSetting->Path_Install;
    MakeFolderPath(folder, SafePathComponent(name.toStdU16String()));
    m_strInitInstallPath = Q(folder);
    m_strInitDownloadPath = Q(g_pUserSetting->Path_Down);
    return true;
}

bool CNewDownloadTaskDlg::SetFileTask(const QString& url) {
    if (url.isEmpty()) return false;
    m_nMode = kModeFile;
    m_strUrl = url;
    m_strGameName.clear();
    m_strInitInstallPath.clear();
    // No size is known for a plain address, so the space line is computed for 0 bytes. With flags
    // of 0, FolderRefusal lets every folder through and only the usability test is left.
    m_nDownloadSize = 0;
    m_nInstallSize = 0;
    m_nCheckFlags = 0;
    m_strInitDownloadPath = Q(g_pUserSetting->Path_Down);
    return true;
}

bool CNewDownloadTaskDlg::SetInstallTask(const QString& name, const QString& setupFile,
                                         const QString& installFolder, int64_t installSize,
                                         int checkFlags) {
    m_nMode = kModeInstall;
    m_strGameName = name;
    // The setup file takes the place of the address: OnInitDialog shows it in the same field and
    // changes the label to match.
    m_strUrl = setupFile;
    m_nDownloadSize = 0;
    m_nInstallSize = installSize;
    m_nCheckFlags = checkFlags;
    // A given folder is used exactly as it is; the game's name is added only to the default from
    // the settings.
    if (installFolder.isEmpty()) {
        std::u16string folder = g_pUserSetting->Path_Install;
        MakeFolderPath(folder, SafePathComponent(name.toStdU16String()));
        m_strInitInstallPath = Q(folder);
    } else {
        m_strInitInstallPath = installFolder;
    }
    return true;
}

QString CNewDownloadTaskDlg::FileNameOfUrl(const QString& url) {
    // The name is what lies between the last "/" and the first "&" after it:
    // "files/setup.exe&id=5" gives "setup.exe". Without a "/" lastIndexOf gives -1, so the search
    // starts at index 0 and covers the whole text. Without an "&" the result is empty.
    const QString tail = url.mid(url.lastIndexOf(QLatin1Char('/')) + 1);
    const int amp = tail.indexOf(QLatin1Char('&'));
    return amp < 0 ? QString() : tail.left(amp);
}

void CNewDownloadTaskDlg::MoveUp(QWidget* widget, int pixels) {
    widget->move(widget->x(), widget->y() - pixels);
}

bool CNewDownloadTaskDlg::OnInitDialog() {
    setWindowTitle(QStringLiteral("新建任务"));
    CPopupDialog::OnInitDialog();
    m_url->setText(m_strUrl);
    m_url->setCursorPosition(0);  // the start of a long address is what tells it apart
    m_downloadFolder->setEditText(m_strInitDownloadPath);
    ApplySpaceLook(m_downloadSpace, false);
    ApplySpaceLook(m_installSpace, false);
    if (QWidget* line = GetDlgItem(kLine)) {
        line->setStyleSheet(QStringLiteral("background: #a0a0a0;"));
    }

    switch (m_nMode) {
        case kModeGame:
            m_installFolder->setEditText(m_strInitInstallPath);
            m_fileName->setText(FileNameOfUrl(m_strUrl));
            // Also computes the install line, so both flags are set before UpdateOkButton runs.
            UpdateDownloadSpace();
            break;
        case kModeFile: {
            // No install folder is used in this mode, so its flag must not hold OK back.
            m_bInstallAccepted = true;
            m_fileName->setText(FileNameOfUrl(m_strUrl));
            // Every id listed here has to exist in the template, as the results of GetDlgItem are
            // used without a null test.
            for (int id : {kInstallFolder, kInstallSpace, kDownloadSpace, kLine, kInstallLabel,
                           kBrowseInstall})
                GetDlgItem(id)->hide();
            MoveUp(m_ok, 100);
            MoveUp(m_cancel, 100);
            resize(width(), height() - 100);
            // The space line is hidden in this mode, but this call is still needed: it sets the
            // flag that OK depends on.
            UpdateDownloadSpace();
            break;
        }
        case kModeInstall: {
            // The setup file is already there and no download folder is asked for, so that half
            // counts as accepted. UpdateDownloadSpace would overwrite the flag, which is why this
            // case calls only UpdateInstallSpace.
            m_bDownloadAccepted = true;
            setWindowTitle(QStringLiteral("安装《%1》").arg(m_strGameName));
            m_fileName->setText(m_strGameName);
            // The two labels have no member of their own. The casts hold only as long as the
            // dialog creates its Static items as QLabel or a class derived from it.
            static_cast<QLabel*>(GetDlgItem(kUrlLabel))->setText(QStringLiteral("安装文件："));
            static_cast<QLabel*>(GetDlgItem(kNameLabel))->setText(QStringLiteral("游戏名称："));
            // The prompt is read here, so SetPromptText has to be called before the dialog runs.
            m_prompt->setText(m_strPrompt);
            m_prompt->SetCaptionFormat(DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            // The install row takes over the place of the download row, whose controls are hidden
            // below. The buttons move up 85 pixels, 15 less than in file mode, because the install
            // space line stays in use here.
            m_browseInstall->setGeometry(m_browseDownload->geometry());
            m_installSpace->setGeometry(m_downloadSpace->geometry());
            GetDlgItem(kInstallLabel)->setGeometry(GetDlgItem(kDownloadLabel)->geometry());
            m_installFolder->setGeometry(m_downloadFolder->geometry());
            MoveUp(m_ok, 85);
            MoveUp(m_cancel, 85);
            resize(width(), height() - 85);
            m_installFolder->setEditText(m_strInitInstallPath);
            m_downloadFolder->hide();
            m_installSpace->show();
            for (int id : {kDownloadSpace, kLine, kDownloadLabel, kBrowseDownload})
                GetDlgItem(id)->hide();
            UpdateInstallSpace();
            break;
        }
    }
    UpdateOkButton();
    return true;
}

void CNewDownloadTaskDlg::SetLook(CSkinStatic* line, bool warning) {
    ApplySpaceLook(line, warning);
    // Only ever disables OK. Enabling is left to UpdateOkButton, which every caller of the update
    // methods runs afterwards and which decides from the two flags.
    if (warning) m_ok->setEnabled(false);
}

void CNewDownloadTaskDlg::UpdateDownloadSpace() {
    m_bDownloadAccepted = false;
    const SpaceLine line = ::DownloadSpaceLine(m_downloadFolder->currentText(), m_nDownloadSize);
    m_downloadSpace->setText(line.text);
    SetLook(m_downloadSpace, line.warning);
    // Stored before the install line is refreshed. In game mode that line also depends on the
    // download folder, so a change here can alter the install result as well.
    m_bDownloadAccepted = line.accepted;
    if (m_nMode != kModeFile) UpdateInstallSpace();
}

void CNewDownloadTaskDlg::UpdateInstallSpace() {
    m_bInstallAccepted = false;
    // Keeps the flag true when a change of the hidden install box leads here in file mode.
    if (m_nMode == kModeFile) {
        m_bInstallAccepted = true;
        return;
    }
    // Game mode passes the download folder and size along, so the install line can take the
    // download into account. Install mode passes an empty folder and a size of 0, as nothing is
    // downloaded.
    const SpaceLine line = ::InstallSpaceLine(
        m_installFolder->currentText(), m_nInstallSize,
        m_nMode == kModeGame ? m_downloadFolder->currentText() : QString(), m_nDownloadSize);
    m_installSpace->setText(line.text);
    SetLook(m_installSpace, line.warning);
    m_bInstallAccepted = line.accepted;
}

void CNewDownloadTaskDlg::UpdateOkButton() {
    m_ok->setEnabled(m_bDownloadAccepted && m_bInstallAccepted);
}

bool CNewDownloadTaskDlg::CheckPath(const QString& folder, int flags) {
    const std::optional<QString> refusal = FolderRefusal(folder, flags);
    if (!refusal) return true;
    // A refusal without text keeps the dialog open but shows no message box.
    if (!refusal->isEmpty()) PopupMessageBox(this, QStringLiteral("提示"), *refusal, MB_OK);
    return false;
}

bool CNewDownloadTaskDlg::CheckFolderUse(const QString& folder, bool install) {
    const std::optional<QString> refusal = FolderUseRefusal(folder, install);
    if (!refusal) return true;
    PopupMessageBox(this, QStringLiteral("提示"), *refusal, MB_OK);
    return false;
}

void CNewDownloadTaskDlg::OnOk() {
    // Only the folders the mode uses are checked, and a refused one keeps the dialog open: a
    // folder that cannot take the files would only fail later, after the earlier download of
    // the game was given up for it.
    if (m_nMode != kModeFile) {
        // Each check shows its own message, and the short circuit stops at the first refusal, so
        // one click on OK brings up at most one box.
        const QString install = m_installFolder->currentText().trimmed();
        if (!CheckPath(install, m_nCheckFlags) || !CheckFolderUse(install, true)) return;
        // Stored before the download folder is checked. If that one is refused the dialog stays
        // open and the next OK writes this path again; RunNewDownloadDialog reads it only after
        // IDOK.
        m_strInstallPath = install;
    }
    if (m_nMode != kModeInstall) {
        const QString download = m_downloadFolder->currentText().trimmed();
        if (!CheckPath(download, m_nCheckFlags) || !CheckFolderUse(download, false)) return;
        m_strDownloadPath = download;
    }
    done(IDOK);
}

void CNewDownloadTaskDlg::OnBrowse(bool install) {
    QComboBox* box = install ? m_installFolder : m_downloadFolder;
    const QString chosen = PickExistingFolder(
        this, install ? QStringLiteral("请选择安装路径：") : QStringLiteral("请选择下载路径："),
        box->currentText());
    if (!chosen.isEmpty()) {
        std::u16string folder = chosen.toStdU16String();
        // The picked folder is combined with the cleaned game name, as SetGameTask does for the
        // default install folder. This applies to both boxes, so the edit field can show a
        // different path from the one picked.
        MakeFolderPath(folder, SafePathComponent(m_strGameName.toStdU16String()));
        box->insertItem(0, Q(folder));
        // Follows the insert, because the first item put into an empty combo box is selected and
        // changes the text by itself.
        box->setEditText(Q(folder));
    }
    // Runs after a cancelled picker too, which merely recomputes the line for the unchanged
    // folder.
    install ? UpdateInstallSpace() : UpdateDownloadSpace();
    UpdateOkButton();
}
