#pragma once
// A small family of locks behind one interface, and a scoped guard over it.
//
// Time-outs are in milliseconds; -1 (any negative value) waits without limit.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

class CLock {
public:
    virtual bool Lock(int timeoutMs = -1) = 0;
    virtual bool Unlock() = 0;

protected:
    ~CLock() = default;  // never deleted through the interface
};

// A recursive mutex: the owning thread may lock it again (and must unlock as often).  A finite
// time-out gives up after that long.
class CCriticalSectionLock final : public CLock {
public:
    CCriticalSectionLock() = default;
    CCriticalSectionLock(const CCriticalSectionLock&) = delete;
    CCriticalSectionLock& operator=(const CCriticalSectionLock&) = delete;

    bool Lock(int timeoutMs = -1) override;
    bool Unlock() override;

private:
    std::recursive_timed_mutex mutex_;
};

// An auto-reset event: Lock waits until it is set and resets it, so each Unlock (set) lets exactly
// one Lock through.  Events made with the same name share one event within the process; a later
// one with an existing name keeps that event's state and ignores its own initial state.
class CEventLock final : public CLock {
public:
    explicit CEventLock(const char* name = nullptr, bool initialState = false);
    ~CEventLock();
    CEventLock(const CEventLock&) = delete;
    CEventLock& operator=(const CEventLock&) = delete;

    // True when the event was set (it is then reset); false on time-out.
    bool Lock(int timeoutMs = -1) override;
    // Sets the event.
    bool Unlock() override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

// Locks in its constructor (with a time-out) and unlocks in its destructor, but only a lock it
// really got.  A null lock is accepted and does nothing.
class CAutoLock {
public:
    explicit CAutoLock(CLock* lock, int timeoutMs = -1);
    ~CAutoLock();
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

    bool IsLocked() const { return lock_ != nullptr; }

private:
    CLock* lock_ = nullptr;  // null when the lock was not taken
};
