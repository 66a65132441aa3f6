#pragma once
// CP2SDownloadPeer: an HTTP or FTP URL as a download source.  It fetches whole block bundles,
// one at a time, on its transfer's thread.  Each failure uses one of its retries (5 at first, 3
// again after every finished bundle); when none is left the source is discarded.
//
// Threads: Connect on the task's download loop, AssignBundle and Transfer on the part thread
// (never at the same time: they act in different states), Abort from any thread, Release on the
// task's stopping thread after both have ended.

#include "blockbundle.h"
#include "downloadpeer.h"
#include "socketfiledatatransfer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace kestrel {

class CSpeedCounter;

class CP2SDownloadPeer : public CDownloadPeer {
public:
    enum UrlType : int32_t { kNone = 0, kHttp = 1, kFtp = 2 };

    CP2SDownloadPeer() = default;
    ~CP2SDownloadPeer() override;  // the transfer is stopped and destroyed

    // Stores the URL and makes the transfer for its scheme; false when the URL is neither
    // "http://" nor "ftp://".
    bool SetUrl(const std::string& url);
    const std::string& GetUrl() const { return url_; }
    int32_t GetUrlType() const { return urlType_; }
    void SetSpeedCounter(CSpeedCounter* counter) { speed_ = counter; }
    // Called on the transfer's thread whenever a transfer of this source ends.
    void SetEndHandler(std::function<void()> handler);
    void SetFileHash(const uint8_t hash[16]);
    int32_t RetryBudget() const { return retries_.load(); }

    bool HasPart(uint16_t) const override { return true; }
    int32_t Connect(int natClass, int tries, int seconds) override;
    // Takes a copy of the bundle: its blocks are assigned and its buffer allocated; state 6.
    // `maySkip`: a server that ignores ranges may serve it by reading the file from its start.
    void AssignBundle(const CBlockBundle& bundle, bool maySkip = false);
    // Where the source's data stream goes on (-1: none), and whether its server ignores ranges
    // (see CSocketFileDataTransfer).
    int64_t ContinuesAt() const { return transfer_ ? transfer_->ContinuesAt() : -1; }
    bool RangesIgnored() const { return transfer_ && transfer_->RangesIgnored(); }
    int32_t AssignBlocks(CPiece* block) override;
    int32_t Transfer() override;
    void Release() override;
    void Abort() override;
    // The blocks of the bundle held that arrived whole are kept, the others freed.
    void Settle() override;

private:
    bool inFlight_ = false;
    bool maySkip_ = false;
    int32_t received_ = 0;
    int32_t lastReported_ = 0;
    std::atomic<int32_t> retries_{5};
    int32_t urlType_ = kNone;
    std::string url_;
    CSpeedCounter* speed_ = nullptr;  // not owned
    std::function<void()> endHandler_;
    CSocketFileDataTransfer* transfer_ = nullptr;  // owned
    CBlockBundle bundle_;
    uint8_t fileHash_[16] = {};
};

}  // namespace kestrel
