/*
 * Holds the decoded frames of a picture in one pixel format and derives new pictures from them by
 * cropping, turning or mirroring. The constructor sets up what the other methods rely on: a first
 * frame that exists, with null later frames replaced by it. Clone and RotateFlip leave the source
 * untouched and build their results through that constructor.
 */
#include "skinimage.h"

#include <QTransform>

#include <stdexcept>

CSkinImage::CSkinImage(std::vector<QImage> frames, std::vector<int> delays)
    : m_frames(std::move(frames)), m_delays(std::move(delays)) {
    if (m_frames.empty() || m_frames.front().isNull())
        throw std::invalid_argument("CSkinImage needs a frame");
    for (QImage& frame : m_frames) {
        if (frame.isNull()) frame = m_frames.front();
        if (frame.format() != QImage::Format_ARGB32_Premultiplied)
            frame = frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    // An empty list must stay empty, because HasFrameDelays reads it as no delay data; {5} for
    // three frames becomes {5, 0, 0}.
    if (!m_delays.empty()) m_delays.resize(m_frames.size(), 0);
}

const QImage& CSkinImage::Frame(int index) const {
    if (index < 0 || index >= FrameCount()) return m_frames.front();
    return m_frames[static_cast<size_t>(index)];
}

// The far edges are checked too: in a picture 100 wide, left 90 with width 20 ends at 110 and
// gives null.
std::unique_ptr<CSkinImage> CSkinImage::Clone(int64_t left, int64_t top, int64_t width,
                                              int64_t height) const {
    // 64-bit sums: a face may give any 32-bit number for each side.
    if (left < 0 || top < 0 || width <= 0 || height <= 0 || left + width > Width() ||
        top + height > Height())
        return nullptr;
    QImage part = m_frames.front().copy(static_cast<int>(left), static_cast<int>(top),
                                        static_cast<int>(width), static_cast<int>(height));
    if (part.isNull()) return nullptr;
    return std::make_unique<CSkinImage>(std::vector<QImage>{std::move(part)});
}

std::unique_ptr<CSkinImage> CSkinImage::RotateFlip(int type) const {
    std::vector<QImage> frames;
    frames.reserve(m_frames.size());
    for (const QImage& frame : m_frames) {
        QImage out = frame;
        if (type >= 1 && type <= 7) {
            // The low two bits count the clockwise quarter turns: type 6 gives 6 & 3 = 2, a half
            // turn, and is then mirrored.
            const int quarterTurns = type & 3;
            if (quarterTurns != 0) out = out.transformed(QTransform().rotate(90.0 * quarterTurns));
            if (type >= 4) out = out.mirrored(true, false);
        }
        if (out.isNull()) return nullptr;  // out of memory
        frames.push_back(std::move(out));
    }
    return std::make_unique<CSkinImage>(std::move(frames), m_delays);
}
