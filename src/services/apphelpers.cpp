/*
 * Formats sizes, measures free disk space, reads the version text embedded in the program's own
 * binaries and passes events to the main window. The window helpers share one atomic port pointer.
 * Each loads it once, tests that copy and sends through it, so a concurrent SetHelperMainWindow
 * cannot make it null between the test and the call. What they send is a local record or the
 * caller's own string, so the receiver must not keep the pointer after the send.
 */
#include "services/apphelpers.h"

#include "platform/fileio.h"
#include "platform/platformsettings.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>

#ifndef TOVI_VERSION_TEXT
// Must be digits and dots, at most 32 of them: GetFileVersionText accepts nothing else after the
// marker, so any other value would read back as empty.
#define TOVI_VERSION_TEXT "9.3.716"
#endif

namespace {

std::atomic<IMainWindowPort*> g_mainWindow{nullptr};

std::u16string AsciiToWide(const char* text) {
    std::u16string out;
    // The step through unsigned char keeps a byte above 0x7F from being sign-extended to 0xFFxx
    // where char is signed.
    for (; *text; ++text) out += static_cast<char16_t>(static_cast<unsigned char>(*text));
    return out;
}

// Resolves links and ".." parts to an absolute path; empty when the path cannot be converted or
// does not exist.
std::string RealPath(const std::string& path) {
    auto kernel = platform::KernelPath(path);
    if (!kernel) return {};
    char resolved[PATH_MAX];
    return ::realpath(kernel->c_str(), resolved) ? std::string(resolved) : std::string();
}

}  // namespace

void SetHelperMainWindow(IMainWindowPort* port) {
    g_mainWindow = port;
}

IMainWindowPort* HelperMainWindow() {
    return g_mainWindow;
}

std::u16string FormatSizeText(int64_t size) {
    if (size <= 0) return {};
    char text[64];
    if (size <= 1024) {
        std::snprintf(text, sizeof text, "%dB", static_cast<int>(size));
        return AsciiToWide(text);
    }
    // 1536 gives "1.5KB". The comparisons are strict, so exactly 1048576 bytes stays "1024.0KB",
    // and GB is the largest unit however big the value.
    float v = static_cast<float>(size) / 1024.0f;
    const char* unit = "%.1fKB";
    if (v > 1024.0f) {
        v /= 1024.0f;
        unit = "%.1fMB";
        if (v > 1024.0f) {
            v /= 1024.0f;
            unit = "%.1fGB";
        }
    }
    std::snprintf(text, sizeof text, unit, static_cast<double>(v));
    return AsciiToWide(text);
}

int64_t GetDiskFreeSpace64(const std::string& folder) {
    if (folder.empty()) return -1;
    auto kernel = platform::KernelPath(folder);
    if (!kernel) return -1;
    std::string path = *kernel;
    // A folder that is still to be made counts with the file system it will be made on.
    for (;;) {
        // f_bavail leaves out the blocks reserved for the superuser, and it counts in units of
        // f_frsize, not f_bsize.
        struct statvfs st {};
        if (::statvfs(path.c_str(), &st) == 0)
            return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
        // These two are the last candidates of an absolute and a relative path; without this test
        // the loop would not end when they fail too.
        if (path == "/" || path == ".") return -1;
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        // Steps up one level: "/games/new/" becomes "/games", then "/", and a bare "new" becomes
        // ".".
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos) {
            path.assign(1, '.');
        } else {
            path.resize(slash == 0 ? 1 : slash);
        }
    }
}

const char* ProgramVersionText() {
    return TOVI_VERSION_TEXT;
}

// The version block every program built with these services carries, as a file version resource
// would: GetFileVersionText reads the text after the marker back from the file.
extern "C" __attribute__((used)) const char g_toviFileVersionBlock[] =
    "TOVI-FILE-VERSION=" TOVI_VERSION_TEXT;

