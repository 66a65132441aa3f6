#pragma once

#include "popupdialog.h"

#include <QFont>
#include <QString>

class CLinkButton;
class CSkinStatic;

// The program's message box: a title, a text of any number of lines, an optional second line
// shown as a link (or as coloured text without a page), and the buttons of a message-box type,
// laid out to fit the text: 30 pixels left and right of the text, 45 above it and 45 below it,
// of which the button row takes the last 35.
//   type 0 OK, 1 OK Cancel, 2 Abort Retry Ignore, 3 Yes No Cancel, 4 Yes No, 5 Retry Cancel;
//   other types show OK.
// Enter gives the type's confirming answer (OK, Yes or Retry); Esc and the close button Cancel.
class CPopupBox : public CPopupDialog {
    Q_OBJECT

public:
    enum ControlId {
        kOk = 1019,
        kApply = 1020,
        kCancel = 1021,
        kNo = 1022,
        kRetry = 1023,
        kAbort = 1024,   // created for type 2 only
        kIgnore = 1025,  // created for type 2 only
        kText = 1091,
        kLinkText = 1092,
        kUnused = 1093,
        kLink = 4001,  // created only when the box has a link URL
    };

    explicit CPopupBox(QWidget* parent = nullptr);

    // Runs the box modally; its answer: IDOK, IDCANCEL, IDYES, IDNO, IDABORT, IDRETRY or
    // IDIGNORE.  GUI thread only (PopupMessageBox serves every thread).
    int ShowBox(const QString& title, const QString& text, unsigned type, const QString& linkText,
                const QString& linkUrl);

    // The buttons the box's type shows: 0 to 5.
    unsigned ButtonSet() const;
    // The answer Enter gives.
    int ConfirmAnswer() const;

    CSkinButton* Button(int id) const;
    CSkinStatic* TextStatic() const { return m_text; }
    CSkinStatic* LinkTextStatic() const { return m_linkText; }
    CLinkButton* Link() const { return m_link; }

protected:
    bool OnInitDialog() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnCommand(int id);
    CSkinButton* AddRuntimeButton(int id, const QString& text);
    void LayOutButtons();

    CSkinButton* m_apply;
    CSkinButton* m_ok;
    CSkinButton* m_no;
    CSkinButton* m_retry;
    CSkinButton* m_cancel;
    CSkinButton* m_abort = nullptr;
    CSkinButton* m_ignore = nullptr;
    CSkinStatic* m_text;
    CSkinStatic* m_linkText;
    CLinkButton* m_link = nullptr;
    QString m_strTitle;
    QString m_strText;
    QString m_strLinkText;
    QString m_strLinkUrl;
    unsigned m_uType = MB_OK;
    QFont m_linkFont;
};
