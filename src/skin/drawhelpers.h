#pragma once

#include "skinimage.h"

#include <QColor>
#include <QPalette>
#include <QRect>
#include <QRegion>
#include <QString>

#include <memory>

class QImage;
class QPainter;

// How a texture is repeated; the numbers are the ones the skin's drawing code passes.
enum WrapMode {
    WrapModeTile = 0,        // plain repeat
    WrapModeTileFlipX = 1,   // every second copy mirrored left-right (horizontal edges)
    WrapModeTileFlipY = 2,   // every second copy mirrored top-bottom (vertical edges)
    WrapModeTileFlipXY = 3,  // both (centres)
    WrapModeClamp = 4,       // the picture once, nothing around it
};

// Tiles the image over (x, y, width, height) with its top-left pixel at the rectangle's corner.
// A null image or an empty rectangle draws nothing.  Pixels with alpha blend over what is there.
void FillTexture(QPainter* graphics, const QImage& image, WrapMode wrap, int x, int y, int width,
                 int height);
void FillTexture(QPainter* graphics, const CSkinImage* image, WrapMode wrap, int x, int y,
                 int width, int height);

// Tiles a band as wide as (x, width): the image's left half at the left end, its right half at
// the right end and its middle column repeated between them, so that a frame's side edges land on
// the rectangle's sides whatever its width; then tiled down the height with wrap.
void FillAcross(QPainter* graphics, const CSkinImage* image, WrapMode wrap, int x, int y, int width,
                int height);

// The same with the tiling origin given apart from the rectangle.
void FillTextureRect(QPainter* graphics, int x, int y, int width, int height, const QImage& image,
                     WrapMode wrap, int originX, int originY);

// Decodes an image file (any format the image plug-ins read; every frame of an animated GIF with
// its delays).  Null when the file is missing, unreadable, not an image, or beyond the decoding
// limits below.  The caller owns the result.
std::unique_ptr<CSkinImage> LoadBitmapFromFile(const QString& path);

// Decoding limits: a skin or advertisement picture never comes near them, a hostile file does.
inline constexpr qint64 kMaxImageFileBytes = 64 * 1024 * 1024;
inline constexpr int kMaxImageSide = 16384;
inline constexpr qint64 kMaxImageBytes = 256 * 1024 * 1024;  // all frames, decoded
inline constexpr int kMaxImageFrames = 1000;

// Text drawing with the DrawText flags the skin's controls store.
enum DrawTextFlag : unsigned {
    DT_TOP = 0x0,
    DT_LEFT = 0x0,
    DT_CENTER = 0x1,
    DT_RIGHT = 0x2,
    DT_VCENTER = 0x4,
    DT_BOTTOM = 0x8,
    DT_WORDBREAK = 0x10,
    DT_SINGLELINE = 0x20,
    DT_NOPREFIX = 0x800,
    DT_END_ELLIPSIS = 0x8000,
};

// Draws text in rect with the painter's font and pen: horizontal alignment, vertical alignment
// (single-line text only, as DrawText does), word breaks, an ellipsis at the end of text that does
// not fit on its line, and "&" marking a mnemonic unless DT_NOPREFIX is set.
void DrawTextFormat(QPainter* painter, const QRect& rect, const QString& text, unsigned format);

// Draws a control's caption with the painter's font: in `color` while the control is enabled,
// engraved when it is not (a light copy, then the dark one a pixel up and left of it).
void DrawControlCaption(QPainter* painter, const QRect& rect, const QString& text, unsigned format,
                        const QColor& color, bool enabled, const QPalette& palette);

// The picture of a band drawn from three images (the status strip, a task strip): white, the left
// image at the top left at its own size, the middle one tiled (every second copy mirrored) from
// there to the right image at its own height, the right image at the right edge.  Drawn into cache
// (rebuilt at size) or, without one, to target.  False when cache cannot be made or there is
// nowhere to draw.
bool DrawBandPicture(QPainter* target, QImage* cache, const QSize& size, const CSkinImage& left,
                     const CSkinImage& middle, const CSkinImage& right);

// A window region: the rectangle with corners rounded by ellipses of 2 * radius.
QRegion RoundedRectRegion(const QRectF& rect, qreal radius);
