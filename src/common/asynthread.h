#pragma once
// One-shot worker threads: run one callback on a fresh thread without writing a thread class.
//
// CAsynThread calls its callback once and ends.  CAsynMsgThread calls it from the idle step of the
// new thread's message loop (a platform::MessageThread), so the callback may wait on dialogs while
// the thread still handles its queue; it is called again and again until it posts the quit message
// to its own thread (platform::MessageThread::Current()->PostQuit()).
//
// The thread object deletes itself when its thread ends: the pointer that Start returns may only
// be tested for null.  Start returns null when the thread cannot be made (a null callback or
// owner, no memory, no thread); the callback then never runs, and a caller that added a buffer
// reference for it releases that reference.  The callback owns the buffer reference it is given.
//
// The callback is called as std::invoke(callback, owner, wParam, lParam): a member function of the
// owner taking (wParam, lParam), or a function taking (owner, wParam, lParam).

#include "common/buffer.h"
#include "platform/messagethread.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>

class CAsynThread {
public:
    template <class Owner, class Callback>
    static CAsynThread* Start(Owner* owner, Callback callback, uint32_t wParam, CBuffer* lParam) {
        if (!Callable(owner, callback)) return nullptr;
        return StartFunction(
            [owner, callback, wParam, lParam] { std::invoke(callback, owner, wParam, lParam); });
    }

    // The thread's body: calls the callback once.
    int Run();

    // Whether a callback can be called on this owner (shared with CAsynMsgThread).
    template <class Owner, class Callback>
    static bool Callable(Owner* owner, const Callback& callback) {
        if constexpr (std::is_member_pointer_v<Callback>) {
            if (!owner) return false;
        }
        if constexpr (std::is_pointer_v<Callback> || std::is_member_pointer_v<Callback>) {
            if (!callback) return false;
        }
        return true;
    }

private:
    explicit CAsynThread(std::function<void()> callback) : callback_(std::move(callback)) {}
    static CAsynThread* StartFunction(std::function<void()> callback);

    std::function<void()> callback_;
};

class CAsynMsgThread {
public:
    template <class Owner, class Callback>
    static CAsynMsgThread* Start(Owner* owner, Callback callback, uint32_t wParam,
                                 uint32_t lParam) {
        if (!CAsynThread::Callable(owner, callback)) return nullptr;
        return StartFunction(
            [owner, callback, wParam, lParam] { std::invoke(callback, owner, wParam, lParam); });
    }

    // The loop's idle step: calls the callback and asks for another idle call.
    bool OnIdle(long count);

private:
    explicit CAsynMsgThread(std::function<void()> callback) : callback_(std::move(callback)) {}
    ~CAsynMsgThread() = default;
    static CAsynMsgThread* StartFunction(std::function<void()> callback);
    void Finish();

    std::function<void()> callback_;
    platform::MessageThread thread_;
    std::atomic<bool> finishing_{false};
};

// How many one-shot threads (of either kind) are running, and a wait until none is: an owner calls
// it before it frees what its one-shot threads use.  Never call the wait from a one-shot thread.
size_t GetAsynThreadCount();
void WaitForAsynThreads();
