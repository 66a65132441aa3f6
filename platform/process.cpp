/*
 * Starts programs in two ways and collects those that remain children of this process.
 * SpawnProcess uses posix_spawn and leaves a child that has to be collected with WaitProcess,
 * which RunProgramArgv does either at once or on a background thread. SpawnDetached forks twice
 * instead, so the program ends up with another parent. Both convert their arguments first and
 * refuse to start anything when the conversion fails.
 */
#include "platform/process.h"

#include "platform/codepage.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

extern char** environ;

namespace platform {

namespace {

// The arguments as the kernel takes them: UTF-8, with the null entry that ends the list.
struct KernelArgs {
    std::vector<std::string> utf8;
    // Points into the strings of utf8. Moving the struct keeps the pointers good, but a copy would
    // still point at the original's text.
    std::vector<char*> pointers;
};

std::optional<KernelArgs> ToKernelArgs(const std::vector<std::string>& argv) {
    // An empty list is refused here, so callers may use utf8[0] unchecked.
    if (argv.empty()) return std::nullopt;
    KernelArgs args;
    args.utf8.reserve(argv.size());
    for (const auto& a : argv) {
        auto u = StrictUtf8FromCp936(a);
        if (!u) return std::nullopt;
        args.utf8.push_back(std::move(*u));
    }
    // Pointers are taken only when utf8 has stopped growing: a short string may keep its
    // characters inside the object, which a reallocation would move.
    for (auto& a : args.utf8) args.pointers.push_back(a.data());
    args.pointers.push_back(nullptr);
    return args;
}

}  // namespace

std::optional<pid_t> SpawnProcess(const std::vector<std::string>& argv,
                                  const SpawnOptions& options) {
    auto kernelArgs = ToKernelArgs(argv);
    if (!kernelArgs) return std::nullopt;
    std::vector<std::string>& utf8 = kernelArgs->utf8;
    std::vector<char*>& args = kernelArgs->pointers;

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
        // The folder change happens in the child, so this process's own working folder, shared by
        // its threads, stays as it is.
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
    // Without these flags the mask and the signal set stored above would have no effect.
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

bool SpawnDetached(const std::vector<std::string>& argv, const SpawnOptions& options) {
    // Everything is prepared before forking: the children only make system calls.
    auto args = ToKernelArgs(argv);
    if (!args) return false;
    std::optional<std::string> dir;
    if (!options.workingDir.empty() && !(dir = StrictUtf8FromCp936(options.workingDir)))
        return false;
    const bool usePath = options.searchPath && args->utf8[0].find('/') == std::string::npos;

    // The grandchild reports a failed start through the pipe; a successful exec closes it.
    int report[2];
    // O_CLOEXEC is set as the pipe is made, so a program started meanwhile by another thread
    // cannot keep the write end open past its exec.
    if (::pipe2(report, O_CLOEXEC) != 0) return false;
    const pid_t middle = ::fork();
    if (middle < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    // Both children leave through _exit, which skips exit handlers and does not flush stdio
    // buffers copied from the parent.
    if (middle == 0) {
        // The middle child ends at once, so the program is handed to init (or a subreaper).
        if (::fork() != 0) ::_exit(0);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // The call fails for SIGKILL and SIGSTOP, which is harmless because they cannot be changed
        // anyway.
        for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
        int error = 0;
        if (dir && ::chdir(dir->c_str()) != 0) {
            error = errno;
        } else {
            if (usePath)
                ::execvp(args->pointers[0], args->pointers.data());
            else
                ::execv(args->pointers[0], args->pointers.data());
            error = errno;
        }
        ssize_t ignored = ::write(report[1], &error, sizeof error);
        (void)ignored;
        ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    // Collects the middle child, which would otherwise stay a zombie.
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t n;
    // Blocks until the pipe delivers an error number or reaches its end. The end can only come
    // because this process closed its own write end above.
    while ((n = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
}

// Without a limit waitpid blocks; otherwise it polls about every 5 ms, and a timeout of 0 checks
// once. After a time-out the process is still uncollected, so the caller can wait again. A failed
// waitpid, as for a process already collected, gives nullopt too.
std::optional<int> WaitProcess(pid_t pid, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, timeoutMs < 0 ? 0 : WNOHANG);
        if (r == pid) {
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            // A process killed by signal 9 gives 137.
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
        // When the wait fails, exitStatus keeps its old value and the result is still true, since
        // it reports only the start.
        if (exitStatus && status) *exitStatus = *status;
        return true;
    }
    // The id is captured by value because the thread outlives this call; it lasts as long as the
    // program runs.
    std::thread([p = *pid] { WaitProcess(p); }).detach();
    return true;
}

}  // namespace platform
