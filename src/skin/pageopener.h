#pragma once

// Asking the main window for a new web page of the client.  The main window receives
// WM_TV_NEWWEBPAGE with lParam pointing at a tagNewWebPageInfo that lives until the call returns;
// it opens the page in a new tab titled with the name.

#include "common/webpagerequest.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <string>

// How code outside the main window reaches it: a blocking call that returns once the GUI thread
// has handled the message (lParam points at data that lives only until then).  The main window
// implements it; the same shape as the services' port, so one object can serve both.
class IMainWindowSender {
public:
    // The receiver's answer; 0 when there is no main window.
    virtual intptr_t Send(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;

protected:
    ~IMainWindowSender() = default;
};

// Sets the main window that OpenWebPage sends to; null: none (before the main window exists and
// after it is gone).  Any thread.
void SetMainWindowSender(std::shared_ptr<IMainWindowSender> sender);

// Sends a message to the main window and returns its answer once the GUI thread has handled it; 0
// without a main window.  Any thread.
intptr_t SendToMainWindow(uint32_t message, uintptr_t wParam, intptr_t lParam);

// Sends WM_TV_NEWWEBPAGE with {name, url} to the main window and returns when it has handled it.
// Without a main window nothing happens.  Any thread; from another thread than the GUI thread the
// call waits for the GUI thread.
void OpenWebPage(const QString& name, const QString& url);
