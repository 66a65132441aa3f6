#pragma once
// Starting programs.  Arguments always travel as a vector: nothing is ever passed through a shell,
// so no text from outside can add options or commands.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct SpawnOptions {
    std::string workingDir;          // empty: inherit
    bool searchPath = true;          // a program name without "/" is looked up in PATH
};

// Starts argv[0] with argv (all CP936 narrow text, converted to UTF-8).  Returns the process id,
// or nullopt when the program could not be started (missing, not executable, bad folder).
std::optional<pid_t> SpawnProcess(const std::vector<std::string>& argv,
                                  const SpawnOptions& options = {});

// Waits for a started process; its exit status (0..255), or 128 + signal when it was killed.
// timeoutMs < 0 waits without limit; nullopt on time-out (the process is left running).
std::optional<int> WaitProcess(pid_t pid, int timeoutMs = -1);

// Starts argv[0] as SpawnProcess does, but detached: it is not this process's child, so nothing
// here has to collect it, and no thread is left behind (for code in a library that may be
// unloaded).  False when the program could not be started.
bool SpawnDetached(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// Starts a program and either waits for it or leaves it running (a background reaper collects it
// when it ends, so no zombie is left).  False when the start failed.
bool RunProgramArgv(const std::vector<std::string>& argv, const std::string& workingDir,
                    bool wait, int* exitStatus = nullptr);

}  // namespace platform
