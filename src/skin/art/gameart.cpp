// The images of the game screens: the category panel's background (top, centre, bottom) and its
// category buttons, the my-games explorer's top strip, the category pages' title bar with its
// shrink and expand marks, the picture of a game without one, and the small tile's close button.

#include "artkit.h"
#include "artregistry.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// The panel: a pale column with a blue edge on the right; the top holds the search strip.
QImage DrawPanelPart(int height, bool top, bool bottom) {
    QImage image(200, height, QImage::Format_ARGB32);
    QPainter p(&image);
    QLinearGradient back(0, 0, 200, 0);
    back.setColorAt(0, QColor(0xEE, 0xF5, 0xFC));
    back.setColorAt(1, QColor(0xF8, 0xFB, 0xFF));
    p.fillRect(image.rect(), back);
    p.fillRect(QRect(199, 0, 1, height), kArtEdge);
    p.fillRect(QRect(0, 0, 1, height), kArtEdge);
    if (top) {
        QLinearGradient strip(0, 0, 0, 30);
        strip.setColorAt(0, QColor(0xFB, 0xFD, 0xFF));
        strip.setColorAt(1, QColor(0xDC, 0xEA, 0xF8));
        p.fillRect(QRect(0, 0, 200, 30), strip);
        p.fillRect(QRect(0, 29, 200, 1), kArtEdge);
        p.fillRect(QRect(0, 0, 200, 1), kArtEdge);
    }
    if (bottom) p.fillRect(QRect(0, height - 1, 200, 1), kArtEdge);
    return image;
}

// A button of four states stacked (normal, hover, down, disabled) with rounded corners.
QImage DrawStateButton(int w, int h, const QColor (&fills)[4][2]) {
    QImage image = ArtBlank(w, h * 4);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 4; ++i) {
        const QRectF cell(0.5, i * h + 0.5, w - 1, h - 1);
        QLinearGradient back(0, i * h, 0, (i + 1) * h);
        back.setColorAt(0, fills[i][0]);
        back.setColorAt(1, fills[i][1]);
        p.setPen(QPen(i == 3 ? QColor(0xC8, 0xD4, 0xE0) : kArtEdge, 1));
        p.setBrush(back);
        p.drawRoundedRect(cell, 4, 4);
    }
    return image;
}

QImage DrawCategoryButton() {
    const QColor fills[4][2] = {
        {QColor(0xFF, 0xFF, 0xFF), QColor(0xE2, 0xEE, 0xFA)},
        {QColor(0xFF, 0xFF, 0xFF), QColor(0xC8, 0xE0, 0xF8)},
        {QColor(0x9C, 0xC8, 0xF0), QColor(0x5E, 0xA2, 0xE4)},
        {QColor(0xF4, 0xF4, 0xF4), QColor(0xE4, 0xE4, 0xE4)},
    };
    return DrawStateButton(41, 26, fills);
}

QImage DrawTitleBar() {
    const QColor fills[4][2] = {
        {QColor(0xF4, 0xF9, 0xFE), QColor(0xDA, 0xE9, 0xF8)},
        {QColor(0xFF, 0xFF, 0xFF), QColor(0xCC, 0xE2, 0xF8)},
        {QColor(0xCC, 0xE2, 0xF8), QColor(0xB4, 0xD4, 0xF4)},
        {QColor(0xF4, 0xF9, 0xFE), QColor(0xDA, 0xE9, 0xF8)},
    };
    return DrawStateButton(24, 24, fills);
}

// The explorer's strip over the tiles: 25 high, the line at its foot.
QImage DrawExplorerTop() {
    QImage image(8, 25, QImage::Format_ARGB32);
    QPainter p(&image);
    QLinearGradient back(0, 0, 0, 25);
    back.setColorAt(0, QColor(0xFB, 0xFD, 0xFF));
    back.setColorAt(1, QColor(0xE4, 0xEF, 0xFA));
    p.fillRect(image.rect(), back);
    p.fillRect(QRect(0, 24, 8, 1), kArtEdge);
    return image;
}

// An 11 x 11 mark: a chevron up (shrink) or down (expand).
QImage DrawChevron(bool up) {
    QImage image = ArtBlank(11, 11);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kArtBlue, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (up)
        p.drawPolyline(QPolygonF({QPointF(2, 7.5), QPointF(5.5, 3.5), QPointF(9, 7.5)}));
    else
        p.drawPolyline(QPolygonF({QPointF(2, 3.5), QPointF(5.5, 7.5), QPointF(9, 3.5)}));
    return image;
}

// A game without a picture: a pale card with a game pad.
QImage DrawDefaultPicture() {
    QImage image(104, 144, QImage::Format_ARGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient back(0, 0, 0, 144);
    back.setColorAt(0, QColor(0xF2, 0xF7, 0xFD));
    back.setColorAt(1, QColor(0xD6, 0xE6, 0xF6));
    p.fillRect(image.rect(), back);
    QPainterPath pad;
    pad.addRoundedRect(QRectF(22, 56, 60, 32), 14, 14);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x8C, 0xB4, 0xDC));
    p.drawPath(pad);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(33, 69, 12, 4));
    p.drawRect(QRectF(37, 65, 4, 12));
    p.drawEllipse(QPointF(64, 67), 3, 3);
    p.drawEllipse(QPointF(71, 74), 3, 3);
    return image;
}

QImage DrawCloseButton() {
    QImage image = ArtBlank(14, 56);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor plates[] = {Qt::transparent, QColor(0xF4, 0xC8, 0xC0), QColor(0xE0, 0x80, 0x70),
                             Qt::transparent};
    for (int i = 0; i < 4; ++i) {
        const QRectF cell(0, i * 14, 14, 14);
        p.setPen(Qt::NoPen);
        p.setBrush(plates[i]);
        p.drawEllipse(cell.adjusted(0.5, 0.5, -0.5, -0.5));
        ArtCross(p, cell.adjusted(4, 4, -4, -4),
                 i == 3 ? QColor(0xC0, 0xC0, 0xC0) : QColor(0xB0, 0x40, 0x30), 1.6);
    }
    return image;
}

bool DrawGameArt(const QString& folder) {
    bool ok = DrawPanelPart(40, true, false).save(folder + "/gamelisttop.png", "PNG");
    ok = DrawPanelPart(8, false, false).save(folder + "/gamelistcenter.png", "PNG") && ok;
    ok = DrawPanelPart(8, false, true).save(folder + "/gamelistbottom.png", "PNG") && ok;
    ok = DrawCategoryButton().save(folder + "/categorybutton.png", "PNG") && ok;
    ok = DrawTitleBar().save(folder + "/gametitlebar.png", "PNG") && ok;
    ok = DrawExplorerTop().save(folder + "/mygamestop.png", "PNG") && ok;
    ok = DrawChevron(true).save(folder + "/shrink.png", "PNG") && ok;
    ok = DrawChevron(false).save(folder + "/expand.png", "PNG") && ok;
    ok = DrawDefaultPicture().save(folder + "/defaultgame.png", "PNG") && ok;
    ok = DrawCloseButton().save(folder + "/tileclose.png", "PNG") && ok;
    return ok;
}

const bool kRegistered = RegisterArt(DrawGameArt);

}  // namespace
