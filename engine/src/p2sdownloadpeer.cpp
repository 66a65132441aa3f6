/*
 * Drives one server source by moving it between states: Connect opens the URL and makes it ready,
 * AssignBundle makes it busy, and Transfer, called again and again, starts the fetch once and then
 * polls it. When the transfer ends, Finish picks the next state: done, connect again or discarded.
 * The byte counts and the in-flight flag belong to the bundle held, while the failure count and
 * its times last across bundles and connects. SetUrl has to succeed first, since Connect discards
 * a source that has no transfer.
 */
#include "p2sdownloadpeer.h"

#include "baselog.h"
#include "speedcounter.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

namespace kestrel {

// The transfer goes before the bundle because its thread writes into the bundle's buffer.
CP2SDownloadPeer::~CP2SDownloadPeer() {
    CSocketFiledataTransferCreator::Destroy(transfer_);
    transfer_ = nullptr;
    bundle_.Complete(0);  // a bundle still held gives its blocks back
}

bool CP2SDownloadPeer::SetUrl(const std::string& url) {
    size_t i = 0;
    while (i < url.size() && (url[i] == ' ' || url[i] == '\t')) ++i;
    url_ = url.substr(i);
    const size_t left = url.size() - i;
    if (left > 7 && ::strncasecmp(url.c_str() + i, "http://", 7) == 0)
        urlType_ = kHttp;
    else if (left > 6 && ::strncasecmp(url.c_str() + i, "ftp://", 6) == 0)
        urlType_ = kFtp;
    else
        return false;
    CSocketFiledataTransferCreator::Destroy(transfer_);
    transfer_ = CSocketFiledataTransferCreator::Create(urlType_);
    if (!transfer_) return false;
    // The handler and size are kept as members, so they reach the new transfer even when they were
    // set before the URL.
    transfer_->SetEndHandler(endHandler_);
    transfer_->SetExpectedSize(fileSize_);
    return true;
}

void CP2SDownloadPeer::SetFileSize(uint64_t size) {
    fileSize_ = size;
    if (transfer_) transfer_->SetExpectedSize(size);
}

void CP2SDownloadPeer::LogDiscard(bool connecting) const {
    const std::string url = CBaseLog::ForeignText(url_);
    const std::string answer = CBaseLog::ForeignText(transfer_ ? transfer_->Answer() : "");
    if (connecting)
        LogPrint("Server(connect) ：%s 废弃 %s\n", url, answer);
    else
        LogPrint("Server（do data) ：%s 废弃 %s\n", url, answer);
}

void CP2SDownloadPeer::SetEndHandler(std::function<void()> handler) {
    endHandler_ = std::move(handler);
    if (transfer_) transfer_->SetEndHandler(endHandler_);
}

void CP2SDownloadPeer::SetFileHash(const uint8_t hash[16]) {
    std::memcpy(fileHash_, hash, sizeof(fileHash_));
}

// The wait doubles with each failure: the third gives 1 << 2 = 4 seconds, the sixth 32, cut to 16.
// Holding the shift at 8 keeps it from overflowing in a long run of failures.
bool CP2SDownloadPeer::NoteFailure() {
    const auto now = EngineTuning::Now();
    if (failures_ == 0) failingSince_ = now;
    const int failures = ++failures_;
    if (now - failingSince_ >= kGiveUpSeconds * EngineTuning::Second()) return true;
    const int wait = std::min(1 << std::min(failures - 1, 8), kLongestWaitSeconds);
    nextTry_ = now + wait * EngineTuning::Second();
    return false;
}

int32_t CP2SDownloadPeer::Connect(int, int, int) {
    if (!transfer_ || wrongData_) {
        LogDiscard(true);
        SetState(kDiscarded);
        return GetState();
    }
    if (failures_ > 0 && EngineTuning::Now() < nextTry_) return GetState();  // waits its turn
    // Opening does not clear failures_; only Finish does. A server that accepts connections but
    // sends no data therefore still runs into the time limit.
    if (transfer_->Open(url_) == 0) {
        SetState(kReady);
        return GetState();
    }
    // An answer that will not change is not asked for again.
    if (transfer_->Refused() || NoteFailure()) {
        LogDiscard(true);
        SetState(kDiscarded);
    } else {
        SetState(kToConnect);
    }
    return GetState();
}

void CP2SDownloadPeer::AssignBundle(const CBlockBundle& bundle, bool maySkip) {
    maySkip_ = maySkip;
    bundle_ = bundle;
    bundle_.Take();
    received_ = 0;
    lastReported_ = 0;
    inFlight_ = false;
    SetState(kBusy);
}

int32_t CP2SDownloadPeer::AssignBlocks(CPiece* block) {
    CBlockBundle single;
    single.Add(block);
    AssignBundle(single);
    return GetState();
}

int32_t CP2SDownloadPeer::Transfer() {
    if (GetState() != kBusy || !transfer_) return GetState();
    if (!inFlight_) {
        transfer_->SetMaySkip(maySkip_);
        const int started = transfer_->Start(
            bundle_.Buffer(), static_cast<int32_t>(bundle_.Length()), bundle_.Offset(), true);
        // Only 0 is handled here. The FTP transfer returns -1 with its status set to failed, which
        // GetResult picks up below, so Finish treats it as a failed try.
        if (started == 0) {
            LogDiscard(false);
            bundle_.Complete(0);
            SetState(kDiscarded);
            return GetState();
        }
        inFlight_ = true;
    }
    int32_t bytes = 0;
    const int status = transfer_->GetResult(&bytes);
    if (bytes < 0) bytes = 0;
    if (status != CSocketFileDataTransfer::kNotStarted && bytes > lastReported_) {
        // The transfer reports a running total, the speed counter wants increments: 1000 and then
        // 1500 bytes add 500.
        const int32_t delta = bytes - lastReported_;
        received_ += delta;
        if (speed_)
            speed_->AddBytes(fileHash_, this, bundle_.Offset(), static_cast<uint32_t>(delta));
        lastReported_ = bytes;
    }
    if (status == CSocketFileDataTransfer::kNotStarted ||
        status == CSocketFileDataTransfer::kRunning) {
        bundle_.Deliver(received_);  // the blocks that are whole are written at once
        return GetState();
    }
    const int32_t next = Finish(status);
    SetState(next);
    return next;
}

int32_t CP2SDownloadPeer::Finish(int status) {
    // Complete comes before any decision, so the blocks are settled even when the source is
    // discarded. Bytes received but not kept leave the speed count: 5000 received and 4096 kept
    // drops 904.
    const uint32_t kept = bundle_.Complete(received_);
    if (speed_ && static_cast<uint32_t>(received_) > kept)
        speed_->DropPending(static_cast<uint32_t>(received_) - kept);
    inFlight_ = false;
    if (wrongData_) return kDiscarded;
    // A reply that brought data is progress, however it ended: the rest is asked for next.
    const bool refused = status != CSocketFileDataTransfer::kDone && transfer_->Refused();
    if (!refused && (kept > 0 || status == CSocketFileDataTransfer::kDone)) {
        failures_ = 0;
        return kDone;
    }
    if (refused || NoteFailure()) {
        LogDiscard(false);
        return kDiscarded;
    }
    return kToConnect;
}

void CP2SDownloadPeer::Release() {
    // Stopped first, so that nothing writes to the buffer while the blocks are given back.
    if (transfer_) transfer_->Stop();
    bundle_.Complete(0);
}

void CP2SDownloadPeer::Abort() {
    if (transfer_) transfer_->Abort();
}

void CP2SDownloadPeer::Settle() {
    if (!transfer_) return;
    // Its thread (aborted, so not waiting on the server) ends first: then nothing else drives
    // this source, and the count received is final.
    transfer_->Stop();
    if (GetState() != kBusy) return;
    if (inFlight_) {
        int32_t bytes = 0;
        transfer_->GetResult(&bytes);
        if (bytes > lastReported_) {
            received_ += bytes - lastReported_;
            if (speed_) speed_->AddPending(static_cast<uint32_t>(bytes - lastReported_));
            lastReported_ = bytes;
        }
    }
    // A bundle assigned but never started counts as 0 bytes.
    const int32_t received = inFlight_ ? received_ : 0;
    const uint32_t kept = bundle_.Complete(received);
    if (speed_ && static_cast<uint32_t>(received) > kept)
        speed_->DropPending(static_cast<uint32_t>(received) - kept);
    inFlight_ = false;
    // Done even if nothing arrived: being settled is not counted as a failure.
    SetState(kDone);
}

}  // namespace kestrel
