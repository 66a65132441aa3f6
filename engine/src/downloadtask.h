#pragma once
// CDownloadTask: one download, of one known file into its pre-allocated data file ("<save
// path>.zef").  Its thread asks the engine's servers for sources (other clients with commands
// 80, HTTP and FTP URLs with 84), fetches the file's part-hash list from the check server, and
// downloads the file part after part through a part thread; finished blocks are written to the
// data file and recorded in the state file "<save path>.zef.cfg".  On completion it reports the
// file to the peer-source server (64), gives the data file its own name and marks the file
// complete (status 6).
//
// Every part must match the part-hash list entry of its own index before it counts; a part that
// does not is fetched again (from one source alone) while later parts go on, and after three
// mismatches the task fails for wrong data (status 8).  A source that alone brought two parts
// that failed is given up; when every source is gone and one of them went so, the task fails
// for wrong data too, not as a lost download (7).  Without a list (no check server, or a list
// whose length is not the file's part count) parts are taken as they come and the whole file must
// match its file hash (the chunked MD4 of its ZEF URL) before it takes its final name; a mismatch
// fails the task for wrong data, and since no check vouched for any part, the next start fetches
// them all again.
//
// Finished parts are checked on the task's worker thread while the part thread goes on with the
// next part; the worker also does the state file's and KnownFile.ini's rewrites, so the sources
// are never held up by the disk or a hash.  Those rewrites are renamed into place without a
// flush each (a killed engine still leaves them whole); the file's status saves flush
// KnownFile.ini, and StopTask flushes both files once after a run.
//
// The state file holds [KnownFile] f_hash and, for each part in progress, p_offset, p_size,
// p_piece_total and p_piece_status (the part and its written blocks), each in the ini wrapper's
// struct form: [PartFile0] the part thread's current part, [PartFile1] the next part it fills
// at the same time (with several sources), when there is one.
//
// Other clients found by the search become peer sources: they are connected (and can confirm
// part hashes) but are offered no blocks; the download is carried by the URL sources.
//
// Threads: the task thread (search and download loop), the part thread, the worker, the sources'
// transfer threads, and the download manager's caller, which calls LoadState, StartTask, StopTask,
// ReleaseTask and SetState under the manager's lock.  Sources and the part slot are used by the
// task and part threads and, as a transfer ends, by that transfer's thread, which gives its
// source the next bundle under the part thread's pass lock (slotLock_ keeps the part thread
// alive meanwhile).  StopTask first turns that off and ends every network wait of the sources,
// then joins the task thread, stops the part thread, and only then releases and deletes the
// sources.

#include "downloadpeer.h"
#include "engineconst.h"
#include "partdownloadthread.h"
#include "parthashlist.h"
#include "speedcounter.h"
#include "taskworker.h"
#include "wakesignal.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestrel {

class CClientConfig;
class CKnownFile;
class CKnownPartFile;
class CLocalClientCommandAction;
class CLogicPackagePair;
class CP2SDownloadPeer;

class CDownloadTask : public CPartOwner {
public:
    static constexpr int kSearchAttempts = 7;
    // A part whose check fails this often ends the download failed.
    static constexpr int kMaxMismatches = 3;
    // A source that alone brought this many parts that failed their checks is given up: its
    // data are not this file's (once may be a fault on the line).
    static constexpr int kBadPartsOfASource = 2;
    static constexpr const char* kStateSuffix = ".cfg";

    CDownloadTask() = default;
    // The flag is the caller's start flag; it has no effect.
    CDownloadTask(CKnownFile* file, int flag);
    ~CDownloadTask() override;  // StopTask; the part thread is deleted
    CDownloadTask(const CDownloadTask&) = delete;
    CDownloadTask& operator=(const CDownloadTask&) = delete;

    void SetSender(CLocalClientCommandAction* sender) { sender_ = sender; }
    void SetConfig(CClientConfig* config) { config_ = config; }
    // Called on the task thread as it ends, whatever ended it.
    void SetEndHandler(std::function<void()> handler) { endHandler_ = std::move(handler); }
    CKnownFile* GetFile() const { return file_; }

