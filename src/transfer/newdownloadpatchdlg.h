#pragma once
// The patch-download dialog ("新建任务"): the folder a patch is saved in.  OK is enabled while the
// typed folder can take the file; it ends the dialog only once the folder passed its check
// (not empty, none of the characters ':' '*' '?' '"' '<' '>' '|' after its first separator).
// The dialog creates no folder.  GUI thread only; see RunPatchDialog.

#include "skin/popupdialog.h"

#include <QString>

class CSkinButton;
class CSkinEdit;
class CSkinStatic;
class QComboBox;

// Why the patch dialog refuses a folder: (title, text); an empty text when it passes.
std::pair<QString, QString> PatchFolderRefusal(const QString& folder);

class CNewDownloadPatchDlg : public CPopupDialog {
    Q_OBJECT

public:
    enum ControlId {
        kBrowse = 1019,
        kFileName = 1119,
        kUrl = 1120,
        kPrompt = 1179,
        kAutoInstall = 1183,
        kDownloadFolder = 1185,
        kSpace = 1186,
    };

    explicit CNewDownloadPatchDlg(QWidget* parent = nullptr);

    bool SetUrl(const QString& url);
    QString GetDownloadPath() const { return m_strDownloadPath; }

    QComboBox* DownloadFolderBox() const { return m_downloadFolder; }
    CSkinButton* OkButton() const { return m_ok; }
    void UpdateSpace();
    bool CheckPath(const QString& folder);

protected:
    bool OnInitDialog() override;

private:
    void OnOk();
    void OnBrowse();

    CSkinButton* m_ok;
    CSkinButton* m_cancel;
    CSkinButton* m_browse;
    CSkinStatic* m_space;
    CSkinStatic* m_prompt;
    CSkinEdit* m_url;
    CSkinEdit* m_fileName;
    QComboBox* m_downloadFolder;
    QString m_strInitDownloadPath;
    QString m_strUrl;
    QString m_strDownloadPath;
};
