/*
 * Maps a name to a lock file, opens it and places flock calls on the descriptor, so the kernel
 * does the exclusion between processes. Create and Open both go through OpenFile, and the locking
 * calls have nothing to act on until it has succeeded. The descriptor and the locked_ flag are the
 * whole state; the flag follows this object's own successful calls, while IsHeld asks the kernel
 * about other holders.
 */
#include "platform/namedmutex.h"

#include "platform/fileio.h"
#include "platform/userdirs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace platform {
namespace {

// Retries on EINTR, so a signal arriving during the call is not mistaken for a failure to lock.
int Flock(int fd, int op) {
    int rc;
    do {
        rc = ::flock(fd, op);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

}  // namespace

std::string NamedMutex::LockFilePath(const std::string& name) {
    // The explicit length 2 puts the NUL into the searched set; a name holding one would be cut
    // short as a C path.
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string("/\0", 2)) != std::string::npos) {
        errno = EINVAL;
        return {};
    }
    auto dir = RuntimeDir();
    if (!dir) {
        if (errno == 0) errno = EACCES;
        return {};
    }
    return *dir + "/" + name + ".lock";
}

bool NamedMutex::OpenFile(const std::string& name, bool create) {
    Close();
    std::string path = LockFilePath(name);
    if (path.empty()) return false;
    int fd = platform::OpenFile(path, O_RDWR | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
    if (fd < 0) return false;
    // The folder is private, but a lock file must still be a plain file of ours.
    if (!platform::IsOwnRegularFile(fd)) {
        // close may overwrite errno, so the reason for the refusal is carried across it.
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    fd_ = fd;
    return true;
}

bool NamedMutex::Create(const std::string& name, bool initialOwner, bool* alreadyExisted) {
    if (alreadyExisted) *alreadyExisted = false;
    if (!OpenFile(name, true)) return false;
    // With initialOwner the attempt to lock is itself the test, which leaves no gap between
    // looking and taking.
    bool existed = initialOwner ? !TryLock() : IsHeld();
    if (alreadyExisted) *alreadyExisted = existed;
    return true;
}

bool NamedMutex::Open(const std::string& name) {
    return OpenFile(name, false);
}

void NamedMutex::Close() {
    if (fd_ < 0) return;
    ::close(fd_);  // drops the lock with the last reference to the open file
    fd_ = -1;
    locked_ = false;
}

bool NamedMutex::TryLock() {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    if (Flock(fd_, LOCK_EX | LOCK_NB) != 0) return false;
    locked_ = true;
    return true;
}

bool NamedMutex::Lock(int timeoutMs) {
    // flock has no time-out of its own; poll with a short, growing pause.
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (TryLock()) return true;
        // Only a lock held elsewhere is worth waiting for; EBADF from an unopened object ends the
        // loop at once.
        if (errno != EWOULDBLOCK) return false;
        auto now = Clock::now();
        if (timeoutMs >= 0 && now >= deadline) {
            errno = ETIMEDOUT;
            return false;
        }
        // The last sleep is cut to the time left: with 4 ms remaining, a pause of 8 ms becomes 4.
        std::this_thread::sleep_for(timeoutMs < 0
                                        ? Clock::duration(pause)
                                        : std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(10));
    }
}

void NamedMutex::Unlock() {
    if (fd_ >= 0 && locked_) Flock(fd_, LOCK_UN);
    locked_ = false;
}

bool NamedMutex::IsHeld() const {
    if (fd_ < 0) return false;
    // Must precede the probe: on our own descriptor LOCK_SH would convert the exclusive lock and
    // LOCK_UN would then release it.
    if (locked_) return true;
    if (Flock(fd_, LOCK_SH | LOCK_NB) != 0) return errno == EWOULDBLOCK;
    Flock(fd_, LOCK_UN);
    return false;
}

}  // namespace platform
