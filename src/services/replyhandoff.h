#pragma once
// Hands a game-info reply from the service thread, which receives every reply, to the one
// requester that waits for it.
//
// The requester announces the message id it waits for, waits (with a time-out) and then reads the
// reply; the service thread offers every message it receives.  An offer is taken only when it
// carries the announced id and no reply has been taken for that id yet: the reply is copied, so
// the service thread never waits for the requester, and a reply that comes after its requester
// gave up (or a second reply to a repeated request) is simply dropped.  All state is behind one
// mutex; once a reply is taken it does not change until the requester lets go, so the requester
// may read it without the mutex.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

class CReplyHandOff {
public:
    // Requester: from now on a message with `id` (non-zero) is taken; any earlier reply is dropped.
    void Expect(uint64_t id);
    // Requester: it no longer waits; later messages are dropped.
    void Release();
    // Requester: waits up to timeoutMs for the reply.  True once it has been taken.
    bool Wait(int timeoutMs);
    // Requester, after Wait answered true and until Release or the next Expect: the reply's bytes.
    const std::string& Reply() const { return reply_; }

    // Service thread: offers one received message; true when it was the awaited reply.
    bool Offer(uint64_t id, const char* data, size_t length);

    // The id waited for, 0 when nobody waits.
    uint64_t PendingId() const;

private:
    mutable std::mutex mutex_;  // guards every member below
    std::condition_variable replyTaken_;
    uint64_t pendingId_ = 0;
    bool hasReply_ = false;
    std::string reply_;
};
