#pragma once
// CSpeedCounter: a download task's speed and downloaded-bytes counter.  Every source of the task
// adds what it receives; the speed is measured in windows of up to 10 seconds and reported as
// the mean of the current and the previous window (the current alone in a run's first window).
//
// A window's speed is its bytes over the time since its first byte arrived, so a transfer shows
// its speed from its first data on and at the rate the link gives, rather than a few seconds
// late and ramping up from a fraction of it.  A run starts with no speed of its own: what an
// earlier run measured is not carried over.
//
// The downloaded-bytes total counts bytes written to the data file (and blocks restored at a
// task's start), in 64 bits.  Bytes received and not yet written (a block still arriving, the
// held start of a block) are counted apart; the downloaded figure a host sees is both together,
// and it never goes back except for data found wrong.
//
// Times are milliseconds of the monotonic clock.  Threads: transfer and part threads add, the
// host's thread reads.  Every value is atomic or under the counter's lock.

#include "optex.h"

#include <atomic>
#include <cstdint>

namespace kestrel {

class CClientConfig;

class CSpeedCounter {
public:
    // A window's speed is taken over at least this long, so that its first bytes do not read
    // as a burst.
    static constexpr int64_t kMinSpanMs = 250;

    CSpeedCounter();

    void SetConfig(CClientConfig* config) { config_ = config; }
    // A task's start: a new window, no speed yet.
    void RestartWindow();
    // A task's stop: the window's bytes and the speeds are dropped.
    void Reset();
    // Bytes received; the hash, the sender's address and the offset are not used.  They count
    // as received and not yet written.
    void AddBytes(const uint8_t* fileHash, const void* source, uint64_t offset, uint32_t n);
    // Bytes received outside the speed (what a stop found in a transfer's buffer).
    void AddPending(uint64_t n);
    // Received bytes that were not kept.
    void DropPending(uint64_t n);
    // Bytes written to the data file: they leave the received ones.
    void AddTotal(uint64_t n);
    // Bytes counted for data that were discarded (a part fetched again); never below 0.
    void TakeBackTotal(uint64_t n);
    uint64_t GetTotal() const;
    // The written bytes from a task's state; nothing is received yet.
    void SetTotal(uint64_t n);
    // Written and received bytes together, at most `limit`, never below an earlier answer.
    uint64_t Downloaded(uint64_t limit);
    // Bytes per second.
    uint32_t GetSpeed();

    // The same at given times (tests).
    uint32_t GetSpeedAt(int64_t nowMs);
    void RestartWindowAt(int64_t nowMs);
    void AddBytesAt(uint32_t n, int64_t nowMs);
    static int64_t NowMs();

private:
    void Update(int64_t nowMs);
    // The current window's speed, from its bytes so far; lock held.
    void Measure(int64_t nowMs);

    std::atomic<uint32_t> current_{0};
    std::atomic<uint32_t> previous_{0};
    int64_t windowStart_ = 0;   // guarded by lock_
    int64_t firstByte_ = -1;    // guarded by lock_: when the window's first byte came; -1 none
    uint64_t windowBytes_ = 0;  // guarded by lock_
    int64_t lastByte_ = -1;     // guarded by lock_
    bool carried_ = false;      // guarded by lock_: the window goes on from one with data
    uint64_t total_ = 0;        // guarded by lock_
    uint64_t pending_ = 0;      // guarded by lock_: received, not yet written
    uint64_t shown_ = 0;        // guarded by lock_: the last downloaded figure answered
    std::atomic<CClientConfig*> config_{nullptr};
    mutable Optex lock_{Optex::kDefaultSpinCount};
};

}  // namespace kestrel
