/*
 * Paints a frame from up to eight images around a filled inside, and cuts a window shape out of a
 * finished picture. ReadKeys fills the piece pointers from an opened face and Draw turns them into
 * pixels: corners first, then the edges between them, then the inside. CornerMaskRegion needs no
 * border object; it scans the picture it is given, so that picture must be drawn first.
 */
#include "skinborder.h"

#include "drawhelpers.h"
#include "platform/markup.h"
#include "skinface.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <string_view>

namespace {

int W(const SkinImagePtr& image) {
    return image ? image->Width() : 0;
}
int H(const SkinImagePtr& image) {
    return image ? image->Height() : 0;
}

void DrawAt(QPainter& painter, const SkinImagePtr& image, int x, int y) {
    if (image) painter.drawImage(x, y, image->Frame(0));
}

constexpr int kCornerSize = 10;

}  // namespace

void SkinBorder::ReadKeys(platform::CMarkup& xml) {
    const std::pair<std::string_view, SkinImagePtr SkinBorder::*> keys[] = {
        {"LeftTopImage", &SkinBorder::leftTop},   {"TopImage", &SkinBorder::top},
        {"RightTopImage", &SkinBorder::rightTop}, {"LeftImage", &SkinBorder::left},
        {"RightImage", &SkinBorder::right},       {"LeftBottomImage", &SkinBorder::leftBottom},
        {"BottomImage", &SkinBorder::bottom},     {"RightBottomImage", &SkinBorder::rightBottom},
    };
    for (const auto& [key, member] : keys) {
        if (xml.FindElem(key)) this->*member = FaceImage(xml.GetData());
    }
}

void SkinBorder::Draw(QPainter& painter, int width, int height, const CSkinImage* centre) const {
    DrawAt(painter, leftTop, 0, 0);
    DrawAt(painter, rightTop, width - W(rightTop), 0);
    DrawAt(painter, leftBottom, 0, height - H(leftBottom));
    DrawAt(painter, rightBottom, width - W(rightBottom), height - H(rightBottom));

    // Each edge spans the gap its two corners leave. With width 200 and corners 12 and 8 wide, the
    // top edge starts at x 12 and is 180 long.
    FillTexture(&painter, top.get(), WrapModeTileFlipX, W(leftTop), 0,
                width - W(leftTop) - W(rightTop), H(top));
    FillTexture(&painter, left.get(), WrapModeTileFlipY, 0, H(leftTop), W(left),
                height - H(leftTop) - H(leftBottom));
    FillTexture(&painter, right.get(), WrapModeTileFlipY, width - W(right), H(rightTop), W(right),
                height - H(rightTop) - H(rightBottom));
    FillTexture(&painter, bottom.get(), WrapModeTileFlipX, W(leftBottom), height - H(bottom),
                width - W(leftBottom) - W(rightBottom), H(bottom));

    // The inside is bounded by the edge pieces, not the corners, and is painted last, so it lies
    // over any part of a corner that reaches past the edges.
    const QRect inside(W(left), H(top), width - W(left) - W(right), height - H(top) - H(bottom));
    if (centre != nullptr)
        FillTexture(&painter, centre, WrapModeTileFlipXY, inside.x(), inside.y(), inside.width(),
                    inside.height());
    else if (inside.width() > 0 && inside.height() > 0)
        painter.fillRect(inside, Qt::white);
}

QRegion CornerMaskRegion(const QImage& picture, QRgb key) {
    const int width = picture.width();
    const int height = picture.height();
    QRegion region(0, 0, width, height);
    if (picture.isNull()) return region;
    key &= 0xFFFFFF;
    // The four squares, clipped to the picture; on a small picture they overlap, which only
    // means some pixels are looked at twice.
    const int xs[2] = {0, width - kCornerSize};
    // On a picture 6 pixels high the second square starts at -4; the max and min below clip it to
    // rows 0 to 5.
    const int ys[2] = {0, height - kCornerSize};
    QRegion cut;
    for (int sy : ys) {
        for (int sx : xs) {
            const int x0 = std::max(sx, 0), x1 = std::min(sx + kCornerSize, width);
            const int y0 = std::max(sy, 0), y1 = std::min(sy + kCornerSize, height);
            for (int y = y0; y < y1; ++y) {
                int run = -1;  // start of the current run of key pixels
                // x runs one step past the square, where isKey is false without reading a pixel,
                // so a run touching the right end is closed too. With x1 = 10 and key pixels 7 to
                // 9, run is 7 and x = 10 adds a rectangle 3 wide.
                for (int x = x0; x <= x1; ++x) {
                    const bool isKey = x < x1 && (picture.pixel(x, y) & 0xFFFFFF) == key;
                    if (isKey && run < 0) run = x;
                    if (!isKey && run >= 0) {
                        cut += QRect(run, y, x - run, 1);
                        run = -1;
                    }
                }
            }
        }
    }
    return region.subtracted(cut);
}
