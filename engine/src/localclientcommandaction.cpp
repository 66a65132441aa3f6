/*
 * Sends request pairs over the UDP service and matches incoming replies to the pairs still
 * waiting. Send passes the work to Dispatch, which lists, sends and withdraws according to the
 * flags, and with kWait then loops over waiting and re-sending. MatchReply, called from the
 * receiving thread, finds the pair in the pending list and adds the reply to it. Pairs are not
 * owned, so each must be withdrawn before its owner deletes it.
 */
#include "localclientcommandaction.h"

#include "baselog.h"
#include "clientudpservice.h"
#include "enginetuning.h"
#include "logicpackagepair.h"

#include <algorithm>

namespace kestrel {

size_t CLocalClientCommandAction::PendingCount() const {
    OptexLock guard(lock_);
    return pending_.size();
}

// The steps run in the order list, send, withdraw: a pair listed only after sending could miss a
// fast reply. A failed send returns early and leaves the pair listed.
bool CLocalClientCommandAction::Dispatch(CLogicPackagePair* pair, int flags) {
    if (flags & (kKeep | kWait)) {
        OptexLock guard(lock_);
        // A pair is listed once at most, however often it is dispatched.
        if (std::find(pending_.begin(), pending_.end(), pair) == pending_.end())
            pending_.push_back(pair);
    }
    if (flags & kSend) {
        CBasePackage* request = pair->GetRequest();
        if (!request || !service_) return false;
        // Destination, send time and pending state are set before the datagram leaves, so that
        // even an immediate reply finds the pair ready for it.
        const uint8_t before = pair->GetState();
        pair->NoteSentTo(request->GetAddress());
        pair->Touch();
        pair->SetState(CLogicPackagePair::kPending);
        if (service_->Send(request) < 0) {
            pair->SetState(before);
            return false;
        }
    }
    if (flags & kWithdraw) {
        OptexLock guard(lock_);
        pending_.erase(std::remove(pending_.begin(), pending_.end(), pair), pending_.end());
    }
    return true;
}

bool CLocalClientCommandAction::Send(CLogicPackagePair* pair, int flags,
                                     const std::atomic<bool>* stop) {
    if (!pair) return false;
    if (!Dispatch(pair, flags)) {
        // The waiting caller may delete the pair after a failure, so it must not stay on the list.
        if (flags & kWait) Dispatch(pair, kWithdraw);
        return false;
    }
    if (!(flags & kWait)) return true;

    uint8_t state = CLogicPackagePair::kPending;
    int resent = 0;
    for (;;) {
        state = pair->Wait(EngineTuning::Slice(), stop);
        // Only a time-out leads to a re-send. With GetResends() at 2 the request goes out up to
        // three times: once above and twice here.
        if (state != CLogicPackagePair::kTimedOut || resent == pair->GetResends()) break;
        ++resent;
        // Only kSend is needed, as the pair is still listed. If this send fails, state still holds
        // the time-out, so the exchange is logged and answered as one.
        if (!Dispatch(pair, kSend)) break;
    }
    if (state == CLogicPackagePair::kTimedOut) {
        const CBasePackage* request = pair->GetRequest();
        LogPrint("接受 %d  %d 命令超时\n", request ? request->GetSequence() : 0,
                 request ? request->GetCommand() : 0);
    }
    Dispatch(pair, kWithdraw);
    return state == CLogicPackagePair::kComplete;
}

bool CLocalClientCommandAction::SendAll(CLogicPackagePair* pair) {
    if (!pair || !service_) return false;
    bool all = true;
    for (size_t i = 0; i < pair->GetReplyCount(); ++i)
        if (service_->Send(pair->GetReply(i)) < 0) all = false;
    return all;
}

bool CLocalClientCommandAction::MatchReply(std::unique_ptr<CBasePackage> reply) {
    if (!reply) return false;
    // Held through AddReply, so a withdrawal waits until the pair is no longer in use here.
    OptexLock guard(lock_);
    for (CLogicPackagePair* pair : pending_) {
        // Complete pairs are passed over, so a reply can still reach a later pair that it matches.
        if (pair->GetState() == CLogicPackagePair::kComplete || !pair->Matches(*reply)) continue;
        pair->AddReply(reply);  // a refused duplicate is dropped with `reply`
        return true;
    }
    return false;
}

}  // namespace kestrel
