// Draws the images of the client's skin.  The look: a blue caption strip over a white body with a
// pale blue rim, rounded corners cut out by pure white (the dialog's key colour), and light
// buttons with rounded caps.
//
// Usage: skinart <folder>   writes dialog.png, button.png, close.png, header.png, progress.png,
//                           toolbutton.png, tab.png, tabclose.png, statebar.png, statebutton.png,
//                           taskstrip.png, taskbutton.png, taskprogress.png and welcome.png into
//                           the folder, and the task strip's default game picture into its parent
//                           (res/下载状态区_任务_默认图片.png); then the images of every other art
//                           source (artregistry.h).  Needs no screen: without one it draws on
//                           Qt's offscreen platform.

#include "artkit.h"
#include "artregistry.h"

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

// Sprite of a whole small dialog, from which face.xml cuts the nine pieces:
// corners 8 wide (28 high at the top, 8 at the bottom), edges 8 long, rim 4, caption 28.
constexpr int kDialogWidth = 24;
constexpr int kDialogHeight = 44;
constexpr int kCaption = 28;
constexpr int kRim = 4;
constexpr qreal kRadius = 6;

const QColor kCaptionTop(0x6C, 0xB8, 0xF0);
const QColor kCaptionBottom(0x2F, 0x86, 0xD2);
const QColor kCaptionLine(0x27, 0x6F, 0xB4);
const QColor kRimColour(0xD5, 0xE7, 0xF8);
const QColor kBody(0xF7, 0xFB, 0xFF);

QImage DrawDialog() {
    QImage image(kDialogWidth, kDialogHeight, QImage::Format_ARGB32);
    image.fill(Qt::white);  // the key colour: whatever stays white in a corner is cut away
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF outer(0.5, 0.5, kDialogWidth - 1, kDialogHeight - 1);
    QPainterPath shape;
    shape.addRoundedRect(outer, kRadius, kRadius);

    p.setClipPath(shape);
    p.fillRect(QRect(0, 0, kDialogWidth, kDialogHeight), kRimColour);
    QLinearGradient caption(0, 0, 0, kCaption);
    caption.setColorAt(0, kCaptionTop);
    caption.setColorAt(1, kCaptionBottom);
    p.fillRect(QRect(0, 0, kDialogWidth, kCaption), caption);
    p.setClipping(false);

    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(QRect(0, kCaption - 1, kDialogWidth, 1), kCaptionLine);
    p.fillRect(QRect(kRim, kCaption, kDialogWidth - 2 * kRim, kDialogHeight - kCaption - kRim),
               kBody);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kArtBlue, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
    return image;
}

struct ButtonLook {
    QColor border, top, bottom;
};

// Four states stacked: normal, hover, down, disabled; 48 by 26 each (or the height given),
// transparent around the caps.
constexpr int kButtonWidth = 48;

QImage DrawButtons(int height = 26) {
    const ButtonLook looks[] = {
        {QColor(0x4A, 0x92, 0xD6), QColor(0xFF, 0xFF, 0xFF), QColor(0xD3, 0xE7, 0xFA)},
        {QColor(0x2F, 0x86, 0xD6), QColor(0xF4, 0xFA, 0xFF), QColor(0xBF, 0xDF, 0xFD)},
        {QColor(0x23, 0x67, 0xA8), QColor(0xA9, 0xD0, 0xF4), QColor(0xDD, 0xED, 0xFC)},
        {QColor(0xB4, 0xBF, 0xCA), QColor(0xF5, 0xF7, 0xF9), QColor(0xE3, 0xE7, 0xEB)},
    };
    QImage image = ArtBlank(kButtonWidth, height * 4);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 4; ++i) {
        const qreal y = i * height;
        const QRectF rect(0.5, y + 0.5, kButtonWidth - 1, height - 1);
        QLinearGradient fill(0, y, 0, y + height);
        fill.setColorAt(0, looks[i].top);
        fill.setColorAt(1, looks[i].bottom);
        p.setPen(QPen(looks[i].border, 1));
        p.setBrush(fill);
        p.drawRoundedRect(rect, 4, 4);
    }
    return image;
}

