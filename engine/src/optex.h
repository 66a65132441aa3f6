#pragma once
// Optex: the engine's recursive lock.  It spins a while before it blocks (not at all on a machine
// with one processor), so an uncontended Enter/Leave is a few atomic operations and no system
// call.  Every shared list of the engine is guarded by one.
//
// The lock count is 0 when free, otherwise the owner's recursion plus the number of waiters; it
// changes only by atomic operations.  Owner and recursion are written only by the owning thread.

#include <atomic>
#include <cstdint>
#include <semaphore>

namespace kestrel {

class Optex {
public:
    static constexpr uint32_t kDefaultSpinCount = 4000;

    explicit Optex(uint32_t spinCount = kDefaultSpinCount);
    Optex(const Optex&) = delete;
    Optex& operator=(const Optex&) = delete;

    // Ignored on a single-processor machine, where spinning only wastes the owner's time.
    void SetSpinCount(uint32_t n);
    uint32_t SpinCount() const { return spinCount_.load(std::memory_order_relaxed); }

    bool TryEnter();
    void Enter();
    // Must pair with a successful Enter or TryEnter of the same thread.
    void Leave();

    static bool SingleProcessor();

private:
    std::atomic<uint32_t> spinCount_{0};
    std::atomic<int32_t> lockCount_{0};
    std::atomic<int32_t> owner_{0};       // kernel thread id, 0 when free
    int32_t recursion_ = 0;               // owner's thread only
    std::counting_semaphore<> event_{0};  // one release hands the lock to one waiter
};

// Scoped Enter/Leave.
class OptexLock {
public:
    explicit OptexLock(Optex& lock) : lock_(lock) { lock_.Enter(); }
    ~OptexLock() { lock_.Leave(); }
    OptexLock(const OptexLock&) = delete;
    OptexLock& operator=(const OptexLock&) = delete;

private:
    Optex& lock_;
};

}  // namespace kestrel
