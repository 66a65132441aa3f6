/*
 * Runs a callback periodically on its own thread until told to stop.
 */
#include "recordthread.h"

namespace updater {

void RecordThread::Start(std::function<void()> tick, std::chrono::milliseconds period) {
    // Assigning to a thread that is still joinable would terminate the program.
    Stop();
    stop_ = false;
    thread_ = std::thread([this, tick = std::move(tick), period] {
        std::unique_lock lock(mutex_);
        while (!wake_.wait_for(lock, period, [this] { return stop_; })) {
            // Unlocked during the tick so that Stop can set stop_ meanwhile.
            lock.unlock();
            tick();
            lock.lock();
        }
    });
}

void RecordThread::Stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

}  // namespace updater
