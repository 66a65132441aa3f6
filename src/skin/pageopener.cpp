#include "pageopener.h"

#include <mutex>

namespace {

std::mutex g_senderLock;  // guards g_sender
std::shared_ptr<IMainWindowSender> g_sender;

}  // namespace

void SetMainWindowSender(std::shared_ptr<IMainWindowSender> sender) {
    std::lock_guard lock(g_senderLock);
    g_sender = std::move(sender);
}

intptr_t SendToMainWindow(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    std::shared_ptr<IMainWindowSender> sender;
    {
        // Not held during the send: the main window may set the sender while handling it.
        std::lock_guard lock(g_senderLock);
        sender = g_sender;
    }
    return sender ? sender->Send(message, wParam, lParam) : 0;
}

void OpenWebPage(const QString& name, const QString& url) {
    tagNewWebPageInfo info;
    info.name = name.toStdU16String();
    info.url = url.toStdU16String();
    SendToMainWindow(WM_TV_NEWWEBPAGE, 0, reinterpret_cast<intptr_t>(&info));
}
