/*
 * Lazily builds one shared hand cursor and one bold font.
 */
#include "ui/app/uihelpers.h"

#include "skin/dialoghost.h"

#include <QApplication>
#include <QCursor>
#include <QFont>
#include <QWidget>

const QCursor& GetHandCursor() {
    static const QCursor cursor(Qt::PointingHandCursor);
    return cursor;
}

const QFont& GetBoldFont() {
    static const QFont font = [] {
        // Whichever font the first call finds is kept, even if the main window appears later.
        QWidget* main = GetDialogHost().MainWindow();
        QFont f = main != nullptr ? main->font() : QApplication::font();
        f.setWeight(QFont::Bold);
        return f;
    }();
    return font;
}
