#pragma once
// CLogicPackagePair: one request-reply exchange: the request, the reply fragments that arrived
// for it, how often the request may be sent again and how long one send may stay unanswered.
//
// A reply belongs to the pair when it carries the request's sequence and the reply code of the
// request's command, and comes from an address the request was sent to.  Replies of the NAT
// tests 34, 38 and 44 are the exception: the servers answer them from another address on
// purpose, so those pairs take their reply from any sender (AcceptAnySender).
//
// Threads: the owner sends, waits and reads the replies; the UDP service's receiving thread
// stores replies (AddReply).  The pair's own lock guards the replies, the fragment set and the
// senders; the state is atomic.  The owner reads replies only after the exchange completed or
// after it withdrew the pair from the sender.  Time-outs are counted on the monotonic clock of
// EngineTuning, in its seconds.

#include "basepackage.h"
#include "enginetuning.h"

#include <atomic>
#include <bitset>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kestrel {

class CLogicPackagePair {
public:
    enum State : uint8_t { kNew = 1, kPending = 5, kTimedOut = 6, kComplete = 7 };

    // The request (or a reply this engine sends), the number of re-sends after a time-out, and
    // the seconds one send may stay unanswered.
    CLogicPackagePair(std::unique_ptr<CBasePackage> request, uint8_t resends, uint32_t timeout);
    CLogicPackagePair(const CLogicPackagePair&) = delete;
    CLogicPackagePair& operator=(const CLogicPackagePair&) = delete;

    // The reply code a request code waits for: -1 for none, CMD_ANY (255) takes every code.
    static int ExpectedReply(uint8_t requestCode);

    // Restarts the time-out.
    void Touch();
    CBasePackage* GetRequest() const { return request_.get(); }
    uint8_t GetResends() const { return resends_; }
    uint32_t GetTimeout() const { return timeout_; }

    // Stores a reply fragment and signals the waiter.  Refused (the caller keeps the package)
    // when a fragment with that index is already stored, or the index lies outside the
    // fragment count the reply announces.
    bool AddReply(std::unique_ptr<CBasePackage>& reply);
    size_t GetReplyCount() const;
    // Null for an index outside the list.
    CBasePackage* GetReply(size_t i) const;
    void ClearReplies();

    void SetState(uint8_t state) { state_.store(state, std::memory_order_release); }
    uint8_t GetState() const { return state_.load(std::memory_order_acquire); }
    // Complete when every fragment up to the expected count is in; timed out when more than the
    // time-out has passed since the last send; otherwise unchanged.  Answers the state.
    uint8_t UpdateState();
    // Waits in slices of `slice` until the state is no longer pending, or until *stop is set
    // (then answers the state as it is, normally still pending).
    uint8_t Wait(std::chrono::milliseconds slice, const std::atomic<bool>* stop = nullptr);

    // Sequence and reply code fit, and the reply comes from a sender the pair accepts.
    bool Matches(const CBasePackage& reply) const;
    // Records a destination of the request; replies are accepted from every one recorded.
    void NoteSentTo(const CCommunicationAddr& address);
    void AcceptAnySender() { anySender_.store(true, std::memory_order_release); }

private:
    bool FromAcceptedSender(const CCommunicationAddr& from) const;

    std::atomic<uint8_t> state_{kNew};
    const uint8_t resends_;
    const uint32_t timeout_;
    std::unique_ptr<CBasePackage> request_;
    std::atomic<bool> anySender_{false};

    mutable std::mutex lock_;  // guards everything below
    std::condition_variable event_;
    bool signalled_ = false;  // auto-reset: the waiter that sees it clears it
    uint8_t expected_ = 1;
    EngineTuning::Clock::time_point lastSend_;
    std::bitset<256> received_;
    std::vector<std::unique_ptr<CBasePackage>> packages_;
    std::vector<CCommunicationAddr> sentTo_;
};

}  // namespace kestrel
