#pragma once
// A thread with a message queue, in place of a worker thread that receives posted thread messages.
//
// Messages are (message, wParam, lParam) triples handled in order on the thread.  Posting to a
// thread that has not started or has ended fails, so the sender keeps ownership of whatever the
// message carries and must free it.  A handler may wait for something while still handling its
// own queue (a modal dialog shown from a worker does) through PumpUntil.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

constexpr uint32_t kQuitMessage = 0x0012;  // the thread leaves its loop
constexpr uint32_t kUserMessage = 0x0400;  // first message number of our own

struct ThreadMessage {
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

class MessageThread {
public:
    using Handler = std::function<void(const ThreadMessage&)>;
    // Called on the thread when its queue is empty; returning true asks for another idle call
    // before the thread sleeps.
    using IdleHandler = std::function<bool()>;

    MessageThread() = default;
    ~MessageThread();  // posts quit and joins
    MessageThread(const MessageThread&) = delete;
    MessageThread& operator=(const MessageThread&) = delete;

    // Starts the thread.  idleIntervalMs > 0 also runs the idle handler that often while no
    // message arrives.  False when already started.
    bool Start(Handler handler, IdleHandler idle = {}, int idleIntervalMs = 0);

    // Queues a message; false when the thread is not running (not started, or it has seen quit).
    bool Post(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);
    bool PostQuit() { return Post(kQuitMessage); }
    // Posts quit (when running) and waits for the thread to end.  Messages still queued are
    // handed to the drop handler, so their owners can free what they carry.  Called on the
    // thread itself (from a handler), it cannot wait: it drops what is queued behind the running
    // message, and the thread ends once that handler returns (WaitForExit tells when).
    void Stop();
    void SetDropHandler(Handler drop) { drop_ = std::move(drop); }

    bool IsRunning() const;
    // Waits up to timeoutMs (< 0: no limit) for the thread to leave its loop; true when it has
    // (or never started).  Stop() still joins it afterwards.
    bool WaitForExit(int timeoutMs);
    std::thread::id ThreadId() const { return threadId_; }

    // The message thread the caller runs on, or null.
    static MessageThread* Current();

    // On this thread only: handles queued messages until done() is true, waking at least every
    // pollMs.  A quit seen meanwhile is kept for the outer loop; returns false then.
    bool PumpUntil(const std::function<bool()>& done, int pollMs = 10);
    // Wakes a thread sleeping in its loop or in PumpUntil.
    void Wake();

private:
    void Run();
    bool TakeMessage(ThreadMessage& out, int timeoutMs);

    Handler handler_;
    Handler drop_;
    IdleHandler idle_;
    int idleIntervalMs_ = 0;

    mutable std::mutex mutex_;  // guards queue_, accepting_, quitSeen_, wake_, exited_
    std::condition_variable cv_;
    std::deque<ThreadMessage> queue_;
    bool accepting_ = false;
    bool quitSeen_ = false;
    bool wake_ = false;
    bool exited_ = true;

    std::thread thread_;
    std::thread::id threadId_;
};

}  // namespace platform
