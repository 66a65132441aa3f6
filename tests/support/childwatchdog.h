#pragma once
// Running work that might never end (or might eat memory without end) in a forked child, so that
// such a fault fails the test instead of hanging the suite or the machine.  The limits catch a
// hang, not a slow machine.  The child reports through its exit status and leaves with _exit, so
// nothing of the parent is torn down twice.

#include "eventually.h"

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>

namespace testsupport {

// work's result (0..255) as the child returned it; nullopt when the child died, or had not ended
// after limitMs and was killed.  The child may map at most extraBytes beyond what it inherited.
inline std::optional<int> ResultInChild(const std::function<int()>& work, int limitMs = 30000,
                                        unsigned long long extraBytes = 1ull << 30) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        unsigned long long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        rlimit cap{};
        ::getrlimit(RLIMIT_AS, &cap);
        const rlim_t wanted = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + extraBytes;
        if (wanted < cap.rlim_max) cap.rlim_cur = wanted;
        ::setrlimit(RLIMIT_AS, &cap);
        ::_exit(work() & 0xFF);
    }
    if (pid < 0) return std::nullopt;
    int status = 0;
    const bool ended = Eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limitMs);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return std::nullopt;
    }
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

}  // namespace testsupport
