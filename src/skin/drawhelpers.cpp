/*
 * Painting and image loading for the skin. The texture fills all end in FillTextureRect, which
 * repeats an image from a chosen origin or draws it once; FillAcross first builds a band of the
 * full width and DrawBandPicture fills its middle part this way. LoadBitmapFromFile decodes a file
 * into frames within fixed limits and adds GIF delays parsed from the same bytes. The text helpers
 * translate DT_ flags to Qt's, and RoundedRectRegion makes a region from a rounded outline.
 */
#include "drawhelpers.h"

#include <QBuffer>
#include <QFile>
#include <QFontMetrics>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

// One period of the repeated pattern: the image, followed by its mirror images as the mode asks.
QImage TileFor(const QImage& image, WrapMode wrap) {
    // A brush can only repeat its image unchanged, so mirroring has to be part of the tile: an 8
    // pixel wide image flipped in X becomes a 16 pixel wide period.
    const bool flipX = wrap == WrapModeTileFlipX || wrap == WrapModeTileFlipXY;
    const bool flipY = wrap == WrapModeTileFlipY || wrap == WrapModeTileFlipXY;
    if (!flipX && !flipY) return image;
    const int w = image.width();
    const int h = image.height();
    QImage tile(flipX ? 2 * w : w, flipY ? 2 * h : h, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    QPainter p(&tile);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, image);
    if (flipX) p.drawImage(w, 0, image.mirrored(true, false));
    if (flipY) p.drawImage(0, h, image.mirrored(false, true));
    if (flipX && flipY) p.drawImage(w, h, image.mirrored(true, true));
    return tile;
}

}  // namespace

void FillTextureRect(QPainter* graphics, int x, int y, int width, int height, const QImage& image,
                     WrapMode wrap, int originX, int originY) {
    if (graphics == nullptr || image.isNull() || width <= 0 || height <= 0) return;
    const QRect target(x, y, width, height);
    if (wrap == WrapModeClamp) {
        graphics->save();
        // Intersecting keeps a clip the caller has already set; the image is drawn once at the
        // origin and the rest of the target stays untouched.
        graphics->setClipRect(target, Qt::IntersectClip);
        graphics->drawImage(originX, originY, image);
        graphics->restore();
        return;
    }
    QBrush brush(TileFor(image, wrap));
    // The pattern is anchored at the origin, not at the target's corner: with originX 10, column
    // 12 shows the image's column 2 wherever the target begins. Fills that share an origin
    // therefore join without a seam.
    brush.setTransform(QTransform::fromTranslate(originX, originY));
    graphics->fillRect(target, brush);
}

void FillTexture(QPainter* graphics, const QImage& image, WrapMode wrap, int x, int y, int width,
                 int height) {
    FillTextureRect(graphics, x, y, width, height, image, wrap, x, y);
}

void FillTexture(QPainter* graphics, const CSkinImage* image, WrapMode wrap, int x, int y,
                 int width, int height) {
    if (image != nullptr) FillTexture(graphics, image->Frame(0), wrap, x, y, width, height);
}

void FillAcross(QPainter* graphics, const CSkinImage* image, WrapMode wrap, int x, int y, int width,
                int height) {
    if (image == nullptr || width <= 0 || height <= 0) return;
    const QImage& source = image->Frame(0);
    if (source.isNull()) return;
    // The halves keep their size while they fit. A source 9 wide drawn 20 wide gives left 4, right
    // 5 and 11 columns stretched from source column 4; drawn 6 wide, it gives 3 and 3 with no
    // middle.
    const int left = std::min(source.width() / 2, width / 2);
    const int right = std::min(source.width() - source.width() / 2, width - left);
    QImage band(width, source.height(), QImage::Format_ARGB32_Premultiplied);
    band.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the band is used as a texture.
        QPainter p(&band);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(QPoint(0, 0), source, QRect(0, 0, left, source.height()));
        p.drawImage(QPoint(width - right, 0), source,
                    QRect(source.width() - right, 0, right, source.height()));
        if (width - left - right > 0)
            p.drawImage(QRect(left, 0, width - left - right, source.height()), source,
                        QRect(source.width() / 2, 0, 1, source.height()));
    }
    // The band is exactly as wide as the target, so the wrap mode shows only downwards, where the
    // band is source.height() high.
    FillTexture(graphics, band, wrap, x, y, width, height);
}

