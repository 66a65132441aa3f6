#pragma once
// Asks the user to confirm the removal of a game and whether its folder goes too.

#include "skin/popupdialog.h"

#include <QString>

class CSkinStatic;
class QCheckBox;

class CUninstallDialog : public CPopupDialog {
    Q_OBJECT

public:
    enum : int { IDC_DELETE_FILES = 1180, IDC_TEXT = 1179 };

    CUninstallDialog(const QString& gameName, QWidget* parent = nullptr);

    // Whether the box was ticked when OK was pressed.
    bool GetDeleteFiles() const { return m_bDeleteFiles; }
    QCheckBox* DeleteFilesBox() const { return m_check; }
    CSkinStatic* Text() const { return m_text; }

protected:
    bool OnInitDialog() override;

private:
    QString m_strGameName;
    bool m_bDeleteFiles = false;
    CSkinButton* m_ok;
    CSkinButton* m_cancel;
    CSkinStatic* m_text;
    QCheckBox* m_check;
};
