// The images of the transfer window: the band behind its tabs and button bar, and the 16 by 16
// state pictures of its rows (downloading, waiting, stopped, uploading) side by side.

#include "artregistry.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// The band: 8 wide, 55 high (from below the frame's top edge to the lists), a line under the
// tabs and one along the lists' top.
QImage DrawToolbar() {
    constexpr int kHeight = 55;
    constexpr int kTabLine = 25;
    QImage image(8, kHeight, QImage::Format_ARGB32);
    QPainter p(&image);
    QLinearGradient tabs(0, 0, 0, kTabLine);
    tabs.setColorAt(0, QColor(0xFF, 0xFF, 0xFF));
    tabs.setColorAt(1, QColor(0xEE, 0xF5, 0xFD));
    p.fillRect(QRect(0, 0, 8, kTabLine), tabs);
    QLinearGradient bar(0, kTabLine, 0, kHeight);
    bar.setColorAt(0, QColor(0xF4, 0xF9, 0xFF));
    bar.setColorAt(1, QColor(0xDC, 0xEA, 0xF8));
    p.fillRect(QRect(0, kTabLine, 8, kHeight - kTabLine), bar);
    p.fillRect(QRect(0, kTabLine, 8, 1), QColor(0xA9, 0xC6, 0xE3));
    p.fillRect(QRect(0, kHeight - 1, 8, 1), QColor(0xA9, 0xC6, 0xE3));
    return image;
}

// An arrow down (downloading, green) or up (uploading, blue) on a round plate.
void Arrow(QPainter& p, const QRectF& cell, bool down, const QColor& colour) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(cell.adjusted(0.5, 0.5, -0.5, -0.5));
    const QPointF c = cell.center();
    const qreal dir = down ? 1 : -1;
    QPolygonF arrow;
    arrow << QPointF(c.x() - 1.6, c.y() - 4 * dir) << QPointF(c.x() + 1.6, c.y() - 4 * dir)
          << QPointF(c.x() + 1.6, c.y()) << QPointF(c.x() + 4, c.y())
          << QPointF(c.x(), c.y() + 4.2 * dir) << QPointF(c.x() - 4, c.y())
          << QPointF(c.x() - 1.6, c.y());
    p.setBrush(Qt::white);
    p.drawPolygon(arrow);
}

QImage DrawStates() {
    constexpr int kSide = 16;
    QImage image(4 * kSide, kSide, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    auto cell = [](int i) { return QRectF(i * kSide, 0, kSide, kSide); };
    Arrow(p, cell(0), true, QColor(0x3A, 0xA5, 0x3C));
    // Waiting: a clock.
    const QRectF wait = cell(1).adjusted(1, 1, -1, -1);
    p.setPen(QPen(QColor(0xD8, 0x8A, 0x16), 1.6));
    p.setBrush(QColor(0xFF, 0xF4, 0xDC));
    p.drawEllipse(wait);
    p.drawLine(wait.center(), wait.center() + QPointF(0, -4.5));
    p.drawLine(wait.center(), wait.center() + QPointF(3.5, 0));
    // Stopped: two bars on a grey plate.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x8A, 0x96, 0xA3));
    p.drawEllipse(cell(2).adjusted(0.5, 0.5, -0.5, -0.5));
    p.setBrush(Qt::white);
    const QPointF stop = cell(2).center();
    p.drawRect(QRectF(stop.x() - 3.5, stop.y() - 4, 2.5, 8));
    p.drawRect(QRectF(stop.x() + 1, stop.y() - 4, 2.5, 8));
    Arrow(p, cell(3), false, QColor(0x2B, 0x78, 0xC2));
    return image;
}

bool DrawTransferArt(const QString& folder) {
    bool ok = DrawToolbar().save(folder + "/updowntoolbar.png", "PNG");
    ok = DrawStates().save(folder + "/updownstate.png", "PNG") && ok;
    return ok;
}

const bool kRegistered = RegisterArt(DrawTransferArt);

}  // namespace
