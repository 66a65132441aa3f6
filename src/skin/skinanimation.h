#pragma once

#include "skinimage.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <vector>

class QImage;
class QWidget;

// The animation state of one control: which image it shows, the frame it is on, when the
// animation started.  The shared image is never changed; the control draws Frame().
//
// Timing follows the delays stored in the image (hundredths of a second; a delay of 0 counts as
// 100 ms).  The owner is repainted whenever the frame changes; the animation pauses while the
// owner is hidden and restarts at frame 0 when it is shown again.  GUI thread only.
class CSkinAnimation : public QObject {
public:
    // Milliseconds of a monotonic clock; wraps like a 32-bit tick count.
    using Clock = std::function<uint32_t()>;

    explicit CSkinAnimation(QWidget* owner);

    // Replaces the clock (tests drive the animation with their own).
    void SetClock(Clock clock) { m_clock = std::move(clock); }

    // Makes image the current image.  A different image drops the previous animation and, when
    // the new one has several frames and delay data, starts its own at frame 0.
    void SetImage(SkinImagePtr image);

    const SkinImagePtr& Image() const { return m_image; }
    // The frame to draw now; null when there is no image.
    const QImage* Frame() const;
    int CurrentFrame() const { return m_frame; }
    bool IsAnimated() const { return !m_delays.empty(); }
    // Cumulative frame ends in milliseconds: entry i is the sum of the delays of frames 0..i.
    const std::vector<uint32_t>& CumulativeDelays() const { return m_delays; }
    bool TimerActive() const { return m_timer.isActive(); }
    int TimerInterval() const { return m_timer.interval(); }

    // One timer tick: moves to the frame that the elapsed time falls in.
    void OnTimer();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Stop();
    void Restart(int intervalMs);

    QWidget* m_owner;
    Clock m_clock;
    QTimer m_timer;
    SkinImagePtr m_image;
    std::vector<uint32_t> m_delays;
    bool m_started = false;
    uint32_t m_start = 0;
    int m_frame = 0;
};
