#include "speedcounter.h"

#include <algorithm>
#include <chrono>

namespace kestrel {

namespace {

// Bytes that arrive this close together are one arrival, which keeps the list short on a fast
// line.
constexpr int64_t kSlotMs = 50;
// The interval a speed is taken over reaches back at least this far from the last arrival...
constexpr int64_t kShortestMs = 1'000;
// ...and over this many of the longest pauses between arrivals...
constexpr int64_t kPausesPerInterval = 3;
// ...but no further than this.  No byte for this long: no speed.  Longer than the pauses between
// the bursts of a throttled line, so that such a line does not flicker to nothing.
constexpr int64_t kLongestMs = 10'000;

uint32_t BytesPerSecond(uint64_t bytes, int64_t spanMs) {
    const uint64_t speed = bytes * 1000 / static_cast<uint64_t>(spanMs);
    return speed > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(speed);
}

}  // namespace

CSpeedCounter::CSpeedCounter() = default;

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

void CSpeedCounter::RestartWindowAt(int64_t) {
    Reset();
}

void CSpeedCounter::Reset() {
    OptexLock guard(lock_);
    arrivals_.clear();
}

void CSpeedCounter::AddBytes(const uint8_t*, const void*, uint64_t, uint32_t n) {
    AddBytesAt(n, NowMs());
}

void CSpeedCounter::AddBytesAt(uint32_t n, int64_t nowMs) {
    if (n == 0) return;
    OptexLock guard(lock_);
    pending_ += n;
    // Threads read the clock before they take the lock, so a time may come slightly out of
    // order; it joins the last arrival then.
    if (!arrivals_.empty() && nowMs - arrivals_.back().at < kSlotMs) {
        arrivals_.back().bytes += n;
        return;
    }
    arrivals_.push_back({nowMs, n});
    Forget(nowMs);
}

void CSpeedCounter::Forget(int64_t nowMs) {
    while (!arrivals_.empty() && nowMs - arrivals_.front().at > kLongestMs) arrivals_.pop_front();
}

uint32_t CSpeedCounter::GetSpeed() {
    return GetSpeedAt(NowMs());
}

uint32_t CSpeedCounter::GetSpeedAt(int64_t nowMs) {
    OptexLock guard(lock_);
    Forget(nowMs);
    if (arrivals_.empty()) return 0;
    const int64_t last = arrivals_.back().at;

    int64_t longestPause = 0;
    for (size_t i = 1; i < arrivals_.size(); ++i)
        longestPause = std::max(longestPause, arrivals_[i].at - arrivals_[i - 1].at);
    const int64_t interval = std::clamp(kPausesPerInterval * longestPause, kShortestMs, kLongestMs);

    size_t first = 0;
    while (last - arrivals_[first].at >= interval) ++first;
    uint64_t after = 0;  // what came after the interval's first arrival
    for (size_t i = first + 1; i < arrivals_.size(); ++i) after += arrivals_[i].bytes;

    // Data later than the longest pause seen: the time without them counts too.
    const int64_t end = std::max(last, nowMs - longestPause);
    const int64_t span = end - arrivals_[first].at;
    if (after == 0 || span < kMinSpanMs) {
        // A run's first data: all of them, over the time since they began to come.
        return BytesPerSecond(arrivals_[first].bytes + after,
                              std::max(nowMs - arrivals_[first].at, kMinSpanMs));
    }
    return BytesPerSecond(after, span);
}

}  // namespace kestrel
