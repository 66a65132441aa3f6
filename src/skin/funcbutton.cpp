/*
 * Paints a caption from plain shapes and text: paintEvent hands text() to DrawCaption, which picks
 * frame and text colours from the button's state at each paint.
 */
#include "funcbutton.h"

#include <QPainter>

namespace {

constexpr unsigned kFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;

// drawRect also fills with the current brush, so a second frame repaints the inside and the text
// has to come after the frames.
void FrameRect(QPainter& dc, const QRect& r, const QColor& colour, int penWidth) {
    dc.setPen(QPen(colour, penWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    dc.drawRect(QRect(r.left() + 1, r.top() + 1, r.width() - 1, r.height() - 1));
}

}  // namespace

CFuncButton::CFuncButton(QWidget* parent) : CSkinButton(QStringLiteral("GeneralButton"), parent) {}

void CFuncButton::paintEvent(QPaintEvent* /*event*/) {
    QPainter dc(this);
    DrawCaption(dc, text());
}

void CFuncButton::DrawCaption(QPainter& dc, const QString& caption) {
    QRect r = rect();
    dc.save();
    dc.setFont(font());
    if (!isEnabled()) {
        DrawControlCaption(&dc, r, caption, kFormat, QColor(), false, palette());
        dc.restore();
        return;
    }
    dc.setBrush(Qt::white);
    FrameRect(dc, r, QColor(0xAA, 0xDC, 0xFA), 2);
    QColor text(0x64, 0x64, 0x64);
    if (IsKeptDown()) {
        FrameRect(dc, r, QColor(0xC8, 0xC8, 0x14), 2);
        text = Qt::black;
    } else if (IsHover()) {
        FrameRect(dc, r, QColor(0xC8, 0xC8, 0xC8), 3);
        text = QColor(0x32, 0x32, 0x32);
    }
    dc.setPen(text);
    // Only the top edge moves: in a 30-pixel-high button the text is centred in rows 3 to 29.
    r.setTop(r.top() + 3);
    DrawTextFormat(&dc, r, caption, kFormat);
    dc.restore();
}
