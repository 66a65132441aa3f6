#pragma once
// CLocalClientCommandAction: the request sender.  It sends a pair's request through the UDP
// service, keeps the pairs that wait for replies on a pending list, lets the calling thread wait
// for the outcome in slices, and gives every reply the UDP service receives to the first pending
// pair it answers.
//
// Send flags, combined by or:
//   kSend (1)     send the request now; the pair becomes pending
//   kKeep (2)     put the pair on the pending list first (its owner polls and withdraws it)
//   kWithdraw (4) take the pair off the pending list
//   kWait (8)     list, send, wait for the outcome with re-sends, and take it off again
// In use: 1 (replies), 3 (send and keep), 9 (send and wait), 4 (withdraw).
//
// Threads: any thread sends; the UDP service's receiving thread calls MatchReply.  The lock
// guards only the pending list and is never held while sending or waiting.  A pair stays alive
// while it is on the list: its owner withdraws it before deleting it.

#include "commandaction.h"
#include "optex.h"

#include <atomic>
#include <memory>
#include <vector>

namespace kestrel {

class CBasePackage;
class CClientUdpService;

class CLocalClientCommandAction : public CCommandAction {
public:
    enum Flags : int { kSend = 1, kKeep = 2, kWithdraw = 4, kWait = 8 };

    bool Send(CLogicPackagePair* pair, int flags) override { return Send(pair, flags, nullptr); }
    // With kWait the exchange is also given up, answering false, once *stop is set; the flag is
    // looked at every wait slice, so a stopping thread is never held up by a time-out.
    bool Send(CLogicPackagePair* pair, int flags, const std::atomic<bool>* stop);
    // Sends every package stored in the pair, in order, without pairing; false when any send
    // failed (after trying them all).
    bool SendAll(CLogicPackagePair* pair) override;

    // A received reply: handed to the first pending, incomplete pair it matches (a duplicate
    // fragment is then dropped).  False when no pair took it; the package is gone either way.
    bool MatchReply(std::unique_ptr<CBasePackage> reply);

    void SetService(CClientUdpService* service) { service_ = service; }
    CClientUdpService* GetService() const { return service_; }
    size_t PendingCount() const;

private:
    bool Dispatch(CLogicPackagePair* pair, int flags);

    mutable Optex lock_;                       // guards pending_
    CClientUdpService* service_ = nullptr;     // not owned
    std::vector<CLogicPackagePair*> pending_;  // not owned, in insertion order
};

}  // namespace kestrel
