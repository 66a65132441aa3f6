#pragma once
// CDownloadPeer: the common base of a download task's sources: another client that shares the
// file, or an HTTP or FTP URL (CP2SDownloadPeer).  The task drives every source through these
// operations: it connects sources in states 0 to 3, offers work to ready ones, drives the
// transfers of those that hold work, and counts the discarded ones.
//
// States: 0 to be connected, 1 waiting for the answer to the first contact (peer), 2 to ask for
// the resource information (peer), 3 waiting for it (peer), 4 ready for work, 6 holds work, 7
// its work is done and it is ready again, -1 discarded.
//
// Threads: the task's download loop connects, the part thread offers work and drives
// transfers; the state is atomic.  Abort may come from any thread.

#include "communicationaddr.h"

#include <atomic>
#include <cstdint>

namespace kestrel {

class CPiece;

class CDownloadPeer {
public:
    enum State : int32_t {
        kToConnect = 0,
        kCalling = 1,
        kAskInfo = 2,
        kWaitInfo = 3,
        kReady = 4,
        kBusy = 6,
        kDone = 7,
        kDiscarded = -1,
    };

    CDownloadPeer() = default;
    virtual ~CDownloadPeer() = default;
    CDownloadPeer(const CDownloadPeer&) = delete;
    CDownloadPeer& operator=(const CDownloadPeer&) = delete;

    // Whether the source can serve that part.
    virtual bool HasPart(uint16_t partIndex) const = 0;
    void SetAddress(const CCommunicationAddr& address) { address_ = address; }
    const CCommunicationAddr& GetAddress() const { return address_; }
    void SetState(int32_t state) { state_.store(state, std::memory_order_release); }
    int32_t GetState() const { return state_.load(std::memory_order_acquire); }
    // One connection step; the task passes its NAT class, 3 and 5, which sources may ignore.
    // Answers the state.
    virtual int32_t Connect(int natClass, int tries, int seconds) = 0;
    // Takes one block as work: state 6.  Answers the state.
    virtual int32_t AssignBlocks(CPiece* block) = 0;
    // One transfer step of the work held.  Answers the state.
    virtual int32_t Transfer() = 0;
    // Drops pending requests and ends transfers before deletion; waits for their threads.
    virtual void Release() = 0;
    // Ends every network wait of the source at once, from any thread, without freeing anything;
    // the source is released afterwards.
    virtual void Abort() {}
    // After Abort, on the thread that drives the transfers: ends the work held and keeps what
    // of it arrived.
    virtual void Settle() {}

private:
    std::atomic<int32_t> state_{kToConnect};
    CCommunicationAddr address_;
};

}  // namespace kestrel