namespace {

// Per-frame delays (hundredths of a second) of a GIF, read from its graphic control extensions.
// nullopt when the data is not a GIF or carries no graphic control extension at all.
std::optional<std::vector<int>> GifFrameDelays(const QByteArray& data) {
    const auto* p = reinterpret_cast<const uint8_t*>(data.constData());
    const size_t size = static_cast<size_t>(data.size());
    if (size < 13 || (data.left(6) != "GIF87a" && data.left(6) != "GIF89a")) return std::nullopt;
    size_t pos = 13;
    // The global colour table has 3 bytes for each of 2 to 256 entries; low bits of 7 mean 768
    // bytes to skip.
    if (p[10] & 0x80) pos += 3u * (2u << (p[10] & 7));
    // Skips a chain of data sub-blocks; false when the data ends first.
    auto skipSubBlocks = [&]() {
        while (pos < size) {
            const uint8_t len = p[pos++];
            if (len == 0) return true;
            // This may step past the end of the data; the loop condition then stops the walk and
            // the result is false.
            pos += len;
        }
        return false;
    };
    std::vector<int> delays;
    bool sawControl = false;
    int pending = 0;
    while (pos < size && delays.size() < static_cast<size_t>(kMaxImageFrames)) {
        const uint8_t block = p[pos++];
        if (block == 0x3B) break;
        if (block == 0x21) {
            if (pos >= size) break;
            const uint8_t label = p[pos++];
            if (label == 0xF9 && pos + 5 <= size && p[pos] >= 4) {
                sawControl = true;
                // The delay is stored low byte first: 0x0A 0x00 is 10 hundredths. pos stays on the
                // block's size byte, from which skipSubBlocks then walks.
                pending = p[pos + 2] | (p[pos + 3] << 8);
            }
            if (!skipSubBlocks()) break;
        } else if (block == 0x2C) {
            if (pos + 9 > size) break;
            const uint8_t flags = p[pos + 8];
            pos += 9;
            if (flags & 0x80) pos += 3u * (2u << (flags & 7));
            pos += 1;  // LZW minimum code size
            // Recorded before the image data is skipped, so an image cut short still has its
            // entry. The reset below gives 0 to an image without a control block of its own.
            delays.push_back(pending);
            pending = 0;
            if (pos > size || !skipSubBlocks()) break;
        } else {
            break;  // not a GIF block: the rest cannot be trusted
        }
    }
    if (!sawControl) return std::nullopt;
    return delays;
}

}  // namespace

std::unique_ptr<CSkinImage> LoadBitmapFromFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    if (file.size() <= 0 || file.size() > kMaxImageFileBytes) return nullptr;
    QByteArray data = file.readAll();
    file.close();
    if (data.isEmpty()) return nullptr;

    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    // Checked before decoding, so an oversized picture costs no pixel memory. The size is invalid
    // when the reader can't tell it, hence the second check on each decoded frame.
    const QSize declared = reader.size();
    if (declared.isValid() &&
        (declared.width() > kMaxImageSide || declared.height() > kMaxImageSide))
        return nullptr;

    std::vector<QImage> frames;
    qint64 decodedBytes = 0;
    while (static_cast<int>(frames.size()) < kMaxImageFrames) {
        QImage frame;
        // A read that fails ends the loop but keeps the frames decoded so far, whereas exceeding a
        // size limit rejects the whole file.
        if (!reader.read(&frame) || frame.isNull()) break;
        if (frame.width() > kMaxImageSide || frame.height() > kMaxImageSide) return nullptr;
        // Counts 4 bytes a pixel over all frames together; the cast comes first so that the
        // product is computed in 64 bits.
        decodedBytes += static_cast<qint64>(frame.width()) * frame.height() * 4;
        if (decodedBytes > kMaxImageBytes) return nullptr;
        frames.push_back(std::move(frame));
        if (!reader.supportsAnimation() && reader.imageCount() <= 1) break;
        if (!reader.canRead()) break;
    }
    if (frames.empty()) return nullptr;

    std::vector<int> delays;
    if (frames.size() > 1) {
        if (auto gif = GifFrameDelays(data)) delays = std::move(*gif);
    }
    return std::make_unique<CSkinImage>(std::move(frames), std::move(delays));
}

