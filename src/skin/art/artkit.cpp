/*
 * Shared drawing helpers that work on the caller's painter and leave their pen and brush set on
 * it.
 */
#include "artkit.h"

#include <QPen>

QImage ArtBlank(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    // A new QImage's pixels are uninitialised, so they must be cleared first.
    image.fill(Qt::transparent);
    return image;
}

void ArtCrossLines(QPainter& p, const QRectF& rect) {
    p.drawLine(rect.topLeft(), rect.bottomRight());
    p.drawLine(rect.topRight(), rect.bottomLeft());
}

void ArtCross(QPainter& p, const QRectF& rect, const QColor& colour, qreal width) {
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    ArtCrossLines(p, rect);
}

void ArtButtonPlate(QPainter& p, const QRectF& cell, const QColor& colour) {
    if (colour.alpha() == 0) return;
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // The inset turns a 28 by 20 cell into a 26 by 18 plate.
    p.drawRoundedRect(cell.adjusted(1, 1, -1, -1), 3, 3);
}