// The popup dialog's close button, four states stacked (normal, hover, down, disabled), 18 by 18
// each: a white cross on the caption strip, on a red square while the mouse is over it.
constexpr int kCloseSide = 18;

QImage DrawClose() {
    QImage image = ArtBlank(kCloseSide, kCloseSide * 4);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor squares[] = {Qt::transparent, kArtCloseHover, kArtCloseDown, Qt::transparent};
    const QColor crosses[] = {Qt::white, Qt::white, QColor(0xF0, 0xD0, 0xD0),
                              kArtCaptionMarkDisabled};
    for (int i = 0; i < 4; ++i) {
        const QRectF cell(0, i * kCloseSide, kCloseSide, kCloseSide);
        ArtButtonPlate(p, cell, squares[i]);
        ArtCross(p, cell.adjusted(5.5, 5.5, -5.5, -5.5), crosses[i], 2);
    }
    return image;
}

// The list header: an 8-wide background strip (columns 0-7) and a 2-wide splitter (8-9), 24 high.
constexpr int kHeaderHeight = 24;

QImage DrawHeader() {
    QImage image = ArtBlank(10, kHeaderHeight);
    QPainter p(&image);
    QLinearGradient back(0, 0, 0, kHeaderHeight);
    back.setColorAt(0, QColor(0xFF, 0xFF, 0xFF));
    back.setColorAt(1, QColor(0xDD, 0xEB, 0xF8));
    p.fillRect(QRect(0, 0, 8, kHeaderHeight), back);
    p.fillRect(QRect(0, kHeaderHeight - 1, 8, 1), kArtEdge);
    p.fillRect(QRect(8, 4, 1, kHeaderHeight - 8), kArtEdge);
    p.fillRect(QRect(9, 4, 1, kHeaderHeight - 8), Qt::white);
    return image;
}

// The progress bar: the track (row 0) and the fill (row 1), each 16 wide and 14 high: caps of 4
// and an 8-wide middle.
constexpr int kBarHeight = 14;

QImage DrawProgress() {
    QImage image = ArtBlank(16, kBarHeight * 2);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Track: a pale rounded trough.
    QLinearGradient trough(0, 0, 0, kBarHeight);
    trough.setColorAt(0, QColor(0xE4, 0xEA, 0xF0));
    trough.setColorAt(1, QColor(0xFA, 0xFC, 0xFE));
    p.setPen(QPen(QColor(0x9D, 0xB4, 0xCC), 1));
    p.setBrush(trough);
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, kBarHeight - 1), 4, 4);
    // Fill: a green bar of the same shape.
    QLinearGradient fill(0, kBarHeight, 0, 2 * kBarHeight);
    fill.setColorAt(0, QColor(0x8F, 0xDB, 0x6A));
    fill.setColorAt(1, QColor(0x3C, 0xA8, 0x2A));
    p.setPen(QPen(QColor(0x2E, 0x8A, 0x1F), 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(0.5, kBarHeight + 0.5, 15, kBarHeight - 1), 4, 4);
    return image;
}

// Tabs: three states stacked (normal, hover, selected), 20 wide and 24 high each: caps of 6 and an
// 8-wide middle, rounded at the top, open at the bottom.
constexpr int kTabHeight = 24;

QImage DrawTabs() {
    struct Look {
        QColor border, top, bottom;
    } looks[] = {
        {QColor(0x9D, 0xB9, 0xD6), QColor(0xF2, 0xF7, 0xFC), QColor(0xD8, 0xE6, 0xF4)},
        {QColor(0x6F, 0xA2, 0xD8), QColor(0xFF, 0xFF, 0xFF), QColor(0xE3, 0xF0, 0xFC)},
        {QColor(0x2F, 0x86, 0xD2), QColor(0xFF, 0xFF, 0xFF), QColor(0xFF, 0xFF, 0xFF)},
    };
    QImage image = ArtBlank(20, kTabHeight * 3);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 3; ++i) {
        const qreal y = i * kTabHeight;
        QPainterPath shape;
        shape.addRoundedRect(QRectF(0.5, y + 0.5, 19, kTabHeight + 6), 5, 5);
        QLinearGradient face(0, y, 0, y + kTabHeight);
        face.setColorAt(0, looks[i].top);
        face.setColorAt(1, looks[i].bottom);
        p.save();
        p.setClipRect(QRectF(0, y, 20, kTabHeight));
        p.setPen(QPen(looks[i].border, 1));
        p.setBrush(face);
        p.drawPath(shape);
        p.restore();
    }
    return image;
}

