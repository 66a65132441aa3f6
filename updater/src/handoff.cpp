/*
 * Builds the finishing program's arguments and starts it, while the status climbs from 85 to 99.
 * The arguments are checked once, before the first start, so unusable ones end the hand-over at
 * once, whereas a failed start is tried again.
 */
#include "handoff.h"

#include "statustexts.h"
#include "updatecontext.h"

#include "platform/codepage.h"
#include "platform/process.h"

#include <unistd.h>

#include <chrono>
#include <thread>

namespace updater {
namespace {

constexpr size_t kMaxParameters = 511;  // characters, as a quoted command line
constexpr int kRetryPercents[] = {97, 98, 99};

}  // namespace

std::optional<std::vector<std::string>> FinishingProgramArguments(
    const UpdateContext& context, const std::optional<std::string>& updaterArgument) {
    // Worked length: a pid of 4 digits and a path of 20 characters give 4 + 2 + 1 + 20 + 2 = 29;
    // an argument of 5 adds 1 + 5 + 2, which makes 37.
    const std::string pid = std::to_string(::getpid());
    // "pid" "path" and, with an argument, a blank and "argument".
    size_t length = pid.size() + 2 + 1 + platform::Utf16FromCp936(context.programPath()).size() + 2;
    std::vector<std::string> argv = {context.programFolder() + "/Updater", pid,
                                     context.programPath()};
    if (updaterArgument) {
        // Counted in UTF-16 units although the vector carries CP936 bytes, so a Chinese character
        // counts once here, not twice.
        length += 1 + platform::Utf16FromUtf8(*updaterArgument).size() + 2;
        auto narrow = platform::StrictCp936FromUtf8(*updaterArgument);
        if (!narrow) return std::nullopt;
        argv.push_back(std::move(*narrow));
    }
    if (length > kMaxParameters) return std::nullopt;
    return argv;
}

bool LaunchUpdaterExe(UpdateContext& context, const std::optional<std::string>& updaterArgument) {
    context.Status(kRestartLater, 85);
    auto argv = FinishingProgramArguments(context, updaterArgument);
    if (!argv) return false;
    context.Status(96);
    // Never looked up in PATH: only the program folder's own finishing program is started.
    if (platform::RunProgramArgv(*argv, context.programFolder(), false)) return true;
    // Each wait comes before its try, so giving up takes at least 3 seconds, during which the
    // caller's thread is blocked.
    for (int percent : kRetryPercents) {
        context.Status(percent);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        if (platform::RunProgramArgv(*argv, context.programFolder(), false)) return true;
    }
    return false;
}

}  // namespace updater
