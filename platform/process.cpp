#include "platform/process.h"

#include "platform/codepage.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace platform {

std::optional<pid_t> SpawnProcess(const std::vector<std::string>& argv,
                                  const SpawnOptions& options) {
    if (argv.empty()) return std::nullopt;
    std::vector<std::string> utf8;
    utf8.reserve(argv.size());
    for (const auto& a : argv) {
        auto u = StrictUtf8FromCp936(a);
        if (!u) return std::nullopt;
        utf8.push_back(std::move(*u));
    }
    std::vector<char*> args;
    for (auto& a : utf8) args.push_back(a.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string dir;
    if (!options.workingDir.empty()) {
        auto d = StrictUtf8FromCp936(options.workingDir);
        if (!d) {
            posix_spawn_file_actions_destroy(&actions);
            return std::nullopt;
        }
        dir = std::move(*d);
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    }
    // The child starts with default signal dispositions and an empty signal mask.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    bool usePath = options.searchPath && utf8[0].find('/') == std::string::npos;
    int rc = usePath ? posix_spawnp(&pid, utf8[0].c_str(), &actions, &attr, args.data(), environ)
                     : posix_spawn(&pid, utf8[0].c_str(), &actions, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return std::nullopt;
    return pid;
}

std::optional<int> WaitProcess(pid_t pid, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, timeoutMs < 0 ? 0 : WNOHANG);
        if (r == pid) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
            continue;
        }
        if (r < 0 && errno != EINTR) return std::nullopt;
        if (timeoutMs >= 0) {
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

bool RunProgramArgv(const std::vector<std::string>& argv, const std::string& workingDir,
                    bool wait, int* exitStatus) {
    SpawnOptions options;
    options.workingDir = workingDir;
    auto pid = SpawnProcess(argv, options);
    if (!pid) return false;
    if (wait) {
        auto status = WaitProcess(*pid);
        if (exitStatus && status) *exitStatus = *status;
        return true;
    }
    std::thread([p = *pid] { WaitProcess(p); }).detach();
    return true;
}

}  // namespace platform
