// Draws the images of the client's main window: its frame (a deep blue head band that carries
// the logo and the function buttons, a white body, a dark foot band under the status line), the
// logo, the caption buttons, the function buttons' pictures, the more-functions arrow and the
// tabs that fold the left panels and the bottom strip: main.png, logo.png, sysbuttons.png,
// funcicons.png, more.png, foldleft.png, foldbottom.png and contentframe.png.

#include "artkit.h"
#include "artregistry.h"

#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// The frame sprite, 24 wide: head band 80 high, a body row of 8, foot band 30.
constexpr int kFrameWidth = 24;
constexpr int kHead = 80;
constexpr int kBody = 8;
constexpr int kFoot = 30;

const QColor kHeadTop(0x3E, 0x9B, 0xE6);
const QColor kHeadBottom(0x13, 0x5E, 0xB0);
const QColor kFootTop(0x1C, 0x5E, 0xA6);
const QColor kFootBottom(0x10, 0x44, 0x80);
const QColor kBodyColour(0xE9, 0xF2, 0xFB);

QImage DrawFrame() {
    QImage image(kFrameWidth, kHead + kBody + kFoot, QImage::Format_ARGB32);
    image.fill(kBodyColour);
    QPainter p(&image);
    QLinearGradient head(0, 0, 0, kHead);
    head.setColorAt(0, kHeadTop);
    head.setColorAt(1, kHeadBottom);
    p.fillRect(QRect(0, 0, kFrameWidth, kHead), head);
    // A pale line under the head band.
    p.fillRect(QRect(0, kHead - 1, kFrameWidth, 1), QColor(0x8C, 0xC4, 0xF2));
    QLinearGradient foot(0, kHead + kBody, 0, kHead + kBody + kFoot);
    foot.setColorAt(0, kFootTop);
    foot.setColorAt(1, kFootBottom);
    p.fillRect(QRect(0, kHead + kBody, kFrameWidth, kFoot), foot);
    // Side rims of the body, 6 wide (the panels start at x = 6).
    p.fillRect(QRect(0, kHead, 6, kBody), kArtBlue);
    p.fillRect(QRect(kFrameWidth - 6, kHead, 6, kBody), kArtBlue);
    p.setPen(QColor(0x0B, 0x3C, 0x74));
    p.drawLine(0, 0, 0, image.height() - 1);
    p.drawLine(kFrameWidth - 1, 0, kFrameWidth - 1, image.height() - 1);
    p.drawLine(0, 0, kFrameWidth - 1, 0);
    p.drawLine(0, image.height() - 1, kFrameWidth - 1, image.height() - 1);
    return image;
}

// The badge of the logo and of the program's icon: a rounded orange square with a white play
// triangle, drawn in rect.
void DrawBadge(QPainter& p, const QRectF& rect) {
    const qreal k = rect.width() / 48;
    QLinearGradient badge(rect.topLeft(), rect.bottomLeft());
    badge.setColorAt(0, QColor(0xFF, 0xC8, 0x3A));
    badge.setColorAt(1, QColor(0xF0, 0x82, 0x10));
    p.setPen(QPen(QColor(0xFF, 0xFF, 0xFF, 200), std::max<qreal>(1, 2 * k)));
    p.setBrush(badge);
    p.drawRoundedRect(rect, 12 * k, 12 * k);
    QPainterPath play;
    play.moveTo(rect.left() + 17 * k, rect.top() + 12 * k);
    play.lineTo(rect.left() + 36 * k, rect.top() + 24 * k);
    play.lineTo(rect.left() + 17 * k, rect.top() + 36 * k);
    play.closeSubpath();
    p.fillPath(play, Qt::white);
}

