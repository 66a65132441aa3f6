/*
 * Paints a line edit in two passes, first the parent's picture through a buffer and then
 * QLineEdit's own drawing on top.
 */
#include "skinedit.h"

#include "skinparent.h"

#include <QPainter>

CSkinEdit::CSkinEdit(QWidget* parent) : QLineEdit(parent) {
    QPalette pal = palette();
    // With an opaque base colour QLineEdit would fill its field and hide the picture painted
    // before it.
    pal.setColor(QPalette::Base, Qt::transparent);
    setPalette(pal);
    PreSubclassWindow();
}

void CSkinEdit::PreSubclassWindow() {
    PrepareBackground();
}

void CSkinEdit::PrepareBackground() {
    if (m_buffer.size() != size()) m_buffer = QImage(size(), QImage::Format_ARGB32_Premultiplied);
}

void CSkinEdit::paintEvent(QPaintEvent* event) {
    PrepareBackground();
    m_buffer.fill(Qt::transparent);
    {
        QPainter dc(&m_buffer);
        DrawParentBackground(this, dc);
    }
    {
        QPainter painter(this);
        painter.drawImage(0, 0, m_buffer);
    }
    // The frame, the text and the cursor over the background.
    QLineEdit::paintEvent(event);
}
