#pragma once
// CBaseLog: kestrel.log, the engine's one log file, shared by every engine thread.
//
// Each record is "[year-month-day hour:minute:second 6]" (local time, no leading zeros) followed by
// the message bytes, written and flushed under the lock, so records of different threads never
// interleave and the file is complete up to the last record.  The logger adds no line end: every
// message carries its own "\n".  Messages are stored in the system code page, and so is every
// text put into them: URLs and servers' answers are passed through ForeignText.
//
// Every URL's password is masked before a record is written (platform/urlmask.h).
//
// The size is checked only when the file is opened: a file past kMaxLogSize is deleted then.

#include "logformat.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace kestrel {

class CBaseLog {
public:
    static constexpr long long kMaxLogSize = 0x500000;

    // The process-wide log, created closed on first use.  Tests may ReleaseLog() and start again.
    static CBaseLog* Instance();
    static void ReleaseLog();

    virtual ~CBaseLog();

    // Opens `path`, or, when empty, kestrel.log in the folder of the running executable.  False
    // when already open or when the file cannot be opened.
    bool Open(const std::string& path = {});
    bool Close();
    bool IsOpen() const { return open_.load(std::memory_order_acquire); }
    const std::string& Path() const { return path_; }

    // Appends one time-stamped record; the number of data bytes written.
    int Write(const char* data, size_t length);

    // Formats (logformat.h) and writes; false, doing nothing, while the log is closed.
    template <typename... Args>
    bool Print(std::string_view format, const Args&... args) {
        if (!IsOpen()) return false;
        WriteMessage(FormatLogMessage(SystemCodePage(format), {LogArg(args)...}));
        return true;
    }

    // kestrel.log beside the executable of this process; empty when that cannot be found.
    static std::string DefaultPath();
    // Our message texts are written in UTF-8; the log holds the system code page.
    static std::string SystemCodePage(std::string_view text);
    // Text from outside the engine that is logged as an argument (URLs, servers' answers): the
    // web writes it in UTF-8, so it is turned into the log's code page like our own texts.  A
    // byte that is not UTF-8, or a character the code page lacks, is written as %XX.
    static std::string ForeignText(std::string_view text);

private:
    CBaseLog() = default;
    void WriteMessage(const std::string& message) { Write(message.data(), message.size()); }

    std::atomic<bool> open_{false};
    std::string path_;
    std::FILE* file_ = nullptr;  // guarded by lock_
    std::mutex lock_;
};

// Shorthand used all over the engine.
template <typename... Args>
bool LogPrint(std::string_view format, const Args&... args) {
    return CBaseLog::Instance()->Print(format, args...);
}

}  // namespace kestrel
