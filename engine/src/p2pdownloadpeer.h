#pragma once
// CP2PDownloadPeer: another client of the platform that shares the file, reached over the
// engine's UDP protocol.  It is connected in steps, one step per call of Connect:
//   0  first contact: CMD_CALL_ME to the peer and, through the login server, a notify that makes
//      the peer answer us from its side of its NAT;
//   1  waiting for that answer; when it times out and the peer sits on our local network, one
//      retry with CMD_CALL_ME_NOTIFY on its local address (the peer then lives at that address);
//   2  asking which parts it holds (CMD_GET_RES_INFO);
//   3  waiting for that list; a list with at least one part makes the peer ready (4).
// Every failed step discards the peer (-1).  A ready peer answers part-hash questions
// (GetPartHash) and can fetch a block unit by unit with up to four CMD_GET_DATA requests
// outstanding (AssignBlocks, Transfer).
//
// No step waits for the network: each exchange is sent, kept on the sender's pending list and
// looked at again on the next call, with its re-sends made when its time-out passes.  So the
// task's loop, which connects every source every 500 ms, is never held up by a silent peer.
//
// Threads: Connect runs on the task's loop, AssignBlocks/Transfer and GetPartHash on the part
// thread, Abort on any thread, Release on the stopping thread after both have ended.  The
// announced parts are locked (HasPart is asked from the part thread while the loop fills
// them); the failure count is atomic; the exchanges belong to the thread of their step.

#include "downloadpeer.h"
#include "logicpackagepair.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace kestrel {

class CClientConfig;
class CLocalClientCommandAction;
class CSpeedCounter;

class CP2PDownloadPeer : public CDownloadPeer {
public:
    static constexpr int32_t kDiscardFailures = 512;    // more: the peer is dropped
    static constexpr int32_t kReconnectFailures = 128;  // more: its block goes back
    static constexpr int32_t kRequestWindow = 4;        // data requests outstanding at once

    CP2PDownloadPeer() = default;
    ~CP2PDownloadPeer() override;  // Release

    void SetSender(CLocalClientCommandAction* sender) { sender_ = sender; }
    void SetConfig(CClientConfig* config) { config_ = config; }
    void SetRemoteClientId(uint64_t id) { remoteClientId_ = id; }
    void SetFileHash(const uint8_t hash[16]);
    void SetSpeedCounter(CSpeedCounter* counter) { speed_ = counter; }
    // The peer's address on the local network we share with it.
    void SetLocalAddress(const CCommunicationAddr& address);

    // Whether the peer announced the part; false for every part until its list arrived.
    bool HasPart(uint16_t partIndex) const override;
    std::vector<uint16_t> AnnouncedParts() const;
    int32_t Connect(int natClass, int tries, int seconds) override;
    // Takes one block to fetch (state 6).
    int32_t AssignBlocks(CPiece* block) override;
    // One step of the block transfer: collects answers, sends requests for the next units.
    // The peer reports 7 once every unit of the block has arrived, and gives the block back and
    // reconnects (0) after four data time-outs in a row or too many failures.
    int32_t Transfer() override;
    // Takes every exchange off the sender's pending list and frees it.
    void Release() override;
    // Ends a running GetPartHash wait at once.
    void Abort() override { aborted_.store(true, std::memory_order_release); }

    // Asks the peer for the hash of one part of a file and waits for the answer; true, with the
    // hash in `out`, only when the peer holds that part complete.
    bool GetPartHash(uint8_t out[16], const uint8_t fileHash[16], uint16_t partIndex);

    int32_t FailureCount() const { return failures_.load(); }

private:
    // An exchange that is sent once, kept on the pending list and polled.
    struct Exchange {
        std::unique_ptr<CLogicPackagePair> pair;
        int resendsLeft = 0;
        uint32_t unit = 0;  // data requests: the block unit asked for
    };
    enum Outcome { kWaiting, kAnswered, kFailed };

    // A request to `to` with a fresh sequence; null without a sender or when it cannot be packed.
    template <typename Record>
    std::unique_ptr<CLogicPackagePair> MakeRequest(uint8_t code, const Record& record,
                                                   const CCommunicationAddr& to, uint8_t resends,
                                                   uint32_t timeout) const;
    // Sends and keeps the pair; false (the pair withdrawn) when the send failed.
    bool SendKept(CLogicPackagePair& pair);
    // Looks at a kept exchange; after a time-out it is sent again while re-sends are left.
    Outcome Poll(Exchange& exchange);
    // Takes the exchange off the pending list and frees it.
    void Drop(Exchange& exchange);

    bool SendFirstContact();
    bool StartLocalRetry();
    bool AskResourceInfo();
    bool TakeResourceInfo();
    // Logs and discards the peer; answers the state.
    int32_t Discard();
    // The block goes back to the part thread; the outstanding requests are dropped.
    void GiveBackBlock();
    void CollectAnswers(CPiece& block);
    bool RequestUnits(CPiece& block);

    bool hasLocalAddress_ = false;
    std::atomic<int32_t> failures_{0};
    int32_t requestsSent_ = 0;
    int32_t consecutiveTimeouts_ = 0;
    CLocalClientCommandAction* sender_ = nullptr;  // not owned
    CClientConfig* config_ = nullptr;              // not owned
    uint64_t remoteClientId_ = 0;
    uint8_t fileHash_[16] = {};
    CCommunicationAddr localAddress_;
    CSpeedCounter* speed_ = nullptr;  // not owned
    std::atomic<bool> aborted_{false};

    Exchange step_;            // the exchange of the current connection step
    bool localRetry_ = false;  // step_ is the retry on the local address
    CPiece* block_ = nullptr;  // not owned: the part thread's block while state 6
    std::array<Exchange, kRequestWindow> requests_;

    mutable std::mutex partsLock_;  // guards parts_
    std::set<uint16_t> parts_;
};

}  // namespace kestrel
