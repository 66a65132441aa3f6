#pragma once
// CP2SDownloadPeer: an HTTP or FTP URL as a download source.  It fetches block bundles, one at
// a time, on its transfer's thread.  Whatever a reply brought is kept, also when the server
// ended it early, and the source goes on with its next bundle: only a source that brings
// nothing is failing.  A failing source is tried again after growing waits (1, 2, 4, 8, then 16
// seconds) and given up once it has brought nothing for a minute, so a server that restarts or
// a line that is down for a while does not end the download.  A server whose answer says it can
// never serve the file (see CSocketFileDataTransfer::Refused) is given up at once.  Either way
// the log names the source and the server's last answer.
//
// Threads: Connect on the task's download loop, AssignBundle and Transfer on the part thread
// (never at the same time: they act in different states), Abort from any thread, Release on the
// task's stopping thread after both have ended.

#include "blockbundle.h"
#include "downloadpeer.h"
#include "enginetuning.h"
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
    // The file's size in bytes: a server that names another is given up.  0: unknown.
    void SetFileSize(uint64_t size);
    // Its data failed a check: it takes no more work and is given up once its bundle under way
    // ended.  Any thread.
    void MarkWrongData() { wrongData_ = true; }
    bool WrongData() const { return wrongData_.load(); }
    // Failed tries since the source last brought data.
    int32_t Failures() const { return failures_.load(); }
    // How long a source may bring nothing before it is given up, and the longest wait between
    // two tries, in the engine's seconds.
    static constexpr int kGiveUpSeconds = 60;
    static constexpr int kLongestWaitSeconds = 16;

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
    // What arrived of the bundle held is kept (whole blocks, and the start of the block where
    // it ended), the other blocks freed.
    void Settle() override;

private:
    // A try that brought nothing: the next one waits; true when the source is given up.
    bool NoteFailure();
    // Logs that the source is given up while connecting or fetching data, with its last answer.
    void LogDiscard(bool connecting) const;
    // Ends the bundle's transfer with what it received; the next state.
    int32_t Finish(int status);

    bool inFlight_ = false;
    bool maySkip_ = false;
    int32_t received_ = 0;
    int32_t lastReported_ = 0;
    std::atomic<int32_t> failures_{0};
    std::atomic<bool> wrongData_{false};
    EngineTuning::Clock::time_point failingSince_{};  // the first failed try since data came
    EngineTuning::Clock::time_point nextTry_{};       // no connect before
    int32_t urlType_ = kNone;
    std::string url_;
    uint64_t fileSize_ = 0;
    CSpeedCounter* speed_ = nullptr;  // not owned
    std::function<void()> endHandler_;
    CSocketFileDataTransfer* transfer_ = nullptr;  // owned
    CBlockBundle bundle_;
    uint8_t fileHash_[16] = {};
};

}  // namespace kestrel
