#include "speedcounter.h"

#include <chrono>

namespace kestrel {

CSpeedCounter::CSpeedCounter() {
    windowStart_ = NowSeconds();
}

int64_t CSpeedCounter::NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void CSpeedCounter::TakeBackTotal(uint64_t n) {
    uint64_t total = total_.load(std::memory_order_relaxed);
    while (!total_.compare_exchange_weak(total, total > n ? total - n : 0,
                                         std::memory_order_relaxed)) {
    }
}

void CSpeedCounter::RestartWindow() {
    RestartWindowAt(NowSeconds());
}

void CSpeedCounter::RestartWindowAt(int64_t nowSeconds) {
    OptexLock guard(lock_);
    windowStart_ = nowSeconds;
    windowBytes_ = 0;
}

void CSpeedCounter::Reset() {
    OptexLock guard(lock_);
    windowBytes_ = 0;
    current_ = 0;
}

void CSpeedCounter::AddBytes(const uint8_t*, const void*, uint64_t, uint32_t n) {
    OptexLock guard(lock_);
    windowBytes_ += n;
}

uint32_t CSpeedCounter::GetSpeed() {
    return GetSpeedAt(NowSeconds());
}

uint32_t CSpeedCounter::GetSpeedAt(int64_t nowSeconds) {
    Update(nowSeconds);
    const uint64_t current = current_;
    if (current == 0) return 0;
    return static_cast<uint32_t>((current + previous_) / 2);
}

void CSpeedCounter::Update(int64_t nowSeconds) {
    OptexLock guard(lock_);
    const int64_t elapsed = nowSeconds - windowStart_;
    if (elapsed > 10) {
        windowBytes_ = 0;
        previous_ = current_.load();
        windowStart_ = nowSeconds;
    } else if (elapsed <= 3) {
        current_ = previous_.load();
    } else {
        const uint64_t speed = windowBytes_ / static_cast<uint64_t>(elapsed);
        current_ = speed > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(speed);
    }
}

}  // namespace kestrel
