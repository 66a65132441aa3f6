#pragma once
// The hand-over to the finishing program: "<program folder>/Updater" is started in the program
// folder with the host's process id, the host program's full path and, when given, the updater
// argument.  It waits for the host to end, moves the staged files over the program folder and
// starts the program again.

#include <optional>
#include <string>
#include <vector>

namespace updater {

class UpdateContext;

// The argument vector for the finishing program, or nullopt when the parameters, written as the
// quoted command line "pid" "path" "argument", would exceed 511 characters, or the argument
// (UTF-8) cannot be passed on.
std::optional<std::vector<std::string>> FinishingProgramArguments(
    const UpdateContext& context, const std::optional<std::string>& updaterArgument);

// Starts the finishing program; up to three more tries a second apart.  True once one start
// succeeded.
bool LaunchUpdaterExe(UpdateContext& context, const std::optional<std::string>& updaterArgument);

}  // namespace updater
