/*
 * Picks the frame of an animated image from the time elapsed since its start, not from the number
 * of timer ticks, so late ticks don't slow the animation. SetImage builds the table of frame ends
 * and starts the timer; OnTimer looks up the frame and repaints the owner when it changes.
 */
#include "skinanimation.h"

#include <QEvent>
#include <QWidget>

#include <chrono>

namespace {

uint32_t SteadyMilliseconds() {
    using namespace std::chrono;
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

constexpr int kFirstInterval = 50;  // after a new image
constexpr int kShowInterval = 100;  // after the owner is shown again

}  // namespace

CSkinAnimation::CSkinAnimation(QWidget* owner)
    : QObject(owner), m_owner(owner), m_clock(SteadyMilliseconds) {
    connect(&m_timer, &QTimer::timeout, this, &CSkinAnimation::OnTimer);
    owner->installEventFilter(this);
}

const QImage* CSkinAnimation::Frame() const {
    return m_image ? &m_image->Frame(m_frame) : nullptr;
}

void CSkinAnimation::Stop() {
    m_timer.stop();
}

void CSkinAnimation::Restart(int intervalMs) {
    m_frame = 0;
    m_start = m_clock();
    m_started = true;
    m_timer.start(intervalMs);
}

void CSkinAnimation::SetImage(SkinImagePtr image) {
    if (image == m_image) return;
    m_image = std::move(image);
    m_delays.clear();
    m_started = false;
    m_frame = 0;
    if (!m_image || m_image->FrameCount() <= 1 || !m_image->HasFrameDelays()) {
        Stop();
        return;
    }
    uint32_t sum = 0;
    for (int delay : m_image->FrameDelays()) {
        // Delays of 0, 5 and 10 become the frame ends 100, 150 and 250 ms.
        sum += delay > 0 ? static_cast<uint32_t>(delay) * 10u : 100u;
        m_delays.push_back(sum);
    }
    Restart(kFirstInterval);
}

void CSkinAnimation::OnTimer() {
    if (m_delays.empty()) return;
    int frame = 0;
    if (m_started) {
        // Unsigned subtraction stays right when the clock wraps once. With ends 100, 150 and 250,
        // 370 ms after the start gives 120, and the first end above it belongs to frame 1.
        const uint32_t elapsed = (m_clock() - m_start) % m_delays.back();
        for (size_t i = 0; i < m_delays.size(); ++i) {
            if (m_delays[i] > elapsed) {
                frame = static_cast<int>(i);
                break;
            }
        }
        if (frame == m_frame) return;
    } else {
        m_start = m_clock();
        m_started = true;
    }
    m_frame = frame;
    m_owner->update();
}

// Only observes show and hide; the event still goes on to the owner.
bool CSkinAnimation::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_owner && !m_delays.empty()) {
        if (event->type() == QEvent::Show) {
            Restart(kShowInterval);
            m_owner->update();
        } else if (event->type() == QEvent::Hide) {
            Stop();
        }
    }
    return QObject::eventFilter(watched, event);
}
