#include "platform/messagethread.h"

#include <chrono>

namespace platform {
namespace {
thread_local MessageThread* t_current = nullptr;
}

MessageThread::~MessageThread() { Stop(); }

bool MessageThread::Start(Handler handler, IdleHandler idle, int idleIntervalMs) {
    std::lock_guard lock(mutex_);
    if (thread_.joinable() || accepting_) return false;
    handler_ = std::move(handler);
    idle_ = std::move(idle);
    idleIntervalMs_ = idleIntervalMs;
    accepting_ = true;
    quitSeen_ = false;
    exited_ = false;
    thread_ = std::thread([this] { Run(); });
    threadId_ = thread_.get_id();
    return true;
}

bool MessageThread::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    {
        std::lock_guard lock(mutex_);
        if (!accepting_) return false;
        queue_.push_back({message, wParam, lParam});
        if (message == kQuitMessage) accepting_ = false;
    }
    cv_.notify_all();
    return true;
}

void MessageThread::Stop() {
    PostQuit();
    const bool own = thread_.joinable() && thread_.get_id() == std::this_thread::get_id();
    if (thread_.joinable()) {
        if (own)
            thread_.detach();  // a thread cannot join itself; it leaves its loop after this call
        else
            thread_.join();
    }
    std::deque<ThreadMessage> left;
    {
        std::lock_guard lock(mutex_);
        left.swap(queue_);
        // On its own thread the loop has yet to see the quit: without it the thread would wait
        // for a message for ever.
        if (own) queue_.push_back({kQuitMessage, 0, 0});
    }
    for (const auto& m : left)
        if (m.message != kQuitMessage && drop_) drop_(m);
}

bool MessageThread::IsRunning() const {
    std::lock_guard lock(mutex_);
    return accepting_;
}

MessageThread* MessageThread::Current() { return t_current; }

void MessageThread::Wake() {
    {
        std::lock_guard lock(mutex_);
        wake_ = true;
    }
    cv_.notify_all();
}

bool MessageThread::TakeMessage(ThreadMessage& out, int timeoutMs) {
    std::unique_lock lock(mutex_);
    auto ready = [this] { return !queue_.empty() || wake_; };
    if (timeoutMs < 0)
        cv_.wait(lock, ready);
    else
        cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    wake_ = false;
    if (queue_.empty()) return false;
    out = queue_.front();
    queue_.pop_front();
    return true;
}

void MessageThread::Run() {
    t_current = this;
    for (;;) {
        // Idle processing while nothing waits.
        if (idle_) {
            bool more = true;
            while (more) {
                {
                    std::lock_guard lock(mutex_);
                    if (!queue_.empty()) break;
                }
                more = idle_();
            }
        }
        ThreadMessage m;
        if (!TakeMessage(m, idle_ && idleIntervalMs_ > 0 ? idleIntervalMs_ : -1)) continue;
        if (m.message == kQuitMessage) break;
        if (handler_) handler_(m);
    }
    t_current = nullptr;
    // Notified under the lock: a thread stopped from itself runs detached, and a waiter may free
    // this object as soon as it sees exited_, so nothing here touches it after the unlock.
    std::lock_guard lock(mutex_);
    accepting_ = false;
    exited_ = true;
    cv_.notify_all();
}

bool MessageThread::WaitForExit(int timeoutMs) {
    std::unique_lock lock(mutex_);
    if (timeoutMs < 0) {
        cv_.wait(lock, [this] { return exited_; });
        return true;
    }
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return exited_; });
}

bool MessageThread::PumpUntil(const std::function<bool()>& done, int pollMs) {
    while (!done()) {
        {
            std::lock_guard lock(mutex_);
            if (quitSeen_) return false;
        }
        ThreadMessage m;
        if (!TakeMessage(m, pollMs)) continue;
        if (m.message == kQuitMessage) {
            std::lock_guard lock(mutex_);
            queue_.push_front(m);  // leave it for the outer loop
            quitSeen_ = true;
            return false;
        }
        if (handler_) handler_(m);
    }
    return true;
}

}  // namespace platform
