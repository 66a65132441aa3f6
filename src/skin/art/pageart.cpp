// The images of the page container and the web pages: the toolbar strip, the toolbar's round
// icon buttons (back, forward, refresh, by date, by popularity, view), the container's small
// list, previous and next buttons, the waiting animation, and the user panel's band, photo frame
// and buttons.

#include "artkit.h"
#include "artregistry.h"
#include "skin/gifwriter.h"

#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <functional>

namespace {

const QColor kGlyphDisabled(0xB4, 0xC4, 0xD4);

// The toolbar strip over a web page: 8 wide, 34 high, a light gradient with a line at the bottom.
constexpr int kToolbarHeight = 34;

QImage DrawToolbar() {
    QImage image(8, kToolbarHeight, QImage::Format_ARGB32);
    QPainter p(&image);
    QLinearGradient back(0, 0, 0, kToolbarHeight);
    back.setColorAt(0, QColor(0xFB, 0xFD, 0xFF));
    back.setColorAt(1, QColor(0xDC, 0xEA, 0xF8));
    p.fillRect(image.rect(), back);
    p.fillRect(QRect(0, kToolbarHeight - 1, 8, 1), kArtEdge);
    return image;
}

using Glyph = std::function<void(QPainter&, const QRectF&)>;

// A button of four states stacked (normal, hover, down, disabled), side by side pixels square:
// the glyph alone, on a pale round plate under the mouse, on a darker plate when pressed.
QImage DrawIconButton(int side, const Glyph& glyph) {
    QImage image = ArtBlank(side, side * 4);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor plates[] = {Qt::transparent, QColor(0xFF, 0xFF, 0xFF, 0xD0),
                             QColor(0xB9, 0xD7, 0xF4), Qt::transparent};
    for (int i = 0; i < 4; ++i) {
        const QRectF cell(0, i * side, side, side);
        if (plates[i].alpha() != 0) {
            p.setPen(QPen(QColor(0x8C, 0xB4, 0xDC), 1));
            p.setBrush(plates[i]);
            p.drawRoundedRect(cell.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        }
        p.setPen(QPen(i == 3 ? kGlyphDisabled : kArtBlue, 2, Qt::SolidLine, Qt::RoundCap,
                      Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        glyph(p, cell.adjusted(side * 0.25, side * 0.25, -side * 0.25, -side * 0.25));
    }
    return image;
}

void Arrow(QPainter& p, const QRectF& r, bool left) {
    const qreal tip = left ? r.left() : r.right();
    const qreal tail = left ? r.right() : r.left();
    p.drawLine(QPointF(tail, r.center().y()), QPointF(tip, r.center().y()));
    const qreal head = r.width() * 0.45 * (left ? 1 : -1);
    p.drawLine(QPointF(tip, r.center().y()), QPointF(tip + head, r.top() + r.height() * 0.15));
    p.drawLine(QPointF(tip, r.center().y()), QPointF(tip + head, r.bottom() - r.height() * 0.15));
}

void Refresh(QPainter& p, const QRectF& r) {
    p.drawArc(r, 60 * 16, 280 * 16);
    const QPointF end(r.center().x() + r.width() / 2 * qCos(qDegreesToRadians(60.0)),
                      r.center().y() - r.height() / 2 * qSin(qDegreesToRadians(60.0)));
    p.drawLine(end, end + QPointF(r.width() * 0.3, 0));
    p.drawLine(end, end + QPointF(0, -r.height() * 0.3 * -1));
}

void Clock(QPainter& p, const QRectF& r) {
    p.drawEllipse(r);
    p.drawLine(r.center(), QPointF(r.center().x(), r.top() + r.height() * 0.2));
    p.drawLine(r.center(), QPointF(r.right() - r.width() * 0.25, r.center().y()));
}

void Flame(QPainter& p, const QRectF& r) {
    QPainterPath path;
    path.moveTo(r.center().x(), r.top());
    path.cubicTo(r.right() + r.width() * 0.1, r.top() + r.height() * 0.5, r.right(), r.bottom(),
                 r.center().x(), r.bottom());
    path.cubicTo(r.left(), r.bottom(), r.left() - r.width() * 0.1, r.top() + r.height() * 0.5,
                 r.center().x(), r.top());
    p.drawPath(path);
}

void Grid(QPainter& p, const QRectF& r) {
    const qreal half = r.width() / 2 - 1;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            p.drawRect(QRectF(r.left() + i * (half + 2), r.top() + j * (half + 2), half, half));
}

void Triangle(QPainter& p, const QRectF& r, int direction) {  // 0 down, 1 left, 2 right
    QPolygonF tri;
    const QPointF c = r.center();
    const qreal s = r.width() / 2;
    if (direction == 0)
        tri << QPointF(c.x() - s, c.y() - s / 2) << QPointF(c.x() + s, c.y() - s / 2)
            << QPointF(c.x(), c.y() + s / 2);
    else if (direction == 1)
        tri << QPointF(c.x() + s / 2, c.y() - s) << QPointF(c.x() + s / 2, c.y() + s)
            << QPointF(c.x() - s / 2, c.y());
    else
        tri << QPointF(c.x() - s / 2, c.y() - s) << QPointF(c.x() - s / 2, c.y() + s)
            << QPointF(c.x() + s / 2, c.y());
    p.setBrush(p.pen().color());
    p.drawPolygon(tri);
}

// The user panel's buttons: the activity page (a star) and the account settings (a head and
// shoulders).
void Star(QPainter& p, const QRectF& r) {
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
        const qreal radius = (i % 2 == 0 ? 0.5 : 0.22) * r.width() * 1.15;
        const qreal angle = qDegreesToRadians(36.0 * i);
        star << r.center() +
                    QPointF(radius * qSin(angle), -radius * qCos(angle) + r.height() * 0.06);
    }
    p.drawPolygon(star);
}

void Person(QPainter& p, const QRectF& r) {
    const qreal w = r.width();
    p.drawEllipse(QRectF(r.center().x() - w * 0.22, r.top() - w * 0.05, w * 0.44, w * 0.44));
    p.drawArc(QRectF(r.left() - w * 0.05, r.top() + w * 0.5, w * 1.1, w * 0.9), 0, 180 * 16);
}

// The user panel's band along its top: a pale blue fading to white with an edge line, in three
// slices (left corner 12, middle 8, right corner 12) of 48 rows.
constexpr int kUserAreaCorner = 12;
constexpr int kUserAreaHeight = 48;

QImage DrawUserArea() {
    const int w = kUserAreaCorner * 2 + 8;
    QImage image = ArtBlank(w, kUserAreaHeight);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient back(0, 0, 0, kUserAreaHeight);
    back.setColorAt(0, QColor(0xDD, 0xEC, 0xFA));
    back.setColorAt(1, Qt::white);
    p.fillRect(image.rect(), back);
    p.setPen(QPen(kArtEdge, 1));
    p.setBrush(Qt::NoBrush);
    // Rounded like the panel's own outline, open at the bottom.
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, kUserAreaHeight * 2), 11.5, 11.5);
    return image;
}

// The frame around the user's photo, 44 by 44: a white rim with an edge line, and inside it the
// grey outline of a person that shows while there is no photo.
QImage DrawUserFace() {
    constexpr int kSide = 44;
    QImage image = ArtBlank(kSide, kSide);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kArtEdge, 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(0.5, 0.5, kSide - 1, kSide - 1), 4, 4);
    const QRectF inside(3, 3, kSide - 6, kSide - 6);
    p.fillRect(inside, QColor(0xEE, 0xF4, 0xFB));
    p.setClipRect(inside);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xB4, 0xC8, 0xDC));
    p.drawEllipse(QRectF(kSide / 2.0 - 8, 9, 16, 16));
    p.drawEllipse(QRectF(kSide / 2.0 - 15, 28, 30, 26));
    return image;
}

