#pragma once
// Asks for a game the user adds by hand: its name, its executable and its category.

#include "skin/popupdialog.h"

#include <QString>

class QComboBox;
class QLineEdit;

class CAddGameDialog : public CPopupDialog {
    Q_OBJECT

public:
    enum : int { IDC_NAME = 1100, IDC_CATEGORY = 1116, IDC_EXE = 1101, IDC_BROWSE = 1019 };

    explicit CAddGameDialog(QWidget* parent = nullptr);

    const QString& GameName() const { return m_strName; }
    const QString& ExePath() const { return m_strExePath; }
    // 1 single-player game, 2 online game; set by OK.
    int Category() const { return m_nCategory; }
    QLineEdit* NameEdit() const { return m_name; }
    QLineEdit* ExeEdit() const { return m_exe; }
    QComboBox* CategoryList() const { return m_category; }
    void OnOK();

protected:
    bool OnInitDialog() override;

private:
    void OnBrowse();

    QString m_strName;
    QString m_strExePath;
    QComboBox* m_category;
    CSkinButton* m_ok;
    CSkinButton* m_cancel;
    CSkinButton* m_browse;
    QLineEdit* m_name;
    QLineEdit* m_exe;
    int m_nCategory = 0;
};
