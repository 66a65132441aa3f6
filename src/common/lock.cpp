/*
 * Implements the locks over standard primitives: a recursive timed mutex, and an event made of a
 * flag, a mutex and a condition variable. Named events meet through a process-wide map of weak
 * pointers, so the map itself keeps no event alive; constructors join or create an entry under the
 * map's mutex, and destructors sweep out the expired ones. CAutoLock works with either kind
 * through the common interface.
 */
#include "common/lock.h"

#include <map>

struct CEventLock::State {
    std::mutex mutex;  // guards signalled
    std::condition_variable cv;
    bool signalled = false;
};

namespace {

// Named events of this process.  Entries expire with the last event of their name.
std::mutex g_namedMutex;  // guards g_named
std::map<std::string, std::weak_ptr<CEventLock::State>> g_named;

}  // namespace

bool CCriticalSectionLock::Lock(int timeoutMs) {
    if (timeoutMs < 0) {
        mutex_.lock();
        return true;
    }
    return mutex_.try_lock_for(std::chrono::milliseconds(timeoutMs));
}

bool CCriticalSectionLock::Unlock() {
    mutex_.unlock();
    return true;
}

CEventLock::CEventLock(const char* name, bool initialState) {
    if (name && *name) {
        std::lock_guard lock(g_namedMutex);
        auto& slot = g_named[name];
        state_ = slot.lock();
        if (state_) return;
        state_ = std::make_shared<State>();
        state_->signalled = initialState;
        slot = state_;
        return;
    }
    state_ = std::make_shared<State>();
    state_->signalled = initialState;
}

CEventLock::~CEventLock() {
    std::lock_guard lock(g_namedMutex);
    // Releases the state before the sweep, so that this event's own entry already counts as
    // expired if this was its last user.
    state_.reset();
    for (auto it = g_named.begin(); it != g_named.end();)
        it = it->second.expired() ? g_named.erase(it) : std::next(it);
}

bool CEventLock::Lock(int timeoutMs) {
    std::unique_lock lock(state_->mutex);
    // Covers both an event set before the wait began and a wake-up without a set.
    auto set = [this] { return state_->signalled; };
    if (timeoutMs < 0)
        state_->cv.wait(lock, set);
    else if (!state_->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), set))
        return false;
    state_->signalled = false;
    return true;
}

bool CEventLock::Unlock() {
    {
        std::lock_guard lock(state_->mutex);
        state_->signalled = true;
    }
    // Notifies after the mutex is released, so the woken thread need not block on it at once.
    state_->cv.notify_one();
    return true;
}

CAutoLock::CAutoLock(CLock* lock, int timeoutMs) {
    if (lock && lock->Lock(timeoutMs)) lock_ = lock;
}

CAutoLock::~CAutoLock() {
    if (lock_) lock_->Unlock();
}
