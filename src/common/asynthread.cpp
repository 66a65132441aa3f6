#include "common/asynthread.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace {

// Counts the running one-shot threads.  Never destroyed, so a thread that ends during exit still
// finds it.
class Running {
public:
    void Enter() {
        std::lock_guard lock(mutex_);
        ++count_;
    }
    void Leave() {
        {
            std::lock_guard lock(mutex_);
            --count_;
        }
        cv_.notify_all();
    }
    size_t Count() {
        std::lock_guard lock(mutex_);
        return count_;
    }
    void WaitForNone() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return count_ == 0; });
    }

private:
    std::mutex mutex_;  // guards count_
    std::condition_variable cv_;
    size_t count_ = 0;
};

Running& TheRunning() {
    static Running* running = new Running;
    return *running;
}

}  // namespace

// --- CAsynThread -------------------------------------------------------------------------------

int CAsynThread::Run() {
    callback_();
    return 0;
}

CAsynThread* CAsynThread::StartFunction(std::function<void()> callback) {
    auto* thread = new (std::nothrow) CAsynThread(std::move(callback));
    if (!thread) return nullptr;
    TheRunning().Enter();
    try {
        std::thread([thread] {
            thread->Run();
            delete thread;
            TheRunning().Leave();
        }).detach();
    } catch (const std::system_error&) {
        delete thread;
        TheRunning().Leave();
        return nullptr;
    }
    return thread;
}

// --- CAsynMsgThread ----------------------------------------------------------------------------

bool CAsynMsgThread::OnIdle(long /*count*/) {
    callback_();
    // Once the callback has posted quit, the loop ends after this step; the object can go as soon
    // as the loop's thread has been joined.
    if (!thread_.IsRunning() && !finishing_.exchange(true)) Finish();
    return true;
}

void CAsynMsgThread::Finish() {
    try {
        std::thread([this] {
            thread_.Stop();  // joins the loop's thread
            delete this;
            TheRunning().Leave();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to join the loop: the loop still ends, only this small object stays behind;
        // it no longer counts as running so that nobody waits for it forever.
        TheRunning().Leave();
    }
}

CAsynMsgThread* CAsynMsgThread::StartFunction(std::function<void()> callback) {
    auto* thread = new (std::nothrow) CAsynMsgThread(std::move(callback));
    if (!thread) return nullptr;
    TheRunning().Enter();
    bool started = false;
    try {
        started = thread->thread_.Start([](const platform::ThreadMessage&) {},
                                        [thread] { return thread->OnIdle(0); });
    } catch (const std::system_error&) {
    }
    if (!started) {
        delete thread;
        TheRunning().Leave();
        return nullptr;
    }
    return thread;
}

size_t GetAsynThreadCount() {
    return TheRunning().Count();
}

void WaitForAsynThreads() {
    TheRunning().WaitForNone();
}
