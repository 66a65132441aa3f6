#pragma once
// CNotifySink: the engine's second output channel, which hands progress (level 0) and failure
// (level -1) reports to a host callback.  No host registers one, so reports are normally
// dropped; the engine reports all the same.

#include "baselog.h"
#include "logformat.h"

#include <mutex>
#include <string>
#include <string_view>

namespace kestrel {

class CNotifySink {
public:
    using Callback = void (*)(int level, const char* text, void* userData);

    static CNotifySink* Instance();

    void SetCallback(Callback callback, void* userData);

    // Formats like the log and calls the callback on the reporting thread with "[h:m:s]" and the
    // message; nothing without a callback.
    template <typename... Args>
    void Report(int level, std::string_view format, const Args&... args) {
        Callback cb;
        void* data;
        {
            std::lock_guard<std::mutex> guard(lock_);
            cb = callback_;
            data = userData_;
        }
        if (!cb) return;
        Deliver(cb, data, level,
                FormatLogMessage(CBaseLog::SystemCodePage(format), {LogArg(args)...}));
    }

private:
    CNotifySink() = default;
    static void Deliver(Callback cb, void* data, int level, const std::string& message);

    std::mutex lock_;
    Callback callback_ = nullptr;
    void* userData_ = nullptr;
};

template <typename... Args>
void NotifyReport(int level, std::string_view format, const Args&... args) {
    CNotifySink::Instance()->Report(level, format, args...);
}

}  // namespace kestrel
