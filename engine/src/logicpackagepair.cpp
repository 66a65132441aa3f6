/*
 * Collects the reply fragments of one request and decides when the exchange is over. Matches tests
 * whether a reply belongs here, AddReply files it and wakes Wait, and Wait has UpdateState derive
 * the state from the fragment set and the clock. Wait goes on looping only while the state is
 * kPending, so that must be set beforehand. Unless any sender is accepted, NoteSentTo must record
 * a destination before a reply from it can match.
 */
#include "logicpackagepair.h"

#include "commandrecords.h"

namespace kestrel {

CLogicPackagePair::CLogicPackagePair(std::unique_ptr<CBasePackage> request, uint8_t resends,
                                     uint32_t timeout)
    : resends_(resends),
      timeout_(timeout),
      request_(std::move(request)),
      lastSend_(EngineTuning::Now()) {}

int CLogicPackagePair::ExpectedReply(uint8_t code) {
    if (code == CMD_CALL_ME_NOTIFY) return CMD_CALL_ME_RESP;
    if (code == CMD_ANY) return CMD_ANY;
    // Every other request is answered by the code after it.
    return CBasePackage::IsRequestCode(code) ? code + 1 : -1;
}

void CLogicPackagePair::Touch() {
    std::lock_guard<std::mutex> guard(lock_);
    lastSend_ = EngineTuning::Now();
}

bool CLogicPackagePair::AddReply(std::unique_ptr<CBasePackage>& reply) {
    if (!reply) return false;
    // Counts of 0 and 1 both mean an unfragmented reply, whose only valid index is then 0.
    const uint8_t count = reply->GetFragmentCount() < 2 ? 1 : reply->GetFragmentCount();
    const uint8_t index = reply->GetFragmentIndex();
    if (index >= count) return false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (received_.test(index)) return false;
        expected_ = count;
        received_.set(index);
        packages_.push_back(std::move(reply));
        signalled_ = true;
    }
    event_.notify_all();
    return true;
}

size_t CLogicPackagePair::GetReplyCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return packages_.size();
}

// The pair keeps ownership. Later AddReply calls leave the pointer valid, but ClearReplies
// destroys the package behind it.
CBasePackage* CLogicPackagePair::GetReply(size_t i) const {
    std::lock_guard<std::mutex> guard(lock_);
    return i < packages_.size() ? packages_[i].get() : nullptr;
}

void CLogicPackagePair::ClearReplies() {
    std::lock_guard<std::mutex> guard(lock_);
    packages_.clear();
    received_.reset();
    expected_ = 1;
}

uint8_t CLogicPackagePair::UpdateState() {
    std::lock_guard<std::mutex> guard(lock_);
    bool all = true;
    for (unsigned i = 0; i < expected_ && all; ++i) all = received_.test(i);
    // Completeness is tested before the clock, so a full set wins even after the time-out. With
    // three fragments expected and 0 and 2 stored, the loop stops at 1 and the clock decides.
    if (all) {
        SetState(kComplete);
    } else if (EngineTuning::Now() - lastSend_ > EngineTuning::Second() * timeout_) {
        SetState(kTimedOut);
    }
    return GetState();
}

uint8_t CLogicPackagePair::Wait(std::chrono::milliseconds slice, const std::atomic<bool>* stop) {
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(lock_);
            // The flag catches a reply stored before this wait began. An expired slice falls
            // through as well, which is how a time-out gets noticed without a reply.
            event_.wait_for(guard, slice, [this] { return signalled_; });
            signalled_ = false;
        }
        // UpdateState takes the same non-recursive lock, so the guard above must be gone by now.
        uint8_t state = UpdateState();
        if (state != kPending) return state;
        if (stop && stop->load(std::memory_order_acquire)) return state;
    }
}

bool CLogicPackagePair::Matches(const CBasePackage& reply) const {
    if (!request_ || !reply.SameSequence(*request_)) return false;
    int expected = ExpectedReply(request_->GetCommand());
    if (expected < 0 || (expected != CMD_ANY && expected != reply.GetCommand())) return false;
    return FromAcceptedSender(reply.GetAddress());
}

void CLogicPackagePair::NoteSentTo(const CCommunicationAddr& address) {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& known : sentTo_)
        if (known.SameEndpoint(address)) return;
    sentTo_.push_back(address);
}

bool CLogicPackagePair::FromAcceptedSender(const CCommunicationAddr& from) const {
    if (anySender_.load(std::memory_order_acquire)) return true;
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& known : sentTo_)
        if (known.SameEndpoint(from)) return true;
    return false;
}

}  // namespace kestrel
