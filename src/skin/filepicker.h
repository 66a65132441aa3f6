#pragma once
// Qt's own pickers of a folder or a file, with every text of their list in the client's
// language: the kind of a folder and the dates come from the application's locale (Qt's list
// takes them from the system's, which may be English).  A platform that offers its own native
// picker shows that one instead.  GUI thread only; modal to parent.
//
// A picker opens where the user would look: in the folder of `start` (a file or a folder, or
// the nearest folder above it that exists), else in the folder the last picker of this run
// ended in, else in the user's home; never in the program's folder just because that is the
// current one.  Its columns are as wide as their texts in the dialog's font.

#include <QString>

class QWidget;

// The folder chosen, or an empty text when the picker was cancelled.
QString PickExistingFolder(QWidget* parent, const QString& title, const QString& start);

// The file chosen to open, or an empty text when the picker was cancelled.
QString PickFileToOpen(QWidget* parent, const QString& title = QString(),
                       const QString& start = QString());

// The path itself when it exists, else the nearest folder above it that exists; empty when
// nothing of it exists or it is not absolute.
QString NearestExistingPath(const QString& path);

// The folder a picker given `start` opens in (see above).
QString PickerStartFolder(const QString& start);