    // Counts the bytes already downloaded and restores the parts in progress from the state
    // file, or starts a new state file.
    bool LoadState();
    bool StartTask();
    void StopTask();
    void ReleaseTask();
    void SetState(uint8_t status);
    uint8_t GetState() const;
    bool IsRunning() const { return !threadEnded_.load(); }

    uint32_t GetSpeed() { return speed_.GetSpeed(); }
    // Bytes written and bytes received for blocks not yet written; never less than an earlier
    // answer (unless data were found wrong).
    uint64_t GetDownloaded();
    CSpeedCounter& Speed() { return speed_; }
    // "<save path>.zef.cfg".
    std::string StatePath() const;
    // The check server's base URL ("http://host:port/"); read from reg.cfg [CHECK_SERVER] host
    // of the data folder when not set.
    void SetCheckServer(const std::string& baseUrl) { checkServer_ = baseUrl; }
    static std::string CheckServerFromRegCfg(const std::string& dataFolder);
    // Tests only (never set by the library itself): called on completion between the rename of
    // the data file and the save of the known file, where a test ends the process.
    static void SetAfterRenameHook(void (*hook)());

    // CPartOwner.
    bool WriteBlock(CPiece* piece) override;
    void SavePartInfo(CPartDownloadThread* thread) override;
    bool DispatchUrlSources(const CBlockBundle* bundle, const CDownloadPeer* only) override;
    bool StreamContinuesAt(uint64_t offset) override;
    bool SourceWantsPart() override;
    bool DispatchPeers(CPiece* block) override;
    int VerifyPartHash(const uint8_t hash[16], uint32_t partIndex) override;
    const CDownloadPeer* SourceForRetry(int retry) override;
    CKnownPartFile* NextPart(int* retry) override;
    void PartWritten(CKnownPartFile* part) override;
    CWakeSignal* TransferSignal() override { return &transferSignal_; }
    // The ready source that takes the bundle (null: none), and whether it may read past the
    // file's start to reach it.
    CP2SDownloadPeer* ChooseTaker(const CBlockBundle& bundle, const CDownloadPeer* only,
                                  bool* maySkip);
    // Where the sources would go on (under partsLock_).
    struct Plan {
        // The waiting part at whose start a source's data stream arrives: the stream goes on
        // into it.
        CKnownPartFile* partStreamRunsInto = nullptr;
        // Where a source without a stream would start a new one: the front of the longest run of
        // waiting parts, or its middle when a stream already heads into that run.
        CKnownPartFile* newStreamPart = nullptr;
        // Where a source that asks for ranges would go: the last part of a run no stream heads
        // into (or of the longest run).
        CKnownPartFile* rangeSourcePart = nullptr;
        // A new stream at newStreamPart cuts no other stream, or its run is long enough for that.
        bool newStreamPaysOff = false;
        // A ready source whose data stream has nothing ahead of it (or that has none) waits.
        bool streamSourceIdle = false;
        // A ready source that asks for ranges waits.
        bool rangeSourceIdle = false;
    };
    Plan PlanParts();
    // A new stream goes into another's way only for a run of at least this many parts.
    static constexpr size_t kRunForNewStream = 4;
    // Of the waiting parts, the one to lay out next (under partsLock_).
    CKnownPartFile* PlaceFor(const std::vector<CKnownPartFile*>& waiting);
    // Sources that take ranges (a server that ignores them serves only as the last one left).
    size_t RangeSources();
    // Whether no stream goes on at `offset`: the file ends there, or its part is complete.
    bool StreamDeadAt(int64_t offset);
    // Whether `offset` starts a part that waits to be laid out.
    bool PartWaitsAt(int64_t offset);
    // Whether parts wait to be laid out.
    bool PartsWaiting();
    // On a source's transfer thread as its transfer ends.
    void OnTransferEnded();
    void PartEnded() override;
    void SettleTransfers() override;

