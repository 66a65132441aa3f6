/*
 * Holds what the update steps share and passes their reports on to the host's callbacks. The
 * constructor settles the program path, from the environment or the running executable, and
 * derives from it the folder that the staging path builds on. Reports made without a callback set
 * are dropped.
 */
#include "updatecontext.h"

#include "platform/codepage.h"

#include <unistd.h>

#include <climits>
#include <ctime>
#include <random>
#include <vector>

namespace updater {
namespace {

std::string RunningProgram() {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink adds no terminator and cuts long paths silently, so a completely filled buffer
    // counts as a failure.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return {};
    return platform::StrictCp936FromUtf8(std::string(buffer, static_cast<size_t>(n)))
        .value_or(std::string());
}

}  // namespace

UpdateContext::UpdateContext(UpdaterEnvironment environment)
    : log_(std::move(environment.logFolder)),
      programPath_(environment.programPath.empty() ? RunningProgram()
                                                   : std::move(environment.programPath)),
      random_(std::move(environment.random)) {
    auto slash = programPath_.find_last_of('/');
    // "/opt/app/Client" gives "/opt/app"; a path without a slash leaves the folder empty.
    if (slash != std::string::npos) programFolder_ = programPath_.substr(0, slash);
}

void UpdateContext::SetEventCallback(UpdateEventCallback callback, void* param) {
    // Callback and param are replaced independently, so passing just one of them leaves the other
    // as it was.
    if (callback) event_ = callback;
    if (param) eventParam_ = param;
}

void UpdateContext::SetStatusCallback(UpdateStatusCallback callback) {
    if (callback) status_ = callback;
}

void UpdateContext::SetProgressCallback(UpdateProgressCallback callback) {
    if (callback) progress_ = callback;
}

void UpdateContext::RaiseEvent(int code, void* info) const {
    if (event_) event_(code, info, eventParam_);
}

void UpdateContext::Status(std::string_view utf8Text, int percent) {
    // Stored even when no callback is set, because later calls that give just a percentage repeat
    // this text.
    statusText_ = platform::Cp936FromUtf8(utf8Text);
    Status(percent);
}

void UpdateContext::Status(int percent) {
    if (!status_) return;
    // The callback takes a modifiable text; it gets its own copy.
    std::vector<char> text(statusText_.begin(), statusText_.end());
    // The terminator also keeps data() a valid C string when no status text has been set yet.
    text.push_back('\0');
    status_(text.data(), percent);
}

void UpdateContext::Progress(const std::string& fileName, int speed, int fileSize, int fileReceived,
                             int totalSize, int totalReceived) const {
    if (progress_)
        progress_(fileName.c_str(), speed, fileSize, fileReceived, totalSize, totalReceived);
}

unsigned UpdateContext::Random() const {
    if (random_) return random_();
    // Seeded with whole seconds, so picks within the same second give the same number.
    std::minstd_rand generator(static_cast<unsigned>(std::time(nullptr)));
    return static_cast<unsigned>(generator());
}

}  // namespace updater
