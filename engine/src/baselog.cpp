/*
 * Writes time-stamped records to one log file and converts text to the log's code page. Instance
 * hands out the shared object, Open sets file_ and the open_ flag, and Write appends under lock_.
 * Print reads open_ without the lock as a cheap early exit, so Write tests file_ again once it
 * holds the lock.
 */
#include "baselog.h"

#include "platform/codepage.h"
#include "platform/fileio.h"
#include "platform/urlmask.h"

#include <unistd.h>

#include <ctime>
#include <optional>

namespace kestrel {

namespace {
CBaseLog* g_log = nullptr;
}

CBaseLog* CBaseLog::Instance() {
    // First called while the library loads, before any engine thread exists.
    if (!g_log) g_log = new CBaseLog();
    return g_log;
}

// Neither this nor Instance locks g_log, so no other thread may be logging at this moment.
// Pointers obtained earlier are dead afterwards; the next Instance call creates a new, closed log.
void CBaseLog::ReleaseLog() {
    if (!g_log) return;
    g_log->Close();
    delete g_log;
    g_log = nullptr;
}

CBaseLog::~CBaseLog() {
    Close();
}

std::string CBaseLog::DefaultPath() {
    char buf[4096];
    // readlink adds no terminating NUL, so the string is built from the returned count.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return {};
    std::string exe(buf, static_cast<size_t>(n));
    auto slash = exe.find_last_of('/');
    std::string folder = slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
    // Narrow paths of the engine are in the system code page.
    auto narrow = platform::StrictCp936FromUtf8(folder);
    // A folder name that the code page cannot hold gives an empty path, and Open then fails
    // instead of using an altered name.
    if (!narrow) return {};
    return *narrow + "kestrel.log";
}

std::string CBaseLog::SystemCodePage(std::string_view text) {
    for (char c : text) {
        // UTF-8 and CP936 agree below 0x80, so plain ASCII text is returned without conversion.
        if (static_cast<unsigned char>(c) >= 0x80) return platform::Cp936FromUtf8(text);
    }
    return std::string(text);
}

std::string CBaseLog::ForeignText(std::string_view text) {
    if (auto whole = platform::StrictCp936FromUtf8(text)) return *whole;
    // Character by character: what converts is kept, the rest is written as %XX.
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out += text[i++];
            continue;
        }
        // The lead byte tells how long the character should be. If the text ends sooner, substr
        // returns fewer bytes, the strict conversion fails and the byte is escaped.
        const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        const auto converted = lead >= 0xC2 && lead <= 0xF4
                                   ? platform::StrictCp936FromUtf8(text.substr(i, length))
                                   : std::nullopt;
        if (converted) {
            out += *converted;
            i += length;
            continue;
        }
        // Only one byte is escaped per round. An emoji F0 9F 98 80, which CP936 lacks, fails at
        // F0, and its other bytes are no valid leads, so the log shows %F0%9F%98%80.
        static const char kHex[] = "0123456789ABCDEF";
        out += '%';
        out += kHex[lead >> 4];
        out += kHex[lead & 0x0F];
        ++i;  // the next byte starts the next try
    }
    return out;
}

bool CBaseLog::Open(const std::string& path) {
    std::lock_guard<std::mutex> guard(lock_);
    if (file_) return false;
    path_ = path.empty() ? DefaultPath() : path;
    if (path_.empty()) {
        open_.store(false, std::memory_order_release);
        return false;
    }
    auto info = platform::StatPath(path_);
    // The limit is 5,242,880 bytes; a file of exactly that size is kept and appended to.
    if (info && !info->isDirectory && info->size > static_cast<uint64_t>(kMaxLogSize))
        platform::RemoveFile(path_);
    file_ = platform::OpenStdFile(path_, "a+");
    open_.store(file_ != nullptr, std::memory_order_release);
    return file_ != nullptr;
}

bool CBaseLog::Close() {
    std::lock_guard<std::mutex> guard(lock_);
    if (file_) std::fclose(file_);
    file_ = nullptr;
    open_.store(false, std::memory_order_release);
    return true;
}

// Masking and time stamping happen before the lock to keep it short, so records from different
// threads can land slightly out of time order. The result counts masked bytes without the prefix
// and can differ from length.
int CBaseLog::Write(const char* data, size_t length) {
    // Sources are logged as their URLs; their passwords stay out of the file.
    const std::string masked = platform::MaskUrlPasswords(std::string_view(data, length));
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char prefix[64];
    int prefixLength =
        std::snprintf(prefix, sizeof(prefix), "[%d-%d-%d %d:%d:%d 6]", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    std::lock_guard<std::mutex> guard(lock_);
    // The log may have been closed after Print saw it open; the record is then dropped.
    if (!file_) return 0;
    std::fwrite(prefix, 1, static_cast<size_t>(prefixLength), file_);
    size_t written = masked.empty() ? 0 : std::fwrite(masked.data(), 1, masked.size(), file_);
    std::fflush(file_);
    return static_cast<int>(written);
}

}  // namespace kestrel
