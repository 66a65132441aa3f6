#pragma once
// The production main-window port: how the Qt-free services, the page opener and the helpers
// reach the main window.  Every message becomes a call of the window's handler on the GUI thread:
// Send from the GUI thread calls it at once; from another thread it is queued and the caller waits
// for the answer; Post is queued.  Once Detach has run (the window is going), Send answers 0 and
// Post false, and a caller still waiting is answered 0, so no worker hangs on a window that will
// never handle its message.

#include "services/mainwindowport.h"
#include "skin/pageopener.h"

#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class CMainWindowPort final : public IMainWindowPort, public IMainWindowSender {
public:
    using Handler = std::function<intptr_t(uint32_t message, uintptr_t wParam, intptr_t lParam)>;

    // handler runs on receiver's thread (the GUI thread); receiver must outlive the port or be
    // detached first.
    CMainWindowPort(QObject* receiver, Handler handler);
    ~CMainWindowPort();
    CMainWindowPort(const CMainWindowPort&) = delete;
    CMainWindowPort& operator=(const CMainWindowPort&) = delete;

    intptr_t Send(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    bool Post(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    // Any thread: no message reaches the handler from now on.  Posted messages still queued are
    // dropped (a posted message buffer is released).
    void Detach();
    bool IsAttached() const;

private:
    struct Core;
    std::shared_ptr<Core> m_core;
};