    size_t UrlSourceCount() const { return urlSources_.size(); }
    // The states of the peer sources found, in the order they were found.
    std::vector<int32_t> PeerStates() const;
    // Whether a peer from the source list sits on our local network: neither side is reached
    // directly (NAT classes 1, 4, 8) and both share one public address.
    static bool OnSameLocalNetwork(uint8_t ownNatClass, uint8_t peerNatClass,
                                   const std::string& ownPublicHost, const std::string& peerHost);
    const CPartHashList& HashList() const { return hashList_; }

private:
    void ThreadMain();
    // Returns false when the task must end (search failed, stopped).
    bool Search();
    int SearchPeerSources();
    int SearchUrlSources();
    bool ReportFile(const uint8_t hash[16]);
    // Asks the login server where another client lives on its local network.
    bool AskLocalAddress(uint64_t clientId, CCommunicationAddr& address);
    bool FetchHashList();
    void DownloadLoop();
    bool StartPart(CKnownPartFile* part, int retry);
    // On a worker helper: hashes a written part; the check is then recorded in order
    // (see the head of this file).
    void CheckPart(CKnownPartFile* part);
    void RecordCheck(CKnownPartFile* part, bool computed, const std::array<uint8_t, 16>& hash,
                     const std::array<uint8_t, 16>& md4);
    // A part-hash list with an entry for every part.
    bool ListUsable() const;
    // Parts taken without a list whose stored hash the list now contradicts are fetched again.
    void ReconcileWithList();
    bool AllPartsComplete() const;
    // The file hash of the written data against the ZEF URL's.
    bool FileHashMatches();
    // The whole file failed its hash without a list: its complete parts are fetched again.
    void ForgetUnvouchedParts();
    bool AllPeersLost();
    bool AllUrlSourcesLost();
    // A part failed its check: counted against a source that alone brought it.
    void BlameSources(uint32_t partIndex);
    // Status 8 when a source was given up for its data, else 7.
    uint8_t FailedStatus() const;
    bool LoadStateFile(const std::string& path);
    void ReleaseSources();
    void FlushRecords();
    void Complete();
    // Waits; false when a stop was asked for meanwhile.  A stop, or with `wakeable` a part that
    // ended, cuts the wait short.
    bool Pause(int milliseconds, bool wakeable = false);
    void Wake();
    template <typename Record>
    std::unique_ptr<CLogicPackagePair> Request(uint8_t serverType, uint8_t code,
                                               const Record& record, uint8_t resends,
                                               uint32_t timeout);

    std::atomic<bool> stopRequest_{false};
    std::atomic<bool> threadEnded_{true};
    std::function<void()> endHandler_;
    std::atomic<bool> unflushed_{false};  // records written since the last FlushRecords
    CKnownFile* file_ = nullptr;                   // not owned
    CLocalClientCommandAction* sender_ = nullptr;  // not owned
    CClientConfig* config_ = nullptr;              // not owned
    CSpeedCounter speed_;
    CPartHashList hashList_;
    std::unique_ptr<CPartDownloadThread> slot_;  // replaced under slotLock_
    std::mutex slotLock_;         // keeps the part thread alive while a transfer thread uses it
    bool dispatchOff_ = false;    // guarded by slotLock_: the task stops, transfers leave it be
    CWakeSignal transferSignal_;  // raised by the sources' transfers as they end
    CTaskWorker worker_;
    mutable std::mutex partsLock_;        // guards the choice of parts, mismatches_ and partMd4_
    std::map<uint32_t, int> mismatches_;  // failed checks of a part in this task's life
    std::map<uint32_t, std::array<uint8_t, 16>> partMd4_;  // MD4s of parts taken without a list
    // The sources that were given blocks of a part since it was last laid out.
    std::map<uint32_t, std::vector<const CP2SDownloadPeer*>> contributors_;
    std::map<const CP2SDownloadPeer*, int> badParts_;  // parts a source alone brought wrong
    std::atomic<bool> partFailed_{false};  // a part can never be checked, or failed too often
    mutable std::mutex sourcesLock_;       // guards the vectors' changes against other threads
    std::vector<std::unique_ptr<CDownloadPeer>> peers_;
    std::vector<std::unique_ptr<CP2SDownloadPeer>> urlSources_;
    std::string checkServer_;
    std::mutex wakeLock_;  // guards woken_
    std::condition_variable wake_;
    bool woken_ = false;
    std::thread thread_;
};

}  // namespace kestrel
