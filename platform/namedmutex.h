#pragma once
// A mutex shared by name between the processes of one user, in place of a named system mutex.
//
// It is an exclusive flock(2) on "<runtime>/<name>.lock" (RuntimeDir()).  The kernel drops the
// lock when its holder closes it or dies, however it dies, so a crashed holder never blocks the
// next start; programs the holder starts do not inherit it.  The lock belongs to this object (its
// own open file), not to a thread: locking it again while held succeeds without counting, and one
// Unlock frees it.  An object is used by one thread at a time.
//
// A mutex "exists" while some process holds it.  The lock file stays behind after the last user
// (removing it would race with a process about to lock it); it is empty, private, and its presence
// alone means nothing.

#include <string>

namespace platform {

class NamedMutex {
public:
    NamedMutex() = default;
    ~NamedMutex() { Close(); }
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Opens the mutex of this name, creating its lock file when missing.  The name is CP936 text;
    // blanks and any character but "/" are fine; "", "." and ".." are refused (EINVAL).  With
    // initialOwner the lock is taken at once when it is free.  *alreadyExisted (optional) is what
    // the system's create call reports: true when the mutex is held elsewhere, and then an initial
    // owner does not get it (it may wait for it with Lock).  False when the file cannot be opened.
    bool Create(const std::string& name, bool initialOwner, bool* alreadyExisted = nullptr);
    // Opens the mutex only when its lock file exists (ENOENT otherwise).
    bool Open(const std::string& name);
    void Close();  // unlocks
    bool IsOpen() const { return fd_ >= 0; }

    bool TryLock();
    // Waits up to timeoutMs (< 0: without limit) for the lock; false on time-out (ETIMEDOUT).
    bool Lock(int timeoutMs);
    void Unlock();
    bool IsLocked() const { return locked_; }

    // True when the mutex is held, by this object or any other.  The probe takes a shared lock for
    // a moment, so a TryLock elsewhere racing with it can fail; Lock with a time-out rides over it.
    bool IsHeld() const;

    // "<runtime>/<name>.lock", or empty (errno set) for a bad name or no runtime folder.
    static std::string LockFilePath(const std::string& name);

private:
    bool OpenFile(const std::string& name, bool create);

    int fd_ = -1;
    bool locked_ = false;
};

}  // namespace platform
