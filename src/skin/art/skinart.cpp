// Draws the images of the client's skin.  The look: a blue caption strip over a white body with a
// pale blue rim, rounded corners cut out by pure white (the dialog's key colour), and light
// buttons with rounded caps.
//
// Usage: skinart <folder>   writes dialog.png and button.png into the folder.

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

const QColor kOutline(0x2B, 0x78, 0xC2);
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
    p.setPen(QPen(kOutline, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
    return image;
}

struct ButtonLook {
    QColor border, top, bottom;
};

// Four states stacked: normal, hover, down, disabled; 48 by 26 each, transparent around the caps.
constexpr int kButtonWidth = 48;
constexpr int kButtonHeight = 26;

QImage DrawButtons() {
    const ButtonLook looks[] = {
        {QColor(0x4A, 0x92, 0xD6), QColor(0xFF, 0xFF, 0xFF), QColor(0xD3, 0xE7, 0xFA)},
        {QColor(0x2F, 0x86, 0xD6), QColor(0xF4, 0xFA, 0xFF), QColor(0xBF, 0xDF, 0xFD)},
        {QColor(0x23, 0x67, 0xA8), QColor(0xA9, 0xD0, 0xF4), QColor(0xDD, 0xED, 0xFC)},
        {QColor(0xB4, 0xBF, 0xCA), QColor(0xF5, 0xF7, 0xF9), QColor(0xE3, 0xE7, 0xEB)},
    };
    QImage image(kButtonWidth, kButtonHeight * 4, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 4; ++i) {
        const qreal y = i * kButtonHeight;
        const QRectF rect(0.5, y + 0.5, kButtonWidth - 1, kButtonHeight - 1);
        QLinearGradient fill(0, y, 0, y + kButtonHeight);
        fill.setColorAt(0, looks[i].top);
        fill.setColorAt(1, looks[i].bottom);
        p.setPen(QPen(looks[i].border, 1));
        p.setBrush(fill);
        p.drawRoundedRect(rect, 4, 4);
    }
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: skinart <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    bool ok = DrawDialog().save(folder + "/dialog.png", "PNG");
    ok = DrawButtons().save(folder + "/button.png", "PNG") && ok;
    if (!ok) std::fprintf(stderr, "skinart: cannot write into %s\n", argv[1]);
    return ok ? 0 : 1;
}
