#pragma once
// Second processes for the tests of the cross-process primitives: a forked child runs a function
// and reports through its exit status, or holds something until it is killed or released.
// Children use _exit, so nothing of the parent (gtest's state, open objects) is torn down twice.

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>

namespace platformtest {

constexpr uid_t kNobody = 65534;

// Runs fn in a child; its result (0..255) is the exit status, -1 when the child died by a signal.
inline int RunInChild(const std::function<int()>& fn) {
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(fn());
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Drops a child to the unprivileged user; false when that fails.
inline bool BecomeNobody() {
    return ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

// A child that runs setup, tells the parent whether it worked, then waits until the parent kills
// it or releases it (closing the control pipe), and then exits with onRelease's result.
class HeldChild {
public:
    HeldChild(const std::function<bool()>& setup, const std::function<int()>& onRelease = {}) {
        int report[2], control[2];
        if (::pipe(report) != 0 || ::pipe(control) != 0) return;
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(report[0]);
            ::close(control[1]);
            char ok = setup() ? '1' : '0';
            if (::write(report[1], &ok, 1) != 1) ::_exit(3);
            char c;
            while (::read(control[0], &c, 1) > 0) {
            }
            ::_exit(onRelease ? onRelease() : 0);
        }
        ::close(report[1]);
        ::close(control[0]);
        char ok = 0;
        ready_ = pid_ > 0 && ::read(report[0], &ok, 1) == 1 && ok == '1';
        ::close(report[0]);
        control_ = control[1];
    }
    ~HeldChild() { Kill(); }
    HeldChild(const HeldChild&) = delete;
    HeldChild& operator=(const HeldChild&) = delete;

    bool ready() const { return ready_; }
    pid_t pid() const { return pid_; }

    void Kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        Reap();
    }
    // Stops the child (SIGSTOP) and waits until it has stopped: kill alone returns before that.
    bool Suspend() {
        int status = 0;
        return pid_ > 0 && ::kill(pid_, SIGSTOP) == 0 &&
               ::waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
    }
    // Lets the child finish normally; its exit status.
    int Release() {
        if (pid_ <= 0) return -1;
        return Reap();
    }

private:
    int Reap() {
        if (control_ >= 0) ::close(control_);
        control_ = -1;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t pid_ = -1;
    int control_ = -1;
    bool ready_ = false;
};

}  // namespace platformtest