// The tab's close button, four states stacked, 12 by 12 each: a small grey cross, red under the
// mouse.
constexpr int kTabCloseSide = 12;

QImage DrawTabClose() {
    QImage image = ArtBlank(kTabCloseSide, kTabCloseSide * 4);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor crosses[] = {QColor(0x70, 0x80, 0x90), QColor(0xD0, 0x3A, 0x2C),
                              QColor(0x90, 0x20, 0x18), QColor(0xC0, 0xC8, 0xD0)};
    for (int i = 0; i < 4; ++i)
        ArtCross(p, QRectF(3.5, i * kTabCloseSide + 3.5, 5, 5), crosses[i], 1.6);
    return image;
}

// The status strip's band: caps of 12 and an 8-wide middle, 52 high; a pale blue panel with a
// darker rim at the top.
constexpr int kBandHeight = 52;

QImage DrawStateBar() {
    QImage image = ArtBlank(32, kBandHeight);
    QPainter p(&image);
    QLinearGradient back(0, 0, 0, kBandHeight);
    back.setColorAt(0, QColor(0xE9, 0xF3, 0xFC));
    back.setColorAt(1, QColor(0xC9, 0xDF, 0xF4));
    p.fillRect(QRect(0, 0, 32, kBandHeight), back);
    p.fillRect(QRect(0, 0, 32, 1), kArtBlue);
    p.fillRect(QRect(0, 1, 32, 1), Qt::white);
    return image;
}

// The band's scroll buttons: a left arrow (column 0) and a right arrow (column 1), each 14 by 44,
// four states stacked (normal, hover, down, disabled).
constexpr int kScrollWidth = 14;
constexpr int kScrollHeight = 44;

