#pragma once
// The new-download dialog ("新建任务"): where a download is saved and where its game is installed,
// before anything is downloaded or installed.  Three modes, chosen by a setter before the run:
//   game     a catalogue game: download folder and install folder
//   file     a plain file fetched by URL: download folder only
//   install  a setup file already on the disk: install folder only ("安装《name》")
// Each folder's line shows the space it needs against the space its file system has; a folder
// whose file system cannot hold the file, or has too little room, keeps OK disabled.  On OK the
// folders the mode uses go through the game's install conditions and must be folders that can
// be made and written; a refused folder is named in a message box and the dialog stays open.  The
// dialog creates no folder.
//
// GUI thread only; callers on other threads go through RunNewDownloadDialog.

#include "skin/popupdialog.h"

#include <QString>

#include <cstdint>
#include <optional>

class CSkinButton;
class CSkinEdit;
class CSkinStatic;
class QComboBox;
class QLabel;

// The install conditions a chosen folder must meet (bits of the game's install condition).
enum InstallCondition : int {
    kFolderLettersOnly = 0x01,  // letters a-z A-Z, space, ':', '/', '\'
    kFolderNoSpace = 0x02,
    kFolderLargeFiles = 0x04,  // a file system that takes files of 4 GiB ("NTFS")
    kFolderFat = 0x08,         // a FAT file system ("FAT32")
    kFolderDocumentsDefault = 0x10,
    kFolderEnglishUserName = 0x20,
};

// Why a folder fails the conditions of `flags`, in the order of the bits: the refusal text, an
// empty text for the two conditions that refuse without a word, nullopt when it passes.
std::optional<QString> FolderRefusal(const QString& folder, int flags);

// Why a chosen folder cannot take the download (install false) or the installation: it is a
// file, it cannot be made, or nothing can be written in it.  nullopt when it can.
std::optional<QString> FolderUseRefusal(const QString& folder, bool install);

// The name as it becomes the last component of a default install folder.
QString InstallFolderName(const QString& gameName);

class CNewDownloadTaskDlg : public CPopupDialog {
    Q_OBJECT

public:
    enum ControlId {
        kInstallSpace = 1100,
        kBrowseDownload = 1019,
        kFileName = 1119,
        kUrl = 1120,
        kNameLabel = 1124,
        kBrowseInstall = 1128,
        kInstallFolder = 1137,
        kInstallLabel = 1139,
        kDownloadLabel = 1153,
        kLine = 1176,
        kUrlLabel = 1178,
        kPrompt = 1179,
        kDownloadFolder = 1185,
        kDownloadSpace = 1186,
    };
    enum Mode { kModeGame = 0, kModeFile = 1, kModeInstall = 2 };

    explicit CNewDownloadTaskDlg(QWidget* parent = nullptr);

    // False, nothing changed, for an empty name or url or a negative size.
    bool SetGameTask(const QString& name, const QString& url, int64_t downloadSize,
                     int64_t installSize, int checkFlags);
    bool SetFileTask(const QString& url);
    bool SetInstallTask(const QString& name, const QString& setupFile, const QString& installFolder,
                        int64_t installSize, int checkFlags);
    void SetPromptText(const QString& text) { m_strPrompt = text; }

    // The folders OK accepted; empty until then.
    QString GetDownloadPath() const { return m_strDownloadPath; }
    QString GetInstallPath() const { return m_strInstallPath; }

    int Mode() const { return m_nMode; }
    bool DownloadAccepted() const { return m_bDownloadAccepted; }
    bool InstallAccepted() const { return m_bInstallAccepted; }
    QComboBox* DownloadFolderBox() const { return m_downloadFolder; }
    QComboBox* InstallFolderBox() const { return m_installFolder; }
    CSkinStatic* DownloadSpaceLine() const { return m_downloadSpace; }
    CSkinStatic* InstallSpaceLine() const { return m_installSpace; }
    CSkinButton* OkButton() const { return m_ok; }
    // The file name shown for a URL: after its last "/", up to its first "&"; empty without "&".
    static QString FileNameOfUrl(const QString& url);

    void UpdateDownloadSpace();
    void UpdateInstallSpace();
    // Checks the folder and names a refusal in a message box; true when it passes.
    bool CheckPath(const QString& folder, int flags);
    // Checks that the folder can be used (FolderUseRefusal) and names a refusal in a message box.
    bool CheckFolderUse(const QString& folder, bool install);

protected:
    bool OnInitDialog() override;

private:
    void OnOk();
    void OnBrowse(bool install);
    void UpdateOkButton();
    void SetLook(CSkinStatic* line, bool warning);
    void MoveUp(QWidget* widget, int pixels);

    CSkinButton* m_ok;
    CSkinButton* m_cancel;
    CSkinButton* m_browseInstall;
    CSkinButton* m_browseDownload;
    CSkinStatic* m_installSpace;
    CSkinStatic* m_downloadSpace;
    CSkinStatic* m_prompt;
    CSkinEdit* m_url;
    CSkinEdit* m_fileName;
    QComboBox* m_installFolder;
    QComboBox* m_downloadFolder;

    int m_nMode = kModeGame;
    bool m_bDownloadAccepted = false;
    bool m_bInstallAccepted = false;
    int m_nCheckFlags = 0;
    int64_t m_nDownloadSize = 0;
    int64_t m_nInstallSize = 0;
    QString m_strGameName;
    QString m_strInstallPath;
    QString m_strInitInstallPath;
    QString m_strInitDownloadPath;
    QString m_strUrl;
    QString m_strDownloadPath;
    QString m_strPrompt;
};