void DrawTextFormat(QPainter* painter, const QRect& rect, const QString& text, unsigned format) {
    if (painter == nullptr || text.isEmpty()) return;
    int flags = 0;
    // DT_CENTER wins over DT_RIGHT, and left is the default.
    if (format & DT_CENTER)
        flags |= Qt::AlignHCenter;
    else if (format & DT_RIGHT)
        flags |= Qt::AlignRight;
    else
        flags |= Qt::AlignLeft;

    QString shown = text;
    if (format & DT_SINGLELINE) {
        // Vertical alignment and the ellipsis apply to single lines only; other text starts at the
        // top.
        if (format & DT_BOTTOM)
            flags |= Qt::AlignBottom;
        else if (format & DT_VCENTER)
            flags |= Qt::AlignVCenter;
        else
            flags |= Qt::AlignTop;
        shown.replace(QLatin1Char('\r'), QLatin1Char(' '))
            .replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (format & DT_END_ELLIPSIS)
            shown = painter->fontMetrics().elidedText(shown, Qt::ElideRight, rect.width());
    } else {
        flags |= Qt::AlignTop;
        // A line break is "\r\n" as well as "\n"; a lone '\r' would show as a mark.
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
            .replace(QLatin1Char('\r'), QLatin1Char('\n'));
        if (format & DT_WORDBREAK) flags |= Qt::TextWordWrap;
    }
    flags |= (format & DT_NOPREFIX) ? 0 : Qt::TextShowMnemonic;
    painter->drawText(rect, flags, shown);
}

void DrawControlCaption(QPainter* painter, const QRect& rect, const QString& text, unsigned format,
                        const QColor& color, bool enabled, const QPalette& palette) {
    if (enabled) {
        painter->setPen(color);
        DrawTextFormat(painter, rect, text, format);
        return;
    }
    // The light copy goes first, so the dark one, a pixel up and left, lies over it and the
    // caption looks engraved.
    painter->setPen(palette.color(QPalette::Light));
    DrawTextFormat(painter, rect, text, format);
    painter->setPen(palette.color(QPalette::Dark));
    DrawTextFormat(painter, rect.translated(-1, -1), text, format);
}

bool DrawBandPicture(QPainter* target, QImage* cache, const QSize& size, const CSkinImage& left,
                     const CSkinImage& middle, const CSkinImage& right) {
    // Declared outside the branch so that it stays active until the function returns. With a
    // cache, everything is drawn there and target is not used, so it may be null.
    QPainter cachePainter;
    QPainter* dc = target;
    if (cache != nullptr) {
        *cache = QImage(size, QImage::Format_ARGB32_Premultiplied);
        if (cache->isNull()) return false;
        cachePainter.begin(cache);
        dc = &cachePainter;
    }
    if (dc == nullptr) return false;
    const int w = size.width();
    dc->fillRect(QRect(QPoint(0, 0), size), Qt::white);
    dc->drawImage(0, 0, left.Frame());
    // For a width of 100 with ends of 10 and 15, the middle fills 75 from x 10. When the ends
    // leave no room the fill draws nothing, and the right piece, drawn last, covers the left.
    FillTexture(dc, &middle, WrapModeTileFlipX, left.Width(), 0, w - left.Width() - right.Width(),
                middle.Height());
    dc->drawImage(w - right.Width(), 0, right.Frame());
    return true;
}

QRegion RoundedRectRegion(const QRectF& rect, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    // toPolygon rounds the outline to whole pixels, so the region's corners are stepped, not
    // smoothed.
    return QRegion(path.toFillPolygon().toPolygon());
}
