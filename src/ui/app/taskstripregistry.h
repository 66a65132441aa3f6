#pragma once

#include "services/taskstripport.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <map>
#include <mutex>

class CStateFrame;
class CUDTaskFrame;

// The main window's task strips by id: the ids it writes into WM_TASKSTRIP_ADD records and hands
// to installations, and the port through which other threads reach a strip.  An id is never 0
// and never reused in a run; a strip is held through a guarded pointer, so a message for a strip
// that is gone (removed, or destroyed with its parent) is dropped.
//
// Lives on the GUI thread.  Register, Find, IdOf and RemoveStrip are GUI-thread calls; the port's
// calls come from any thread: SendToStrip runs the message on the GUI thread and waits for it
// (called on the GUI thread it runs at once), PostToStrip queues it.  The registry outlives every
// thread that may call it, and the GUI thread never waits on a thread that may be sending here.
//
// Messages delivered: WM_TASK_PROGRESS (lParam percent), WM_TASK_STATE (lParam state),
// WM_TASK_TEXT (lParam a std::u16string*, valid during the send), WM_TASK_MODE (wParam, lParam
// mode).  Others are dropped with the answer 0.
class TaskStripRegistry : public QObject, public ITaskStripPort {
    Q_OBJECT

public:
    explicit TaskStripRegistry(QObject* parent = nullptr);
    ~TaskStripRegistry() override;

    // Gives the strip an id (its id already when it has one); 0 for null.
    int32_t Register(CUDTaskFrame* strip);
    // The living strip of that id, or null.
    CUDTaskFrame* Find(int32_t id) const;
    // The id of a registered strip, or 0.
    int32_t IdOf(const CUDTaskFrame* strip) const;
    // The handling of WM_TASKSTRIP_REMOVE: forgets the id, takes the strip out of the band (when
    // given) and destroys it once control is back in the event loop, so a strip may ask for its
    // own removal from a click.  False, changing nothing, for an id that is unknown, already
    // removed, or whose strip is gone.
    bool RemoveStrip(int32_t id, CStateFrame* band);
    int StripCount() const;

    intptr_t SendToStrip(int32_t strip, uint32_t message, uintptr_t wParam,
                         intptr_t lParam) override;
    // False when no strip has that id now; a strip that goes before the message arrives drops it.
    bool PostToStrip(int32_t strip, uint32_t message, uintptr_t wParam, intptr_t lParam) override;

private:
    // On the GUI thread: the message to the strip, or 0 when it is gone.
    intptr_t Deliver(int32_t id, uint32_t message, uintptr_t wParam, intptr_t lParam);
    bool IsRegistered(int32_t id) const;

    mutable std::mutex m_lock;  // guards m_strips and m_nextId; pointers are used on the GUI thread
    std::map<int32_t, QPointer<CUDTaskFrame>> m_strips;
    int32_t m_nextId = 1;
};
