#pragma once

// The program's message box: every user-visible question and failure goes through it.

#include "dialogresult.h"

#include <QString>

class QWidget;

// Shows the skinned message box modally and returns the answer (IDOK, IDCANCEL, IDYES, IDNO,
// IDABORT, IDRETRY, IDIGNORE).  Only the low four bits of type choose the buttons.  The link
// text is a second line under the text; with a link URL it is a link that opens that page.
//
// Any thread may call it; the caller waits for the answer.  On the GUI thread the box is owned by
// parent (null: none, centred on the screen).  On another thread the box is shown by the GUI
// thread and a non-null parent stands for the main window (the host's); a message thread keeps
// handling its own queue while it waits.  After the host was cancelled at shut-down: IDCANCEL.
int PopupMessageBox(QWidget* parent, const QString& title, const QString& text,
                    unsigned type = MB_OK, const QString& linkText = QString(),
                    const QString& linkUrl = QString());

// The same with narrow texts in the system code page (null: empty).
int PopupMessageBoxA(QWidget* parent, const char* title, const char* text, unsigned type = MB_OK,
                     const char* linkText = nullptr, const char* linkUrl = nullptr);