QImage DrawLogo() {
    QImage image = ArtBlank(150, 64);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The badge, then the name.
    DrawBadge(p, QRectF(4, 8, 48, 48));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(34);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(0x0B, 0x3C, 0x74, 160));
    p.drawText(QRect(60, 10, 90, 48), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Tovi"));
    p.setPen(Qt::white);
    p.drawText(QRect(58, 8, 90, 48), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Tovi"));
    return image;
}

// Caption buttons: four columns (minimise, maximise, restore, close) of four states stacked
// (normal, hover, down, disabled), 28 by 20 each.
constexpr int kSysWidth = 28;
constexpr int kSysHeight = 20;

void DrawSysGlyph(QPainter& p, int kind, const QRectF& cell, const QColor& colour) {
    p.setPen(QPen(colour, 1.6));
    p.setBrush(Qt::NoBrush);
    const QPointF c = cell.center();
    switch (kind) {
        case 0:
            p.drawLine(QPointF(c.x() - 5, c.y() + 4), QPointF(c.x() + 5, c.y() + 4));
            break;
        case 1:
            p.drawRect(QRectF(c.x() - 5, c.y() - 4, 10, 8));
            break;
        case 2:
            p.drawRect(QRectF(c.x() - 5, c.y() - 2, 8, 6));
            p.drawPolyline(QPolygonF({QPointF(c.x() - 2, c.y() - 2), QPointF(c.x() - 2, c.y() - 5),
                                      QPointF(c.x() + 6, c.y() - 5), QPointF(c.x() + 6, c.y() + 1),
                                      QPointF(c.x() + 3, c.y() + 1)}));
            break;
        default:
            ArtCrossLines(p, QRectF(c.x() - 4, c.y() - 4, 8, 8));
            break;
    }
}

QImage DrawSysButtons() {
    QImage image = ArtBlank(kSysWidth * 4, kSysHeight * 4);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    for (int kind = 0; kind < 4; ++kind) {
        for (int state = 0; state < 4; ++state) {
            const QRectF cell(kind * kSysWidth, state * kSysHeight, kSysWidth, kSysHeight);
            QColor back = Qt::transparent;
            if (state == 1) back = kind == 3 ? kArtCloseHover : QColor(255, 255, 255, 60);
            if (state == 2) back = kind == 3 ? kArtCloseDown : QColor(0, 0, 0, 60);
            ArtButtonPlate(p, cell, back);
            DrawSysGlyph(p, kind, cell, state == 3 ? kArtCaptionMarkDisabled : Qt::white);
        }
    }
    return image;
}

// Function button pictures: five columns (home, transfers, help, official site, settings) of
// four states stacked, 64 by 60 each; the picture fills the top 40 pixels, the caption goes below.
constexpr int kFuncWidth = 64;
constexpr int kFuncHeight = 60;

void DrawFuncGlyph(QPainter& p, int kind, const QPointF& c, const QColor& colour = Qt::white) {
    p.setPen(QPen(colour, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (kind) {
        case 0: {  // a house
            p.drawPolyline(QPolygonF({QPointF(c.x() - 11, c.y()), QPointF(c.x(), c.y() - 10),
                                      QPointF(c.x() + 11, c.y())}));
            p.drawRect(QRectF(c.x() - 7, c.y(), 14, 10));
            break;
        }
        case 1:  // down and up arrows
            p.drawLine(QPointF(c.x() - 5, c.y() - 10), QPointF(c.x() - 5, c.y() + 9));
            p.drawPolyline(QPolygonF({QPointF(c.x() - 10, c.y() + 4), QPointF(c.x() - 5, c.y() + 10),
                                      QPointF(c.x(), c.y() + 4)}));
            p.drawLine(QPointF(c.x() + 6, c.y() + 10), QPointF(c.x() + 6, c.y() - 9));
            p.drawPolyline(QPolygonF({QPointF(c.x() + 1, c.y() - 4), QPointF(c.x() + 6, c.y() - 10),
                                      QPointF(c.x() + 11, c.y() - 4)}));
            break;
        case 2: {  // a question mark in a circle
            p.drawEllipse(c, 11, 11);
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(16);
            font.setBold(true);
            p.setFont(font);
            p.drawText(QRectF(c.x() - 10, c.y() - 11, 20, 22), Qt::AlignCenter, QStringLiteral("?"));
            break;
        }
        case 3:  // a globe
            p.drawEllipse(c, 11, 11);
            p.drawEllipse(c, 5, 11);
            p.drawLine(QPointF(c.x() - 11, c.y()), QPointF(c.x() + 11, c.y()));
            break;
        default: {  // a gear
            p.drawEllipse(c, 4, 4);
            p.drawEllipse(c, 9, 9);
            for (int i = 0; i < 8; ++i) {
                p.save();
                p.translate(c);
                p.rotate(i * 45);
                p.drawLine(QPointF(0, -9), QPointF(0, -12));
                p.restore();
            }
            break;
        }
    }
}

QImage DrawFuncIcons() {
    QImage image = ArtBlank(kFuncWidth * 5, kFuncHeight * 4);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    for (int kind = 0; kind < 5; ++kind) {
        for (int state = 0; state < 4; ++state) {
            const QRectF cell(kind * kFuncWidth, state * kFuncHeight, kFuncWidth, kFuncHeight);
            if (state == 1 || state == 2) {
                p.setPen(QPen(QColor(255, 255, 255, 110), 1));
                p.setBrush(state == 1 ? QColor(255, 255, 255, 45) : QColor(0, 0, 0, 45));
                p.drawRoundedRect(cell.adjusted(2.5, 1.5, -2.5, -1.5), 5, 5);
            }
            p.setOpacity(state == 3 ? 0.4 : 1.0);
            DrawFuncGlyph(p, kind, QPointF(cell.center().x(), cell.top() + 20));
            p.setOpacity(1.0);
        }
    }
    return image;
}

// The program's icon for the window and the tray: the logo's badge alone, square, 32 by 32.
QImage DrawAppIcon() {
    QImage image = ArtBlank(32, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    DrawBadge(p, QRectF(1, 1, 30, 30));
    return image;
}

// The menus' item pictures, 16 by 15 each, left to right: show the window (the badge), quit (a
// power mark), then the function buttons' marks in their order (home, transfers, help, official
// site, settings) in the client's blue.
QImage DrawMenuIcons() {
    constexpr int kCellWidth = 16, kCellHeight = 15;
    QImage image = ArtBlank(kCellWidth * 7, kCellHeight);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    DrawBadge(p, QRectF(1.5, 1, 13, 13));
    const QPointF power(kCellWidth * 1.5, kCellHeight / 2.0 + 0.5);
    p.setPen(QPen(kArtCloseDown, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(power.x() - 5.5, power.y() - 5, 11, 11), 120 * 16, 300 * 16);
    p.drawLine(power + QPointF(0, -6.5), power + QPointF(0, -1));
    for (int kind = 0; kind < 5; ++kind) {
        p.save();
        p.translate(kCellWidth * (kind + 2.5), kCellHeight / 2.0);
        p.scale(0.55, 0.55);
        DrawFuncGlyph(p, kind, QPointF(0, 0), kArtBlue);
        p.restore();
    }
    return image;
}

// The more-functions button: a down arrow, four states stacked, 20 by 18 each.
QImage DrawMore() {
    QImage image = ArtBlank(20, 18 * 4);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    for (int state = 0; state < 4; ++state) {
        const QRectF cell(0, state * 18, 20, 18);
        if (state == 1 || state == 2)
            ArtButtonPlate(p, cell, state == 1 ? QColor(255, 255, 255, 60) : QColor(0, 0, 0, 60));
        QPainterPath arrow;
        arrow.moveTo(cell.center().x() - 5, cell.center().y() - 2);
        arrow.lineTo(cell.center().x() + 5, cell.center().y() - 2);
        arrow.lineTo(cell.center().x(), cell.center().y() + 4);
        arrow.closeSubpath();
        p.fillPath(arrow, state == 3 ? kArtCaptionMarkDisabled : QColor(Qt::white));
    }
    return image;
}

// The folding tabs: a narrow tab with an arrow, four states stacked; `vertical` gives the left
// panels' tab (8 by 48, arrow pointing left), otherwise the bottom strip's (48 by 8, arrow down).
// The other direction of each is the same picture mirrored, in the second column or row half.
QImage DrawFold(bool vertical) {
    const int w = vertical ? 8 : 48;
    const int h = vertical ? 48 : 8;
    // Column 0: fold (left / down); column 1: unfold (right / up).
    QImage image = ArtBlank(w * 2, h * 4);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fills[] = {QColor(0x9F, 0xC6, 0xEC), QColor(0x6F, 0xA8, 0xE2),
                            QColor(0x3E, 0x86, 0xD0), QColor(0xD0, 0xD8, 0xE0)};
    for (int dir = 0; dir < 2; ++dir) {
        for (int state = 0; state < 4; ++state) {
            const QRectF cell(dir * w, state * h, w, h);
            p.setPen(Qt::NoPen);
            p.setBrush(fills[state]);
            p.drawRoundedRect(cell, 3, 3);
            const QPointF c = cell.center();
            QPainterPath arrow;
            if (vertical) {
                const qreal s = dir == 0 ? -1 : 1;
                arrow.moveTo(c.x() - 2 * s, c.y());
                arrow.lineTo(c.x() + 2 * s, c.y() - 4);
                arrow.lineTo(c.x() + 2 * s, c.y() + 4);
            } else {
                const qreal s = dir == 0 ? 1 : -1;
                arrow.moveTo(c.x(), c.y() + 2 * s);
                arrow.lineTo(c.x() - 4, c.y() - 2 * s);
                arrow.lineTo(c.x() + 4, c.y() - 2 * s);
            }
            arrow.closeSubpath();
            p.fillPath(arrow, Qt::white);
        }
    }
    return image;
}

// The frame of the content panels: a pale blue outline with rounded corners around white, 24 by
// 24 (corners of 8); what lies outside the corners is magenta, which a frame's region drops.
QImage DrawContentFrame() {
    // Drawn without smoothing: a blend of the outline and magenta would stay behind the cut.
    QImage image(24, 24, QImage::Format_ARGB32);
    image.fill(QColor(0xFF, 0x00, 0xFF));
    QPainter p(&image);
    p.setPen(QPen(QColor(0x8F, 0xB4, 0xDA), 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRect(0, 0, 23, 23), 3, 3);
    return image;
}

bool DrawMainWindowArt(const QString& folder) {
    bool ok = DrawFrame().save(folder + "/main.png", "PNG");
    ok = DrawLogo().save(folder + "/logo.png", "PNG") && ok;
    ok = DrawAppIcon().save(folder + "/appicon.png", "PNG") && ok;
    ok = DrawMenuIcons().save(folder + "/menuicons.png", "PNG") && ok;
    ok = DrawSysButtons().save(folder + "/sysbuttons.png", "PNG") && ok;
    ok = DrawFuncIcons().save(folder + "/funcicons.png", "PNG") && ok;
    ok = DrawMore().save(folder + "/more.png", "PNG") && ok;
    ok = DrawFold(true).save(folder + "/foldleft.png", "PNG") && ok;
    ok = DrawFold(false).save(folder + "/foldbottom.png", "PNG") && ok;
    ok = DrawContentFrame().save(folder + "/contentframe.png", "PNG") && ok;
    return ok;
}

const bool kRegistered = RegisterArt(DrawMainWindowArt);

}  // namespace
