/*
 * Drives one remote peer as a state machine that its callers poll. Connect carries it from first
 * contact to a list of announced parts, then AssignBlocks and repeated Transfer calls fetch a
 * block unit by unit. Both paths build a pair with MakeRequest, send it through SendKept and look
 * at it again on a later call; GetPartHash alone blocks for its answer. The sender's pending list
 * refers to pairs owned here, so a kept pair has to be withdrawn before it is freed.
 */
#include "p2pdownloadpeer.h"

#include "baselog.h"
#include "clientconfig.h"
#include "commandset.h"
#include "localclientcommandaction.h"
#include "logicpackagepair.h"
#include "piece.h"
#include "speedcounter.h"

#include <cstring>

namespace kestrel {

namespace {

// Pairing of each exchange: re-sends and seconds one send may stay unanswered.
constexpr uint8_t kCallMeResends = 3;
// First contact is not re-sent by Poll, so a single time-out of this length ends that step.
constexpr uint32_t kCallMeTimeout = 15;
constexpr uint8_t kLocalRetryResends = 1;
constexpr uint8_t kResInfoResends = 3;
constexpr uint8_t kPartHashResends = 1;
// Data requests do not pass through Poll: a unit that timed out is marked unrequested and asked
// for again with a new pair.
constexpr uint8_t kDataResends = 3;
constexpr uint32_t kTimeout = 10;

}  // namespace

// The sender must still exist here if exchanges are outstanding, because Release withdraws them
// through it.
CP2PDownloadPeer::~CP2PDownloadPeer() {
    Release();
}

void CP2PDownloadPeer::SetFileHash(const uint8_t hash[16]) {
    std::memcpy(fileHash_, hash, sizeof(fileHash_));
}

// Without this call Connect never tries the local retry and discards the peer after the first
// time-out.
void CP2PDownloadPeer::SetLocalAddress(const CCommunicationAddr& address) {
    localAddress_ = address;
    hasLocalAddress_ = true;
}

bool CP2PDownloadPeer::HasPart(uint16_t partIndex) const {
    std::lock_guard<std::mutex> guard(partsLock_);
    return parts_.count(partIndex) != 0;
}

std::vector<uint16_t> CP2PDownloadPeer::AnnouncedParts() const {
    std::lock_guard<std::mutex> guard(partsLock_);
    // The copy is made while the lock is held, so the caller can walk it freely while Connect adds
    // parts. The set gives ascending order without duplicates.
    return {parts_.begin(), parts_.end()};
}

// ---- exchanges ----

template <typename Record>
std::unique_ptr<CLogicPackagePair> CP2PDownloadPeer::MakeRequest(uint8_t code, const Record& record,
                                                                 const CCommunicationAddr& to,
                                                                 uint8_t resends,
                                                                 uint32_t timeout) const {
    // A pair that is not null therefore also proves that sender_ is set, which is why callers use
    // sender_ without testing it again.
    if (!sender_) return nullptr;
    std::unique_ptr<CBasePackage> package = CCommandSet::PackTo(code, record, to);
    if (!package) return nullptr;
    return std::make_unique<CLogicPackagePair>(std::move(package), resends, timeout);
}

bool CP2PDownloadPeer::SendKept(CLogicPackagePair& pair) {
    if (sender_->Send(&pair, CLocalClientCommandAction::kSend | CLocalClientCommandAction::kKeep))
        return true;
    // The caller frees the pair when this returns false, so the pending list must not go on
    // referring to it.
    sender_->Send(&pair, CLocalClientCommandAction::kWithdraw);
    return false;
}

// Reports on the exchange but never frees it; the caller drops it after reading the reply. With
// resendsLeft at 3, three time-outs each lead to another send and kWaiting, and the fourth gives
// kFailed. With 0, the first time-out is final.
CP2PDownloadPeer::Outcome CP2PDownloadPeer::Poll(Exchange& exchange) {
    if (!exchange.pair) return kFailed;
    const uint8_t state = exchange.pair->UpdateState();
    if (state == CLogicPackagePair::kComplete) return kAnswered;
    if (state != CLogicPackagePair::kTimedOut) return kWaiting;
    // A re-send that cannot be sent fails the exchange at once, even if more re-sends are left.
    if (exchange.resendsLeft > 0 &&
        sender_->Send(exchange.pair.get(), CLocalClientCommandAction::kSend)) {
        --exchange.resendsLeft;
        return kWaiting;
    }
    return kFailed;
}

// Withdraws first and frees second, since the pending list refers to the pair. On an exchange
// without a pair it only clears the count, so repeated calls do no harm.
void CP2PDownloadPeer::Drop(Exchange& exchange) {
    if (exchange.pair && sender_)
        sender_->Send(exchange.pair.get(), CLocalClientCommandAction::kWithdraw);
    exchange.pair.reset();
    exchange.resendsLeft = 0;
}

// ---- connection steps ----

int32_t CP2PDownloadPeer::Discard() {
    LogPrint("Connect Peer ：%s\n ERROR", GetAddress().GetHost());
    // Ends the pending step before the state changes. Later Connect calls then fall into the
    // default case and keep answering kDiscarded.
    Drop(step_);
    localRetry_ = false;
    SetState(kDiscarded);
    return kDiscarded;
}

// Needs a configured login server even though the peer is also contacted directly; without one the
// peer is discarded.
bool CP2PDownloadPeer::SendFirstContact() {
    const auto login = config_ ? config_->FindServer(kServerLogin) : std::nullopt;
    if (!login || login->host.empty()) return false;
    CallMeRecord record;
    record.callerId = config_->clientId.load();
    record.calledId = remoteClientId_;
    // One pair goes twice: straight to the peer (which opens our NAT towards it) and through the
    // login server, which asks the peer to answer us; the answer is taken from the peer only.
    auto pair = MakeRequest(CMD_CALL_ME, record, GetAddress(), kCallMeResends, kCallMeTimeout);
    if (!pair || !SendKept(*pair)) return false;
    // Only the address changes between the two sends. The second leaves out kKeep because the pair
    // is already on the pending list from SendKept.
    pair->GetRequest()->SetAddress(CCommunicationAddr(login->host, login->port));
    if (!sender_->Send(pair.get(), CLocalClientCommandAction::kSend)) {
        LogPrint("call me through the server failed ip:%s port:%d\n", GetAddress().GetHost(),
                 GetAddress().GetPort());
        // The pair is still local and dies on return, so it has to leave the pending list here.
        sender_->Send(pair.get(), CLocalClientCommandAction::kWithdraw);
        return false;
    }
    step_.pair = std::move(pair);
    step_.resendsLeft = 0;  // a kept pair is sent once: the time-out decides
    return true;
}

// Tells the peer our own local address and port so that it can answer there. step_ must be empty
// on entry, as the assignment below would otherwise free a pair that is still pending; Connect
// drops it beforehand.
bool CP2PDownloadPeer::StartLocalRetry() {
    const auto own = config_ ? config_->FindServer(kServerOwnLocal) : std::nullopt;
    if (!own || own->host.empty()) return false;
    CallMeNotifyRecord record;
    record.callerId = config_->clientId.load();
    record.address = AddressBlock::FromText(own->host);
    record.port = own->port;
    auto pair =
        MakeRequest(CMD_CALL_ME_NOTIFY, record, localAddress_, kLocalRetryResends, kTimeout);
    if (!pair || !SendKept(*pair)) return false;
    step_.pair = std::move(pair);
    step_.resendsLeft = kLocalRetryResends;
    // Read by Connect on the next poll, both to allow no second retry and to know which address
    // answered.
    localRetry_ = true;
    return true;
}

bool CP2PDownloadPeer::AskResourceInfo() {
    FileHashRecord record;
    std::memcpy(record.hash.data(), fileHash_, sizeof(fileHash_));
    auto pair = MakeRequest(CMD_GET_RES_INFO, record, GetAddress(), kResInfoResends, kTimeout);
    if (!pair || !SendKept(*pair)) {
        LogPrint("obtain res info failed ip:%s port:%d\n", GetAddress().GetHost(),
                 GetAddress().GetPort());
        return false;
    }
    step_.pair = std::move(pair);
    step_.resendsLeft = kResInfoResends;
    return true;
}

bool CP2PDownloadPeer::TakeResourceInfo() {
    PartListRecord list;
    const CBasePackage* reply = step_.pair->GetReply(0);
    if (!reply || reply->GetCommand() != CMD_GET_RES_INFO_RESP ||
        !CCommandSet::Parse(reply, list) || list.parts.empty())
        return false;
    std::lock_guard<std::mutex> guard(partsLock_);
    // Parts are added to those already known, so a peer that reconnects keeps what it announced
    // earlier.
    parts_.insert(list.parts.begin(), list.parts.end());
    return true;
}

// The loop runs on until a step has to wait, so one call can pass several states. If the
// first-contact answer is in, it goes from kCalling through kAskInfo to kWaitInfo, sends the part
// question and returns kWaitInfo when Poll finds no reply yet. The three arguments are not used.
int32_t CP2PDownloadPeer::Connect(int, int, int) {
    if (failures_.load() > kDiscardFailures) return Discard();
    for (;;) {
        switch (GetState()) {
            case kToConnect:
                if (!SendFirstContact()) return Discard();
                SetState(kCalling);
                continue;
            case kCalling: {
                const Outcome outcome = Poll(step_);
                if (outcome == kWaiting) return kCalling;
                // This flag and the reply are evaluated before Drop, which frees the pair and with
                // it the reply.
                const bool retried = localRetry_;
                const CBasePackage* reply = step_.pair ? step_.pair->GetReply(0) : nullptr;
                const bool answered =
                    outcome == kAnswered && reply && reply->GetCommand() == CMD_CALL_ME_RESP;
                Drop(step_);
                localRetry_ = false;
                if (answered) {
                    // The peer answered on its local address: that is where it lives for us.
                    if (retried) SetAddress(localAddress_);
                    SetState(kAskInfo);
                    continue;
                }
                // Only a time-out earns the local retry. An answer with another command discards
                // the peer, and so does a retry that failed itself.
                if (outcome == kFailed && !retried && hasLocalAddress_ && StartLocalRetry())
                    return kCalling;
                return Discard();
            }
            case kAskInfo:
                if (!AskResourceInfo()) return Discard();
                SetState(kWaitInfo);
                continue;
            case kWaitInfo: {
                const Outcome outcome = Poll(step_);
                if (outcome == kWaiting) return kWaitInfo;
                // The reply is parsed while step_ still owns it. kAnswered also guarantees that
                // the pair TakeResourceInfo dereferences exists.
                const bool ready = outcome == kAnswered && TakeResourceInfo();
                Drop(step_);
                if (!ready) return Discard();
                SetState(kReady);
                return kReady;
            }
            // Ready, busy, finished and discarded peers are left as they are, so the regular
            // Connect calls do not disturb a running transfer.
            default:
                return GetState();
        }
    }
}

// ---- part hashes ----

bool CP2PDownloadPeer::GetPartHash(uint8_t out[16], const uint8_t fileHash[16],
                                   uint16_t partIndex) {
    if (!out || !fileHash) return false;
    PeerProbeRecord record;
    std::memcpy(record.hash.data(), fileHash, record.hash.size());
    record.partIndex = partIndex;
    auto pair = MakeRequest(CMD_PEER_PROBE, record, GetAddress(), kPartHashResends, kTimeout);
    // Blocks the calling thread until the exchange ends; setting aborted_ cuts the wait short.
    if (!pair || !sender_->Send(pair.get(),
                                CLocalClientCommandAction::kSend | CLocalClientCommandAction::kWait,
                                &aborted_))
        return false;
    PeerProbeRespRecord answer;
    const CBasePackage* reply = pair->GetReply(0);
    if (!reply || reply->GetCommand() != CMD_PEER_PROBE_RESP ||
        !CCommandSet::Parse(reply, answer) || answer.result != 0)
        return false;
    // `out` is written only on success, so a failed call leaves the caller's buffer as it was.
    std::memcpy(out, answer.partHash.data(), answer.partHash.size());
    return true;
}

// ---- block transfer ----

int32_t CP2PDownloadPeer::AssignBlocks(CPiece* block) {
    // Only the counters of this block start again; failures_ carries over from one block to the
    // next.
    block_ = block;
    requestsSent_ = 0;
    consecutiveTimeouts_ = 0;
    SetState(kBusy);
    return kBusy;
}

// Frees the slot of each finished request and decides what becomes of its unit. A written unit
// keeps its requested mark; in the other cases the mark is cleared so that RequestUnits can ask
// again. Requests still waiting are not touched.
void CP2PDownloadPeer::CollectAnswers(CPiece& block) {
    for (Exchange& request : requests_) {
        if (!request.pair) continue;
        const uint8_t state = request.pair->UpdateState();
        if (state != CLogicPackagePair::kComplete && state != CLogicPackagePair::kTimedOut)
            continue;
        sender_->Send(request.pair.get(), CLocalClientCommandAction::kWithdraw);
        if (state == CLogicPackagePair::kComplete) {
            // Any completed exchange breaks the run of time-outs, even when its content turns out
            // to be unusable.
            consecutiveTimeouts_ = 0;
            GetDataRecord asked;
            DataRecord answer;
            const CBasePackage* reply = request.pair->GetReply(0);
            const bool readable = CCommandSet::Parse(request.pair->GetRequest(), asked) && reply &&
                                  reply->GetCommand() == CMD_DATA &&
                                  CCommandSet::Parse(reply, answer);
            if (readable && answer.result == 3) {
                // This result frees the unit without counting as a failure.
                block.SetRequested(request.unit, false);
            } else if (readable && answer.data.size() == asked.length &&
                       block.Write(asked.offset, asked.length, answer.data.data())) {
                if (speed_)
                    speed_->AddBytes(fileHash_, this, asked.offset,
                                     static_cast<uint32_t>(answer.data.size()));
                // A good unit cancels one earlier failure: ten bad answers and four good ones
                // raise the count by six.
                --failures_;
            } else {
                ++failures_;
                block.SetRequested(request.unit, false);
            }
        } else {
            // Time-outs are counted apart from failures_, which covers only unusable answers.
            ++consecutiveTimeouts_;
            block.SetRequested(request.unit, false);
        }
        request.pair.reset();
    }
}

// Fills the empty slots with the lowest unrequested units. For a block of six units the first call
// asks for 0 to 3; when two of those slots are free again, the next call uses them for 4 and 5.
// False means that a request could not be built or sent, and Transfer then discards the peer.
bool CP2PDownloadPeer::RequestUnits(CPiece& block) {
    for (Exchange& request : requests_) {
        if (request.pair) continue;
        const uint32_t unit = block.FirstUnrequested();
        if (unit >= block.GetUnitCount()) return true;  // every unit asked for
        GetDataRecord record;
        std::memcpy(record.hash.data(), fileHash_, sizeof(fileHash_));
        // The unit number is widened before the multiplication so that the product is computed in
        // 64 bits.
        record.offset = block.GetOffset() + static_cast<uint64_t>(unit) * CPiece::kUnitSize;
        record.length = static_cast<uint16_t>(block.UnitLength(unit));
        auto pair = MakeRequest(CMD_GET_DATA, record, GetAddress(), kDataResends, kTimeout);
        if (!pair || !SendKept(*pair)) return false;
        request.pair = std::move(pair);
        request.unit = unit;
        // Marked only after the send succeeded, so a failed send leaves the unit open for another
        // request.
        block.SetRequested(unit, true);
        ++requestsSent_;
    }
    return true;
}

void CP2PDownloadPeer::GiveBackBlock() {
    // Requests go first, so none of this peer's exchanges is outstanding once the block is marked
    // free.
    for (Exchange& request : requests_) Drop(request);
    if (block_) {
        block_->ResetRequested();
        block_->SetState(CPiece::kFree);
    }
    block_ = nullptr;
}

// Answers are collected before new requests go out, so that slots freed in this call are filled
// again in the same call.
int32_t CP2PDownloadPeer::Transfer() {
    if (GetState() != kBusy || !block_ || !sender_) return GetState();
    CPiece& block = *block_;
    CollectAnswers(block);
    if (block.FirstMissing() >= block.GetUnitCount()) {
        // Every unit is in: the block is the part thread's again.
        for (Exchange& request : requests_) Drop(request);
        block_ = nullptr;
        SetState(kDone);
        return kDone;
    }
    if (!RequestUnits(block)) {
        LogPrint("Peer ：%s 废弃\n", GetAddress().GetHost());
        GiveBackBlock();
        SetState(kDiscarded);
        return kDiscarded;
    }
    // Four time-outs in a row are enough once at least four requests were sent for this block.
    // Requests just sent by RequestUnits are dropped again with the block, and the next Connect
    // starts from first contact.
    if ((consecutiveTimeouts_ >= kRequestWindow && consecutiveTimeouts_ <= requestsSent_) ||
        failures_.load() > kReconnectFailures) {
        GiveBackBlock();
        SetState(kToConnect);
    }
    return GetState();
}

// May run twice, once by an explicit call and once from the destructor; the second run finds no
// pairs.
void CP2PDownloadPeer::Release() {
    Drop(step_);
    localRetry_ = false;
    for (Exchange& request : requests_) Drop(request);
}

}  // namespace kestrel