QImage DrawStateButtons() {
    QImage image = ArtBlank(2 * kScrollWidth, 4 * kScrollHeight);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor faces[] = {QColor(0xF7, 0xFB, 0xFF), QColor(0xDC, 0xEE, 0xFE),
                            QColor(0xB6, 0xD6, 0xF4), QColor(0xEE, 0xF1, 0xF4)};
    const QColor arrows[] = {kCaptionBottom, kArtBlue, QColor(0x1C, 0x55, 0x8C),
                             QColor(0xB4, 0xBF, 0xCA)};
    for (int column = 0; column < 2; ++column) {
        for (int i = 0; i < 4; ++i) {
            const QRectF cell(column * kScrollWidth, i * kScrollHeight, kScrollWidth,
                              kScrollHeight);
            p.setPen(QPen(i == 3 ? QColor(0xC8, 0xD0, 0xD8) : QColor(0x9D, 0xB9, 0xD6), 1));
            p.setBrush(faces[i]);
            p.drawRoundedRect(cell.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
            const qreal cx = cell.center().x();
            const qreal cy = cell.center().y();
            const qreal dir = column == 0 ? -1 : 1;
            QPolygonF arrow;
            arrow << QPointF(cx + dir * 3, cy) << QPointF(cx - dir * 2, cy - 5)
                  << QPointF(cx - dir * 2, cy + 5);
            p.setPen(Qt::NoPen);
            p.setBrush(arrows[i]);
            p.drawPolygon(arrow);
        }
    }
    return image;
}

// The task strip: caps of 6 and an 8-wide middle, 44 high; white with a pale blue rim.
constexpr int kStripHeight = 44;

QImage DrawTaskStrip() {
    QImage image = ArtBlank(20, kStripHeight);
    QPainter p(&image);
    QLinearGradient back(0, 0, 0, kStripHeight);
    back.setColorAt(0, QColor(0xFF, 0xFF, 0xFF));
    back.setColorAt(1, QColor(0xEE, 0xF5, 0xFC));
    p.fillRect(QRect(0, 0, 20, kStripHeight), back);
    p.fillRect(QRect(0, 0, 20, 1), kArtEdge);
    p.fillRect(QRect(0, kStripHeight - 1, 20, 1), kArtEdge);
    p.fillRect(QRect(0, 0, 1, kStripHeight), kArtEdge);
    p.fillRect(QRect(19, 0, 1, kStripHeight), kArtEdge);
    return image;
}

// The task strip's buttons, 12 by 12: start (a triangle, column 0), pause (two bars, column 1)
// and delete (a cross, column 2), four states stacked.
constexpr int kTaskButton = 12;

QImage DrawTaskButtons() {
    QImage image = ArtBlank(3 * kTaskButton, 4 * kTaskButton);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor backs[] = {Qt::transparent, QColor(0xDC, 0xEE, 0xFE), QColor(0xB6, 0xD6, 0xF4),
                            Qt::transparent};
    const QColor marks[] = {QColor(0x2F, 0x86, 0xD2), QColor(0x1F, 0x6C, 0xB8),
                            QColor(0x1C, 0x55, 0x8C), QColor(0xB4, 0xBF, 0xCA)};
    for (int i = 0; i < 4; ++i) {
        for (int column = 0; column < 3; ++column) {
            const QRectF cell(column * kTaskButton, i * kTaskButton, kTaskButton, kTaskButton);
            if (backs[i].alpha() != 0) {
                p.setPen(Qt::NoPen);
                p.setBrush(backs[i]);
                p.drawRoundedRect(cell, 2, 2);
            }
            const QColor mark = column == 2 && i == 1 ? QColor(0xD0, 0x3A, 0x2C) : marks[i];
            p.setPen(Qt::NoPen);
            p.setBrush(mark);
            if (column == 0) {
                QPolygonF play;
                play << cell.topLeft() + QPointF(3.5, 2.5) << cell.topLeft() + QPointF(9.5, 6)
                     << cell.topLeft() + QPointF(3.5, 9.5);
                p.drawPolygon(play);
            } else if (column == 1) {
                p.drawRect(QRectF(cell.left() + 3, cell.top() + 2.5, 2, 7));
                p.drawRect(QRectF(cell.left() + 7, cell.top() + 2.5, 2, 7));
            } else {
                ArtCross(p, cell.adjusted(3.5, 3.5, -3.5, -3.5), mark, 1.6);
            }
        }
    }
    return image;
}

// The task strip's progress bar: track (row 0) and fill (row 1), each 16 wide and 10 high.
constexpr int kTaskBarHeight = 10;

QImage DrawTaskProgress() {
    QImage image = ArtBlank(16, 2 * kTaskBarHeight);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xA9, 0xC0, 0xD8), 1));
    p.setBrush(QColor(0xF2, 0xF6, 0xFA));
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, kTaskBarHeight - 1), 3, 3);
    QLinearGradient fill(0, kTaskBarHeight, 0, 2 * kTaskBarHeight);
    fill.setColorAt(0, QColor(0x7E, 0xC8, 0xF6));
    fill.setColorAt(1, QColor(0x2F, 0x86, 0xD2));
    p.setPen(QPen(QColor(0x27, 0x6F, 0xB4), 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(0.5, kTaskBarHeight + 0.5, 15, kTaskBarHeight - 1), 3, 3);
    return image;
}

// The splash: 420 by 260 with rounded, see-through corners and a soft shadow-free edge; a blue
// sky with light rings and a white emblem (a stylised T in a rounded square).
constexpr int kSplashWidth = 420;
constexpr int kSplashHeight = 260;

