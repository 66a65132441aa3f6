#pragma once
// The library's lock count: objects, outside references to the class factory and LockServer
// calls each hold the library in memory.  Changed from any thread.

#include <atomic>

namespace bridge {

class Module {
public:
    void Lock() { locks_.fetch_add(1, std::memory_order_relaxed); }
    void Unlock() { locks_.fetch_sub(1, std::memory_order_acq_rel); }
    bool CanUnload() const { return locks_.load(std::memory_order_acquire) == 0; }

private:
    std::atomic<long> locks_{0};
};

}  // namespace bridge
