/*
 * Turns messages into handler calls, made at once on the receiver's thread or queued to it from
 * others. The port, blocked senders and queued calls share one Core, so a queued call can still
 * ask whether the port is attached after the port itself is gone. Send leaves a PendingSend there
 * and sleeps until the queued call or Detach marks it done.
 */
#include "ui/app/windowport.h"

#include "common/buffer.h"
#include "services/servicemessages.h"

#include <QCoreApplication>
#include <QThread>

#include <vector>

namespace {

// One blocked sender's answer slot, shared with its queued call and guarded by Core::mutex.
struct PendingSend {
    bool done = false;
    intptr_t result = 0;
};

// A posted message that owns what it carries: the only posted message with a buffer is the
// accepted download task, whose reference passes to the receiver.
void DropPosted(uint32_t message, intptr_t lParam) {
    if (message == WM_TV_NEWDOWNLOADTASK && lParam != 0)
        reinterpret_cast<CBuffer*>(lParam)->Release();
}

}  // namespace

struct CMainWindowPort::Core {
    QPointer<QObject> receiver;
    Handler handler;
    std::mutex mutex;  // guards attached and waiting
    std::condition_variable cv;
    bool attached = true;
    std::vector<std::shared_ptr<PendingSend>> waiting;

    bool Attached() {
        std::lock_guard lock(mutex);
        return attached;
    }
};

CMainWindowPort::CMainWindowPort(QObject* receiver, Handler handler)
    : m_core(std::make_shared<Core>()) {
    m_core->receiver = receiver;
    m_core->handler = std::move(handler);
}

CMainWindowPort::~CMainWindowPort() {
    Detach();
}

bool CMainWindowPort::IsAttached() const {
    return m_core->Attached();
}

void CMainWindowPort::Detach() {
    std::lock_guard lock(m_core->mutex);
    m_core->attached = false;
    for (const auto& pending : m_core->waiting) pending->done = true;
    m_core->cv.notify_all();
}

intptr_t CMainWindowPort::Send(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    std::shared_ptr<Core> core = m_core;
    QObject* receiver = core->receiver.data();
    if (receiver == nullptr || !core->Attached()) return 0;
    // Queueing from the receiver's own thread would deadlock: the wait below would block the
    // thread that has to run the call.
    if (QThread::currentThread() == receiver->thread()) return core->handler(message, wParam, lParam);

    auto pending = std::make_shared<PendingSend>();
    {
        std::lock_guard lock(core->mutex);
        // Checked again under the lock that covers the push: a Detach since the first check would
        // have missed this entry, and the sender would wait for good.
        if (!core->attached) return 0;
        core->waiting.push_back(pending);
    }
    auto call = [core, pending, message, wParam, lParam] {
        {
            std::lock_guard lock(core->mutex);
            // The sender was answered already (detached): lParam may be gone.
            if (pending->done || !core->attached) return;
        }
        // Runs unlocked, because the handler may itself use the port and the mutex is not
        // recursive.
        const intptr_t result = core->handler(message, wParam, lParam);
        std::lock_guard lock(core->mutex);
        pending->result = result;
        pending->done = true;
        core->cv.notify_all();
    };
    if (!QMetaObject::invokeMethod(receiver, call, Qt::QueuedConnection)) {
        std::lock_guard lock(core->mutex);
        // Nothing was queued, so this ends the wait below and the caller gets 0.
        pending->done = true;
    }
    std::unique_lock lock(core->mutex);
    // All senders share one condition variable, so a wake-up may be meant for another; the
    // predicate also covers an answer given before the wait began.
    core->cv.wait(lock, [&] { return pending->done; });
    std::erase(core->waiting, pending);
    return pending->result;
}

bool CMainWindowPort::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    std::shared_ptr<Core> core = m_core;
    QObject* receiver = core->receiver.data();
    if (receiver == nullptr || !core->Attached()) return false;
    auto call = [core, message, wParam, lParam] {
        if (!core->Attached()) {
            DropPosted(message, lParam);
            return;
        }
        core->handler(message, wParam, lParam);
    };
    return QMetaObject::invokeMethod(receiver, call, Qt::QueuedConnection);
}
