#pragma once
// The library's lock counts: objects and outside references to the class factory hold the
// library in memory, and so do LockServer(TRUE) calls.  The two are counted apart, so that an
// unbalanced LockServer(FALSE) can only drop server locks and never lets the library unload while
// an object lives; neither count goes below zero.  Changed from any thread.

#include <atomic>

namespace bridge {

// Decrements `count` unless it is at `floor`: true when it did, with the value after in *after.
template <typename T>
bool DecrementAbove(std::atomic<T>& count, T floor, T* after = nullptr) {
    T value = count.load(std::memory_order_acquire);
    do {
        if (value <= floor) {
            if (after) *after = value;
            return false;
        }
    } while (!count.compare_exchange_weak(value, value - 1, std::memory_order_acq_rel));
    if (after) *after = value - 1;
    return true;
}

class Module {
public:
    // An object or an outside reference to the factory came or went.
    void Lock() { locks_.fetch_add(1, std::memory_order_relaxed); }
    void Unlock() { DecrementAbove<long>(locks_, 0); }
    // LockServer(TRUE) / LockServer(FALSE).
    void LockServer(bool lock) {
        if (lock)
            serverLocks_.fetch_add(1, std::memory_order_relaxed);
        else
            DecrementAbove<long>(serverLocks_, 0);
    }
    bool CanUnload() const {
        return locks_.load(std::memory_order_acquire) == 0 &&
               serverLocks_.load(std::memory_order_acquire) == 0;
    }

private:
    std::atomic<long> locks_{0};
    std::atomic<long> serverLocks_{0};
};

}  // namespace bridge
