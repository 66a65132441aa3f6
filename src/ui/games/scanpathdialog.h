#pragma once
// Asks whether a local game scan walks every local disk or one folder.

#include "skin/popupdialog.h"

#include <QString>

class QLineEdit;
class QRadioButton;
class CSkinStatic;

class CScanPathDialog : public CPopupDialog {
    Q_OBJECT

public:
    enum : int { IDC_FRAME = 1141, IDC_TEXT1 = 1143, IDC_TEXT2 = 1142, IDC_WHOLE_DISK = 1135,
                 IDC_CHOOSE_PATH = 1136, IDC_FOLDER = 1100, IDC_BROWSE = 1019 };

    explicit CScanPathDialog(QWidget* parent = nullptr);

    // 1: every local disk; 0: the folder.
    int WholeDisk() const { return m_nWholeDisk; }
    // Ends with "/".
    const QString& ScanFolder() const { return m_strFolder; }
    QLineEdit* FolderEdit() const { return m_folder; }
    QRadioButton* WholeDiskButton() const { return m_wholeDisk; }
    QRadioButton* ChoosePathButton() const { return m_choosePath; }
    CSkinButton* BrowseButton() const { return m_browse; }
    void OnOK();

protected:
    bool OnInitDialog() override;

private:
    void OnBrowse();
    void EnablePath(bool enable);

    int m_nWholeDisk = 0;
    QString m_strFolder;
    CSkinButton* m_ok;
    CSkinButton* m_cancel;
    CSkinButton* m_browse;
    CSkinStatic* m_frame;
    CSkinStatic* m_text2;
    CSkinStatic* m_text1;
    QRadioButton* m_wholeDisk;
    QRadioButton* m_choosePath;
    QLineEdit* m_folder;
};

// A folder name as the scan takes it: blanks trimmed, ending with "/".
QString NormalizeScanFolder(const QString& folder);
