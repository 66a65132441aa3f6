/*
 * Measures download speed by summing the recent samples of a ring. Add overwrites the oldest
 * sample once the ring is full, and Rate walks back from the newest.
 */
#include "speedmeter.h"

#include <chrono>

namespace updater {

SpeedMeter::SpeedMeter(Clock clock) : clock_(std::move(clock)) {
    if (!clock_) {
        clock_ = [] {
            return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now().time_since_epoch())
                                             .count());
        };
    }
}

void SpeedMeter::Reset() {
    std::lock_guard lock(mutex_);
    newest_ = -1;
    count_ = 0;
}

void SpeedMeter::Add(int64_t bytes) {
    if (bytes <= 0) return;
    uint32_t now = clock_();
    std::lock_guard lock(mutex_);
    // Goes from -1 to 0 on the first sample and from 299 back to 0.
    newest_ = (newest_ + 1) % kSamples;
    ring_[newest_] = {static_cast<uint32_t>(bytes), now};
    if (count_ < kSamples) ++count_;
}

uint32_t SpeedMeter::Rate() const {
    uint32_t now = clock_();
    std::lock_guard lock(mutex_);
    uint32_t sum = 0;
    // Walk back from the newest sample; each sample is counted once even when the ring is full.
    for (int i = 0, index = newest_; i < count_; ++i, index = (index + kSamples - 1) % kSamples) {
        // Unsigned subtraction survives a clock wrap: now 5 and tick 4294967290 give an age of 11.
        // Samples further back are older still, so the walk can end here.
        if (now - ring_[index].tick >= kWindowMs) break;
        sum += ring_[index].bytes;
    }
    return sum;
}

}  // namespace updater
