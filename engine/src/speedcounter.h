#pragma once
// CSpeedCounter: a download task's speed and downloaded-bytes counter (the upload side uses one
// for its speed too).  Every source of the task adds what it receives; the speed is measured in
// windows of up to 10 seconds and reported as the mean of the current and the previous window.
//
// The downloaded-bytes total counts only bytes written to the data file (and blocks restored at
// a task's start), in 64 bits.
//
// Threads: transfer and part threads add, the host's thread reads.  Every value is atomic or
// under the counter's lock.

#include "optex.h"

#include <atomic>
#include <cstdint>

namespace kestrel {

class CClientConfig;

class CSpeedCounter {
public:
    CSpeedCounter();

    void SetConfig(CClientConfig* config) { config_ = config; }
    // A task's start: a new window.
    void RestartWindow();
    // A task's stop: the window's bytes and the current speed are dropped.
    void Reset();
    // Bytes received; the hash, the sender's address and the offset are not used.
    void AddBytes(const uint8_t* fileHash, const void* source, uint64_t offset, uint32_t n);
    void AddTotal(uint64_t n) { total_.fetch_add(n, std::memory_order_relaxed); }
    // Bytes counted for data that were discarded (a part fetched again); never below 0.
    void TakeBackTotal(uint64_t n);
    uint64_t GetTotal() const { return total_.load(std::memory_order_relaxed); }
    void SetTotal(uint64_t n) { total_.store(n, std::memory_order_relaxed); }
    // Bytes per second.
    uint32_t GetSpeed();
    // The same at a given time in whole seconds of the monotonic clock (tests).
    uint32_t GetSpeedAt(int64_t nowSeconds);
    void RestartWindowAt(int64_t nowSeconds);
    static int64_t NowSeconds();

private:
    void Update(int64_t nowSeconds);

    std::atomic<int64_t> windowStart_{0};
    std::atomic<uint32_t> current_{0};
    std::atomic<uint32_t> previous_{0};
    uint64_t windowBytes_ = 0;  // guarded by lock_
    std::atomic<uint64_t> total_{0};
    std::atomic<CClientConfig*> config_{nullptr};
    Optex lock_{Optex::kDefaultSpinCount};
};

}  // namespace kestrel
