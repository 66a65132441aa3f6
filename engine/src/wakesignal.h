#pragma once
// CWakeSignal: wakes one waiting thread early.  A notification given while nobody waits is kept
// until the next wait, so a wake-up is never lost between a check and the wait that follows it.
//
// Threads: Notify from any thread; Wait from the one thread that waits on it.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kestrel {

class CWakeSignal {
public:
    void Notify() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            raised_ = true;
        }
        wake_.notify_all();
    }
    // Waits until notified or the time is up; true when notified.  Clears the notification.
    bool Wait(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> guard(lock_);
        const bool raised = wake_.wait_for(guard, timeout, [this] { return raised_; });
        raised_ = false;
        return raised;
    }

private:
    std::mutex lock_;
    std::condition_variable wake_;
    bool raised_ = false;
};

}  // namespace kestrel