QImage DrawWelcome() {
    QImage image(kSplashWidth, kSplashHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0.5, 0.5, kSplashWidth - 1, kSplashHeight - 1), 14, 14);
    QLinearGradient sky(0, 0, 0, kSplashHeight);
    sky.setColorAt(0, QColor(0x4F, 0xA8, 0xEE));
    sky.setColorAt(0.7, QColor(0x1D, 0x6F, 0xC0));
    sky.setColorAt(1, QColor(0x12, 0x4E, 0x92));
    p.setPen(QPen(QColor(0x0E, 0x3F, 0x78), 1));
    p.setBrush(sky);
    p.drawPath(shape);
    p.setClipPath(shape);
    p.setPen(Qt::NoPen);
    const struct {
        qreal x, y, r;
        int alpha;
    } rings[] = {{330, 40, 120, 40}, {360, 10, 70, 50}, {60, 230, 110, 30}, {200, 300, 150, 25}};
    for (const auto& ring : rings) {
        p.setBrush(QColor(255, 255, 255, ring.alpha));
        p.drawEllipse(QPointF(ring.x, ring.y), ring.r, ring.r);
    }
    p.setClipping(false);
    // The emblem.
    const QRectF emblem(170, 50, 80, 80);
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawRoundedRect(emblem, 18, 18);
    p.setBrush(QColor(0x1D, 0x6F, 0xC0));
    p.drawRoundedRect(QRectF(186, 68, 48, 12), 4, 4);
    p.drawRoundedRect(QRectF(204, 68, 12, 46), 4, 4);
    // A darker band for the progress bar and the status line.
    p.setBrush(QColor(0, 0x20, 0x48, 90));
    p.drawRoundedRect(QRectF(20, 186, kSplashWidth - 40, 56), 8, 8);
    return image;
}

// The task strip's picture for a game without one: 36 by 36, a game pad on a pale tile.
QImage DrawDefaultGameIcon() {
    QImage image = ArtBlank(36, 36);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient tile(0, 0, 0, 36);
    tile.setColorAt(0, QColor(0xE3, 0xF0, 0xFC));
    tile.setColorAt(1, QColor(0xB9, 0xD7, 0xF3));
    p.setPen(QPen(QColor(0x7F, 0xA9, 0xD3), 1));
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(0.5, 0.5, 35, 35), 6, 6);
    QPainterPath pad;
    pad.addRoundedRect(QRectF(6, 12, 24, 14), 7, 7);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2F, 0x6E, 0xAE));
    p.drawPath(pad);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(10, 18, 6, 2));
    p.drawRect(QRectF(12, 16, 2, 6));
    p.drawEllipse(QPointF(23, 17), 1.6, 1.6);
    p.drawEllipse(QPointF(26, 20), 1.6, 1.6);
    return image;
}

}  // namespace

namespace {

std::vector<ArtDrawer>& Drawers() {
    static std::vector<ArtDrawer> drawers;
    return drawers;
}

}  // namespace

bool RegisterArt(ArtDrawer drawer) {
    Drawers().push_back(drawer);
    return true;
}

const std::vector<ArtDrawer>& RegisteredArt() { return Drawers(); }

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: skinart <folder>\n");
        return 2;
    }
    // Text needs the font database, which only a GUI application sets up.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    bool ok = DrawDialog().save(folder + "/dialog.png", "PNG");
    ok = DrawButtons().save(folder + "/button.png", "PNG") && ok;
    // The transfer window's button bar: the same buttons, 20 high.
    ok = DrawButtons(20).save(folder + "/toolbutton.png", "PNG") && ok;
    ok = DrawClose().save(folder + "/close.png", "PNG") && ok;
    ok = DrawHeader().save(folder + "/header.png", "PNG") && ok;
    ok = DrawProgress().save(folder + "/progress.png", "PNG") && ok;
    ok = DrawTabs().save(folder + "/tab.png", "PNG") && ok;
    ok = DrawTabClose().save(folder + "/tabclose.png", "PNG") && ok;
    ok = DrawStateBar().save(folder + "/statebar.png", "PNG") && ok;
    ok = DrawStateButtons().save(folder + "/statebutton.png", "PNG") && ok;
    ok = DrawTaskStrip().save(folder + "/taskstrip.png", "PNG") && ok;
    ok = DrawTaskButtons().save(folder + "/taskbutton.png", "PNG") && ok;
    ok = DrawTaskProgress().save(folder + "/taskprogress.png", "PNG") && ok;
    ok = DrawWelcome().save(folder + "/welcome.png", "PNG") && ok;
    ok = DrawDefaultGameIcon().save(folder + QStringLiteral("/../下载状态区_任务_默认图片.png"),
                                    "PNG") &&
         ok;
    for (ArtDrawer draw : RegisteredArt()) ok = draw(folder) && ok;
    if (!ok) std::fprintf(stderr, "skinart: cannot write into %s\n", argv[1]);
    return ok ? 0 : 1;
}
