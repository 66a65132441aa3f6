#pragma once
// An exclusive lock on a file at a given path, held while the object keeps it: flock(2) on a
// private lock file (created 0600 when missing).  Unlike NamedMutex, which belongs to the
// session's runtime folder, this one belongs to a place on the disk, so every session of every
// user that opens the same path meets it.  The kernel drops the lock when its holder closes it or
// dies; programs the holder starts do not inherit it.  Used by one thread at a time.

#include <string>

namespace platform {

class FileLock {
public:
    FileLock() = default;
    ~FileLock() { Unlock(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Takes the lock on `path` (CP936) without waiting.  False with EWOULDBLOCK when another
    // holder has it, with another errno when the file cannot be opened or is no plain file of
    // this user (a link is not followed).
    bool TryLock(const std::string& path);
    void Unlock();
    bool IsLocked() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace platform