std::string GetFileVersionText(const std::string& file) {
    std::string real = RealPath(file);
    std::string programFolder = RealPath(platform::ProgramDir());
    if (real.empty() || programFolder.empty()) return {};
    // Both paths are resolved first, so a link in the program folder that points elsewhere is
    // refused. The added "/" keeps "/opt/app2/x" from passing for the folder "/opt/app".
    if (real.compare(0, programFolder.size() + 1, programFolder + "/") != 0) return {};
    auto info = platform::StatPath(file);
    if (!info || info->isDirectory) return {};
    // The program file is large: it is mapped, not read.
    const int fd = platform::OpenFile(real, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st {};
    void* map = MAP_FAILED;
    // Four bytes are needed for the ELF test below, and an empty file could not be mapped. The
    // mapping stays valid after the descriptor is closed.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 4)
        map = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return {};
    const std::string_view data(static_cast<const char*>(map), static_cast<size_t>(st.st_size));
    std::string version;
    // The literal is in two pieces because "E" is a hex digit and would be read as part of the
    // escape.
    if (data.compare(0, 4, "\x7f" "ELF") == 0) {
        // The marker also stands in the reading code's own text; the block is the one followed
        // by a version number.
        constexpr std::string_view kMarker = "TOVI-FILE-VERSION=";
        for (size_t at = data.find(kMarker); at != std::string_view::npos && version.empty();
             at = data.find(kMarker, at + 1)) {
            // Takes up to 32 digits and dots and accepts them only when a NUL follows, as at the
            // end of the version block. "TOVI-FILE-VERSION=9.3.716" and its NUL give "9.3.716"; an
            // empty or longer run sends the search on to the next marker.
            size_t end = at + kMarker.size();
            while (end < data.size() && end - at < kMarker.size() + 32 &&
                   ((data[end] >= '0' && data[end] <= '9') || data[end] == '.'))
                ++end;
            if (end > at + kMarker.size() && end < data.size() && data[end] == '\0')
                version = std::string(data.substr(at + kMarker.size(), end - at - kMarker.size()));
        }
    }
    ::munmap(map, static_cast<size_t>(st.st_size));
    return version;
}

void ReportClick(int32_t areaId, int32_t gameId) {
    // As unsigned, -1 becomes 4294967295, so this one comparison turns away negative ids as well.
    if (static_cast<uint32_t>(gameId) >= 100000u) return;
    IMainWindowPort* port = g_mainWindow;
    if (!port) return;
    ClickRecord record{areaId, gameId};
    port->Send(WM_TV_RESPONE, 0, reinterpret_cast<intptr_t>(&record));
}

void ReportUserAction(int32_t kind, int32_t gameId, const std::u16string& text) {
    IMainWindowPort* port = g_mainWindow;
    if (!port) return;
    tagActionReportInfo info;
    info.gameId = gameId;
    info.kind = kind;
    info.text = text;
    port->Send(WM_REPORT_ACTION, 0, reinterpret_cast<intptr_t>(&info));
}

void ShowStatusText(const std::u16string& text) {
    IMainWindowPort* port = g_mainWindow;
    if (!port) return;
    port->Send(WM_STATUS_TEXT, 0, reinterpret_cast<intptr_t>(&text));
}

void ShowTrayBalloon(const std::u16string* title, const std::u16string* text, int timeoutMs) {
    IMainWindowPort* port = g_mainWindow;
    if (!port) return;
    TrayBalloon balloon;
    balloon.timeoutMs = timeoutMs;
    if (title) {
        // The flag tells an empty title that was given from a null one, which leaves the flag
        // false.
        balloon.hasTitle = true;
        balloon.title = title->substr(0, 63);
    }
    if (text) {
        balloon.hasText = true;
        balloon.text = text->substr(0, 255);
    }
    port->Send(WM_TRAY_BALLOON, 0, reinterpret_cast<intptr_t>(&balloon));
}
