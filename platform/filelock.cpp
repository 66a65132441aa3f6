/*
 * Keeps a lock by keeping a descriptor open: TryLock opens and checks the file, then takes flock
 * on it, and Unlock closes it.
 */
#include "platform/filelock.h"

#include "platform/fileio.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool FileLock::TryLock(const std::string& path) {
    // A lock already held is given up first, even if the new attempt then fails.
    Unlock();
    const int fd = OpenFile(path, O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    int rc = -1;
    if (IsOwnRegularFile(fd)) {
        do {
            rc = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (rc != 0 && errno == EINTR);
    }
    if (rc != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    fd_ = fd;
    return true;
}

void FileLock::Unlock() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace platform
