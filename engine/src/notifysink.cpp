/*
 * Stamps a report with the local time and passes it to the registered callback, which runs outside
 * the lock and so may itself report or call SetCallback.
 */
#include "notifysink.h"

#include <ctime>

namespace kestrel {

CNotifySink* CNotifySink::Instance() {
    // Never destroyed: the engine's own teardown at the process's exit still reports.
    static CNotifySink* const sink = new CNotifySink;
    return sink;
}

void CNotifySink::SetCallback(Callback callback, void* userData) {
    std::lock_guard<std::mutex> guard(lock_);
    callback_ = callback;
    userData_ = userData;
}

void CNotifySink::Deliver(Callback cb, void* data, int level, const std::string& message) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // Fields are not zero-padded: 09:05:03 gives "[9:5:3]". The text lives only until the callback
    // returns.
    std::string text = "[" + std::to_string(local.tm_hour) + ":" + std::to_string(local.tm_min) +
                       ":" + std::to_string(local.tm_sec) + "]" + message;
    cb(level, text.c_str(), data);
}

}  // namespace kestrel
