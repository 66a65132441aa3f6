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
        m_mutex.lock();
        return true;
    }
    return m_mutex.try_lock_for(std::chrono::milliseconds(timeoutMs));
}

bool CCriticalSectionLock::Unlock() {
    m_mutex.unlock();
    return true;
}

CEventLock::CEventLock(const char* name, bool initialState) {
    if (name && *name) {
        std::lock_guard lock(g_namedMutex);
        auto& slot = g_named[name];
        m_state = slot.lock();
        if (m_state) return;
        m_state = std::make_shared<State>();
        m_state->signalled = initialState;
        slot = m_state;
        return;
    }
    m_state = std::make_shared<State>();
    m_state->signalled = initialState;
}

CEventLock::~CEventLock() {
    std::lock_guard lock(g_namedMutex);
    m_state.reset();
    for (auto it = g_named.begin(); it != g_named.end();)
        it = it->second.expired() ? g_named.erase(it) : std::next(it);
}

bool CEventLock::Lock(int timeoutMs) {
    std::unique_lock lock(m_state->mutex);
    auto set = [this] { return m_state->signalled; };
    if (timeoutMs < 0)
        m_state->cv.wait(lock, set);
    else if (!m_state->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), set))
        return false;
    m_state->signalled = false;
    return true;
}

bool CEventLock::Unlock() {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->signalled = true;
    }
    m_state->cv.notify_one();
    return true;
}

CAutoLock::CAutoLock(CLock* lock, int timeoutMs) {
    if (lock && lock->Lock(timeoutMs)) m_lock = lock;
}

CAutoLock::~CAutoLock() {
    if (m_lock) m_lock->Unlock();
}
