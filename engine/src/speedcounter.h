#pragma once
// CSpeedCounter: a download task's speed and downloaded-bytes counter.  Every source of the task
// adds what it receives; the speed is what arrived over a short interval that slides with the
// data, so that when tasks start or stop sharing a line each figure follows its share within
// about a second, and tasks read together add up to what the line carries.
//
// The interval reaches back over the last arrivals: at least a second, and three times the
// longest pause between arrivals (up to 10 seconds), so that a throttled line that delivers in
// bursts seconds apart reads steadily.  Its speed is the bytes that came after its first arrival
// over the time from that arrival to the last one; once the data are later than the longest
// pause, the figure falls as time passes, and after 10 seconds without data it is 0.  The first
// data of a run show a speed at once, taken over at least kMinSpanMs.  A run starts with no
// speed of its own: what an earlier run measured is not carried over.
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
#include <deque>

namespace kestrel {

class CClientConfig;

class CSpeedCounter {
public:
    // A speed is taken over at least this long, so that a run's first bytes do not read as a
    // burst.
    static constexpr int64_t kMinSpanMs = 250;

    CSpeedCounter();

    void SetConfig(CClientConfig* config) { config_ = config; }
    // A task's start: no speed yet.
    void RestartWindow();
    // A task's stop: what was measured is dropped.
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
    // Bytes that arrived within one short slot, counted together.
    struct Arrival {
        int64_t at = 0;
        uint64_t bytes = 0;
    };

    // Arrivals older than the longest interval leave; lock held.
    void Forget(int64_t nowMs);

    std::deque<Arrival> arrivals_;  // guarded by lock_, oldest first
    uint64_t total_ = 0;            // guarded by lock_
    uint64_t pending_ = 0;          // guarded by lock_: received, not yet written
    uint64_t shown_ = 0;            // guarded by lock_: the last downloaded figure answered
    std::atomic<CClientConfig*> config_{nullptr};
    mutable Optex lock_{Optex::kDefaultSpinCount};
};

}  // namespace kestrel
