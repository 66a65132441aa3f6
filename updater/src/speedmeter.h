#pragma once
// The download speed: bytes received during the last 1000 ms, from a ring of the latest 300
// receive samples.  Add runs on the downloading thread, Rate also on the record thread; one
// lock guards the ring.

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>

namespace updater {

class SpeedMeter {
public:
    using Clock = std::function<uint32_t()>;  // milliseconds, wrapping like a tick count

    explicit SpeedMeter(Clock clock = {});

    void Reset();
    // Counts of 0 or less are ignored.
    void Add(int64_t bytes);
    // Bytes added during the last 1000 ms; 0 when empty.
    uint32_t Rate() const;

private:
    struct Sample {
        uint32_t bytes = 0;
        uint32_t tick = 0;
    };
    static constexpr int kSamples = 300;
    static constexpr uint32_t kWindowMs = 1000;

    Clock clock_;
    mutable std::mutex mutex_;  // guards ring_, newest_ and count_
    std::array<Sample, kSamples> ring_{};
    int newest_ = -1;
    int count_ = 0;
};

}  // namespace updater
