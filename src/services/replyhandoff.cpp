/*
 * Implements a one-slot mailbox: Expect and Release empty it, Offer fills it once per Expect, and
 * Wait sleeps until it is full or time runs out.
 */
#include "services/replyhandoff.h"

#include <chrono>

void CReplyHandOff::Expect(uint64_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    pendingId_ = id;
    hasReply_ = false;
    reply_.clear();
}

void CReplyHandOff::Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    pendingId_ = 0;
    hasReply_ = false;
    reply_.clear();
}

bool CReplyHandOff::Wait(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is tested before sleeping, so a reply taken between Expect and Wait returns at
    // once; a negative time-out only polls.
    return replyTaken_.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                                [this] { return hasReply_; });
}

bool CReplyHandOff::Offer(uint64_t id, const char* data, size_t length) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (pendingId_ == 0 || id != pendingId_ || hasReply_) return false;
        reply_.assign(data, length);
        hasReply_ = true;
    }
    replyTaken_.notify_all();
    return true;
}

uint64_t CReplyHandOff::PendingId() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pendingId_;
}
