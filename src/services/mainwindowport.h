#pragma once
// How the service thread and its helpers reach the main window without knowing about windows.
//
// The UI implements the port: Send is a blocking call that returns once the GUI thread has handled
// the message (lParam points at data that lives only until then); Post queues the message and
// returns at once (lParam must stay valid until the receiver frees it).  Both may be called from
// any thread except that Send must never be called with a lock held that the GUI thread takes.

#include <cstdint>

class IMainWindowPort {
public:
    // The receiver's answer; 0 when there is no main window.
    virtual intptr_t Send(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
    // False when there is no main window: the message was not queued and the sender frees what
    // it carries.
    virtual bool Post(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;

protected:
    ~IMainWindowPort() = default;
};
