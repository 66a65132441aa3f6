#pragma once

#include <QImage>

#include <cstdint>
#include <memory>
#include <vector>

// A named skin picture: one or more frames (an animated GIF keeps all of them) with the frame
// delays the file declared.  Once built an image never changes, so one instance is shared by the
// skin manager and every control that draws it; a control keeps its own animation position and
// never selects a frame inside the shared image.
class CSkinImage {
public:
    // frames: at least one non-null frame; every frame is converted to premultiplied ARGB.
    // delays: per frame, in hundredths of a second, as the file stored them; empty when the file
    // carries no delay data.  A delay list of another length than the frames is padded with 0 or
    // cut.
    explicit CSkinImage(std::vector<QImage> frames, std::vector<int> delays = {});

    int Width() const { return m_frames.front().width(); }
    int Height() const { return m_frames.front().height(); }
    int FrameCount() const { return static_cast<int>(m_frames.size()); }
    // The frame at index; out-of-range indices give frame 0.
    const QImage& Frame(int index = 0) const;

    bool HasFrameDelays() const { return !m_delays.empty(); }
    const std::vector<int>& FrameDelays() const { return m_delays; }

    // A copy of the rectangle (frame 0 only), or null when the rectangle is empty or does not lie
    // within the image.
    std::unique_ptr<CSkinImage> Clone(int64_t left, int64_t top, int64_t width,
                                      int64_t height) const;

    // The rotations and flips numbered like the usual RotateFlipType (0 none, 1 90° clockwise,
    // 2 180°, 3 270°, 4 mirror left-right, 5 90° then mirror, 6 180° then mirror, 7 270° then
    // mirror).  Other values leave the image as it is.
    std::unique_ptr<CSkinImage> RotateFlip(int type) const;

private:
    std::vector<QImage> m_frames;
    std::vector<int> m_delays;
};

using SkinImagePtr = std::shared_ptr<const CSkinImage>;
