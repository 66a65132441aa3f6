#pragma once
// Lets the user describe a problem with a game; the big tile sends the answer to the platform's
// game-error page.

#include "skin/popupdialog.h"

#include <QString>

class CSkinStatic;
class QComboBox;
class QPlainTextEdit;

class CGameBugInfoDialog : public CPopupDialog {
    Q_OBJECT

public:
    enum : int { IDC_FRAME = 1166, IDC_INTRO = 1158, IDC_TYPE_LABEL = 1159, IDC_TYPE = 1160,
                 IDC_TEXT_LABEL = 1161, IDC_TEXT = 1100 };

    explicit CGameBugInfoDialog(QWidget* parent = nullptr);
    CGameBugInfoDialog(const QString& gameName, QWidget* parent);

    // After OK: the reported type (100 for "其他", else the list index) and the description.
    int GetProblemType() const { return m_nProblemType; }
    const QString& GetProblemText() const { return m_strProblemText; }
    QComboBox* TypeList() const { return m_type; }
    QPlainTextEdit* TextEdit() const { return m_text; }

protected:
    bool OnInitDialog() override;

private:
    QString m_strGameName;
    CSkinStatic* m_frame;
    CSkinButton* m_ok;
    CSkinButton* m_cancel;
    CSkinStatic* m_intro;
    CSkinStatic* m_typeLabel;
    QComboBox* m_type;
    CSkinStatic* m_textLabel;
    QPlainTextEdit* m_text;
    int m_nProblemType = 0;
    QString m_strProblemText;
};
