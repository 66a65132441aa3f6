#pragma once
// Qt's own pickers of a folder or a file, with every text of their list in the client's
// language: the kind of a folder and the dates come from the application's locale (Qt's list
// takes them from the system's, which may be English).  A platform that offers its own native
// picker shows that one instead.  GUI thread only; modal to parent.

#include <QString>

class QWidget;

// The folder chosen, or an empty text when the picker was cancelled.
QString PickExistingFolder(QWidget* parent, const QString& title, const QString& start);

// The file chosen to open, or an empty text when the picker was cancelled.
QString PickFileToOpen(QWidget* parent, const QString& title = QString(),
                       const QString& start = QString());