// The waiting animation: twelve spokes around a centre, one frame per spoke in the lead, on
// white.  Palette: white, pale, middle and dark blue.
QByteArray DrawWaitAnimation() {
    constexpr int kSide = 32;
    constexpr int kSpokes = 12;
    const std::vector<QRgb> palette = {qRgb(0xFF, 0xFF, 0xFF), qRgb(0xD5, 0xE7, 0xF8),
                                       qRgb(0x7F, 0xB3, 0xE6), qRgb(0x2B, 0x78, 0xC2)};
    std::vector<std::vector<uint8_t>> frames;
    for (int f = 0; f < kSpokes; ++f) {
        QImage image(kSide, kSide, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        for (int s = 0; s < kSpokes; ++s) {
            const int age = (f - s + kSpokes) % kSpokes;
            const QRgb colour = age == 0 ? palette[3] : age < 4 ? palette[2] : palette[1];
            p.setPen(QPen(QColor(colour), 3, Qt::SolidLine, Qt::RoundCap));
            const qreal angle = qDegreesToRadians(360.0 * s / kSpokes);
            const QPointF dir(qSin(angle), -qCos(angle));
            p.drawLine(QPointF(16, 16) + dir * 7, QPointF(16, 16) + dir * 13);
        }
        p.end();
        std::vector<uint8_t> pixels;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const QRgb c = image.pixel(x, y) & 0xFFFFFF;
                uint8_t index = 0;
                for (uint8_t i = 0; i < 4; ++i)
                    if ((palette[i] & 0xFFFFFF) == c) index = i;
                pixels.push_back(index);
            }
        frames.push_back(std::move(pixels));
    }
    return MakeGif(kSide, kSide, palette, frames, std::vector<int>(kSpokes, 8));
}

bool DrawPageArt(const QString& folder) {
    bool ok = DrawToolbar().save(folder + "/webtoolbar.png", "PNG");
    const struct {
        const char* file;
        int side;
        Glyph glyph;
    } buttons[] = {
        {"webback.png", 24, [](QPainter& p, const QRectF& r) { Arrow(p, r, true); }},
        {"webforward.png", 24, [](QPainter& p, const QRectF& r) { Arrow(p, r, false); }},
        {"webrefresh.png", 24, Refresh},
        {"webbydate.png", 24, Clock},
        {"webbyhot.png", 24, Flame},
        {"webview.png", 24, Grid},
        {"pagelist.png", 18, [](QPainter& p, const QRectF& r) { Triangle(p, r, 0); }},
        {"pageprev.png", 16, [](QPainter& p, const QRectF& r) { Triangle(p, r, 1); }},
        {"pagenext.png", 16, [](QPainter& p, const QRectF& r) { Triangle(p, r, 2); }},
        {"useraction.png", 20, Star},
        {"useroption.png", 20, Person},
    };
    for (const auto& button : buttons)
        ok = DrawIconButton(button.side, button.glyph).save(folder + "/" + button.file, "PNG") && ok;
    ok = DrawUserArea().save(folder + "/userarea.png", "PNG") && ok;
    ok = DrawUserFace().save(folder + "/userface.png", "PNG") && ok;
    QFile wait(folder + "/wait.gif");
    ok = wait.open(QIODevice::WriteOnly) && wait.write(DrawWaitAnimation()) > 0 && ok;
    return ok;
}

const bool kRegistered = RegisterArt(DrawPageArt);

}  // namespace
