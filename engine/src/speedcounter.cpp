#include "speedcounter.h"

#include <algorithm>
#include <chrono>

namespace kestrel {

namespace {

constexpr int64_t kWindowMs = 10'000;
// No byte for this long: no speed.  Longer than the pauses between the bursts of a throttled
// line, so that such a line does not flicker to nothing.
constexpr int64_t kSilentMs = 10'000;
// A window that follows one with data keeps the speed measured until it has data of its own
// over this long.
constexpr int64_t kSettleMs = 1'000;

}  // namespace

CSpeedCounter::CSpeedCounter() {
    windowStart_ = NowMs();
}

int64_t CSpeedCounter::NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void CSpeedCounter::TakeBackTotal(uint64_t n) {
    OptexLock guard(lock_);
    total_ -= std::min(total_, n);
    shown_ -= std::min(shown_, n);
}

void CSpeedCounter::AddPending(uint64_t n) {
    OptexLock guard(lock_);
    pending_ += n;
}

void CSpeedCounter::DropPending(uint64_t n) {
    OptexLock guard(lock_);
    pending_ -= std::min(pending_, n);
}

void CSpeedCounter::AddTotal(uint64_t n) {
    OptexLock guard(lock_);
    total_ += n;
    pending_ -= std::min(pending_, n);
}

uint64_t CSpeedCounter::GetTotal() const {
    OptexLock guard(lock_);
    return total_;
}

void CSpeedCounter::SetTotal(uint64_t n) {
    OptexLock guard(lock_);
    total_ = n;
    pending_ = 0;
    shown_ = n;
}

uint64_t CSpeedCounter::Downloaded(uint64_t limit) {
    OptexLock guard(lock_);
    shown_ = std::max(shown_, std::min(total_ + pending_, limit));
    return shown_;
}

void CSpeedCounter::RestartWindow() {
    RestartWindowAt(NowMs());
}

void CSpeedCounter::RestartWindowAt(int64_t nowMs) {
    OptexLock guard(lock_);
    windowStart_ = nowMs;
    firstByte_ = -1;
    lastByte_ = -1;
    carried_ = false;
    windowBytes_ = 0;
    current_ = 0;
    previous_ = 0;
}

void CSpeedCounter::Reset() {
    OptexLock guard(lock_);
    firstByte_ = -1;
    lastByte_ = -1;
    carried_ = false;
    windowBytes_ = 0;
    current_ = 0;
    previous_ = 0;
}

void CSpeedCounter::AddBytes(const uint8_t*, const void*, uint64_t, uint32_t n) {
    AddBytesAt(n, NowMs());
}

void CSpeedCounter::AddBytesAt(uint32_t n, int64_t nowMs) {
    if (n == 0) return;
    OptexLock guard(lock_);
    if (firstByte_ < 0) firstByte_ = nowMs;
    lastByte_ = nowMs;
    windowBytes_ += n;
    pending_ += n;
}

uint32_t CSpeedCounter::GetSpeed() {
    return GetSpeedAt(NowMs());
}

uint32_t CSpeedCounter::GetSpeedAt(int64_t nowMs) {
    Update(nowMs);
    const uint64_t current = current_;
    if (current == 0) return 0;
    const uint64_t previous = previous_;
    return static_cast<uint32_t>(previous == 0 ? current : (current + previous) / 2);
}

void CSpeedCounter::Measure(int64_t nowMs) {
    if (windowBytes_ == 0) return;
    const int64_t span = nowMs - firstByte_;
    if (carried_ && span < kSettleMs) return;
    carried_ = false;
    const uint64_t speed = windowBytes_ * 1000 / static_cast<uint64_t>(std::max(span, kMinSpanMs));
    current_ = speed > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(speed);
}

void CSpeedCounter::Update(int64_t nowMs) {
    OptexLock guard(lock_);
    if (nowMs - windowStart_ > kWindowMs) {
        // A new window; the speed of the one that ends stands until the new one has data of
        // its own.  Data that go on flowing are counted from the window's start.
        Measure(nowMs);
        previous_ = current_.load();
        windowStart_ = nowMs;
        carried_ = current_ != 0;
        firstByte_ = carried_ ? nowMs : -1;
        windowBytes_ = 0;
    }
    if (lastByte_ < 0 || nowMs - lastByte_ > kSilentMs) {
        current_ = 0;
        return;
    }
    Measure(nowMs);
}

}  // namespace kestrel
