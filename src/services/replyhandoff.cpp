#include "services/replyhandoff.h"

#include <chrono>

void CReplyHandOff::Expect(uint64_t id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pendingId = id;
    m_hasReply = false;
    m_reply.clear();
}

void CReplyHandOff::Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pendingId = 0;
    m_hasReply = false;
    m_reply.clear();
}

bool CReplyHandOff::Wait(int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_taken.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                            [this] { return m_hasReply; });
}

bool CReplyHandOff::Offer(uint64_t id, const char* data, size_t length) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pendingId == 0 || id != m_pendingId || m_hasReply) return false;
        m_reply.assign(data, length);
        m_hasReply = true;
    }
    m_taken.notify_all();
    return true;
}

uint64_t CReplyHandOff::PendingId() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pendingId;
}
