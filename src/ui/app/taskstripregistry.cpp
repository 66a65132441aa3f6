/*
 * Maps integer ids to task strips and carries messages to them by id. A send or post from another
 * thread checks the id, then hands the call to the registry's own thread, where Deliver looks the
 * id up again and calls the matching strip method. The mutex covers just the map and the id
 * counter. It is released before a strip or the band is called, so their code can call back into
 * the registry without locking the mutex twice.
 */
#include "ui/app/taskstripregistry.h"

#include "services/servicemessages.h"
#include "transfer/udtaskframe.h"
#include "ui/app/stateframe.h"

#include <QThread>

#include <string>

TaskStripRegistry::TaskStripRegistry(QObject* parent) : QObject(parent) {}

TaskStripRegistry::~TaskStripRegistry() = default;

int32_t TaskStripRegistry::Register(CUDTaskFrame* strip) {
    if (strip == nullptr) return 0;
    std::lock_guard lock(m_lock);
    for (const auto& [id, held] : m_strips) {
        // The guarded pointer of a destroyed strip reads null, so a new strip at the same address
        // gets a new id.
        if (held == strip) return id;
    }
    const int32_t id = m_nextId++;
    m_strips.emplace(id, strip);
    return id;
}

CUDTaskFrame* TaskStripRegistry::Find(int32_t id) const {
    std::lock_guard lock(m_lock);
    auto it = m_strips.find(id);
    return it == m_strips.end() ? nullptr : it->second.data();
}

int32_t TaskStripRegistry::IdOf(const CUDTaskFrame* strip) const {
    if (strip == nullptr) return 0;
    std::lock_guard lock(m_lock);
    for (const auto& [id, held] : m_strips) {
        if (held == strip) return id;
    }
    return 0;
}

int TaskStripRegistry::StripCount() const {
    std::lock_guard lock(m_lock);
    int count = 0;
    // An entry outlives its strip until RemoveStrip: with two registered and one destroyed, this
    // gives 1 while IsRegistered still accepts both ids.
    for (const auto& entry : m_strips) count += entry.second ? 1 : 0;
    return count;
}

bool TaskStripRegistry::IsRegistered(int32_t id) const {
    std::lock_guard lock(m_lock);
    return m_strips.count(id) != 0;
}

bool TaskStripRegistry::RemoveStrip(int32_t id, CStateFrame* band) {
    QPointer<CUDTaskFrame> strip;
    {
        std::lock_guard lock(m_lock);
        auto it = m_strips.find(id);
        if (it == m_strips.end()) return false;
        strip = it->second;
        m_strips.erase(it);
    }
    if (!strip) return false;
    if (band != nullptr) band->RemoveTask(strip);
    // The row stays the strip's parent after RemoveTask, so without this the strip could remain
    // visible until its deferred deletion.
    strip->hide();
    strip->deleteLater();
    return true;
}

intptr_t TaskStripRegistry::Deliver(int32_t id, uint32_t message, uintptr_t wParam,
                                    intptr_t lParam) {
    CUDTaskFrame* strip = Find(id);
    if (strip == nullptr) return 0;
    switch (message) {
        case WM_TASK_PROGRESS:
            strip->OnTaskProgress(static_cast<int>(lParam));
            break;
        case WM_TASK_STATE:
            strip->OnTaskState(static_cast<int>(lParam));
            break;
        case WM_TASK_TEXT:
            if (lParam != 0)
                strip->OnTaskText(
                    QString::fromStdU16String(*reinterpret_cast<const std::u16string*>(lParam)));
            break;
        case WM_TASK_MODE:
            strip->OnSetTaskMode(wParam, lParam);
            break;
        default:
            break;
    }
    return 0;
}

intptr_t TaskStripRegistry::SendToStrip(int32_t strip, uint32_t message, uintptr_t wParam,
                                        intptr_t lParam) {
    // A blocking queued call to the thread it is made from would deadlock, hence the direct call.
    if (QThread::currentThread() == thread()) return Deliver(strip, message, wParam, lParam);
    if (!IsRegistered(strip)) return 0;
    intptr_t result = 0;
    // The caller blocks until Deliver returns, which keeps a string passed through lParam alive.
    QMetaObject::invokeMethod(
        this, [=, this] { return Deliver(strip, message, wParam, lParam); },
        Qt::BlockingQueuedConnection, &result);
    return result;
}

bool TaskStripRegistry::PostToStrip(int32_t strip, uint32_t message, uintptr_t wParam,
                                    intptr_t lParam) {
    if (!IsRegistered(strip)) return false;
    // WM_TASK_TEXT points at the sender's string, which is gone once the post returns.
    if (message == WM_TASK_TEXT) return false;
    return QMetaObject::invokeMethod(
        this, [=, this] { Deliver(strip, message, wParam, lParam); }, Qt::QueuedConnection);
}
