#pragma once
// How an installation reaches its task strip on the main window's status strip without knowing
// about windows.  A strip is named by the handle the main window gave it (0 = no strip); the UI
// implements the port and routes each call to that strip, dropping calls for a strip that is gone.
//
// Send blocks until the GUI thread has handled the message (lParam may point at data that lives
// only until then); Post queues it.  Messages: WM_TASK_TEXT (sent, lParam a std::u16string*) and
// WM_TASK_PROGRESS (posted, lParam the percent).

#include <cstdint>

class ITaskStripPort {
public:
    virtual intptr_t SendToStrip(int32_t strip, uint32_t message, uintptr_t wParam,
                                 intptr_t lParam) = 0;
    virtual bool PostToStrip(int32_t strip, uint32_t message, uintptr_t wParam,
                             intptr_t lParam) = 0;

protected:
    ~ITaskStripPort() = default;
};
