#pragma once
// CPartDownloadThread: downloads a file's parts, one after the other.  It cuts a part into blocks
// (CPiece) of 184,320 bytes, offers runs of up to 5 free blocks as bundles to the owner's URL
// sources, writes every block that arrived into the data file and records the written blocks of
// the part in the owner's state file.  When every block of the part is written it hands the part
// to the owner to be checked and goes on with the next part the owner gives it.
//
// So that no source waits at the end of a part, the thread sets up the next part as soon as the
// current one has no free block left and offers its bundles to the sources that become ready
// while the last bundles of the current part are still arriving.  The state file records both
// parts under way (the current one first), so that a restart keeps what either of them holds.
// A part's blocks lie side by side in one buffer, which the thread keeps for the
// part after (two buffers at most), so sources receive straight into the blocks.
//
// With several sources each one fetches a part of its own (the owner's NextPart picks it): the
// next part is laid out as soon as a source is left without work, and a next part written
// before the current one is handed over at once.  Far ends of runs are marked as such.
//
// A part is retried from one source alone (the owner's SourceForRetry) once its check failed.
//
// The thread waits between passes only while nothing happens: a transfer that ends raises the
// owner's signal and the next pass runs at once; otherwise a pass comes every 50 ms.
//
// Threads: the part thread runs the passes, and a transfer thread whose transfer ended may run
// the offering part of one (QuickDispatch); one lock keeps them apart.  Start, Stop and the
// queries come from the task's threads.  Blocks are shared with the transfer threads of the sources
// holding them: a block assigned to a source is written by that source's transfer only, until the
// part thread (through the owner's dispatchers) sees the transfer's end.

#include "blockbundle.h"
#include "inifile.h"
#include "piece.h"
#include "wakesignal.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestrel {

class CDownloadPeer;
class CKnownPartFile;
class CPartDownloadThread;

// What a part thread needs from its task.
class CPartOwner {
public:
    enum Verdict : int { kUnverifiable = -1, kMismatch = 0, kVerified = 1 };

    virtual ~CPartOwner() = default;
    // Writes a block that arrived whole into the data file; false when not all of it was written.
    virtual bool WriteBlock(CPiece* piece) = 0;
    virtual void SavePartInfo(CPartDownloadThread* thread) = 0;
    // Offers the bundle (null: none) to the URL sources and drives their transfers; true when a
    // source took it.  With `only`, no other source may take it while `only` is not discarded.
    virtual bool DispatchUrlSources(const CBlockBundle* bundle, const CDownloadPeer* only) = 0;
    virtual bool DispatchPeers(CPiece* block) = 0;
    // Whether a source's data stream goes on at `offset` (see CSocketFileDataTransfer): the
    // blocks from there on are left to it, and other sources take theirs from the far end.
    virtual bool StreamContinuesAt(uint64_t offset) {
        (void)offset;
        return false;
    }
    // Whether a ready source has nothing to fetch while parts wait: it gets a part of its own.
    virtual bool SourceWantsPart() { return false; }
    virtual int VerifyPartHash(const uint8_t hash[16], uint32_t partIndex) = 0;
    // The source that alone fetches a part again after its `retry`-th failed check; null for any.
    virtual const CDownloadPeer* SourceForRetry(int retry) = 0;
    // The next part to fetch, now marked as being downloaded, and in `retry` how often its check
    // failed so far; null when no part waits.
    virtual CKnownPartFile* NextPart(int* retry) {
        (void)retry;
        return nullptr;
    }
    // Every block of the part is written: the owner checks it (possibly later, elsewhere).
    virtual void PartWritten(CKnownPartFile* part) { (void)part; }
    // Raised whenever a source's transfer ends; null: the thread waits out its passes.
    virtual CWakeSignal* TransferSignal() { return nullptr; }
    // The part thread has ended: the owner need not wait for its next pass to go on.
    virtual void PartEnded() {}
    // The part thread stops: the transfers under way end, and what arrived of them is written.
    virtual void SettleTransfers() {}
};

class CPartDownloadThread {
public:
    // Each record of the state file is a synchronous rewrite of a small file; blocks arrive far
    // faster than that, so they are recorded together.  A crash loses at most this much
    // recorded progress, which is then fetched again.
    static constexpr std::chrono::milliseconds kSaveInterval{500};
    static constexpr std::chrono::milliseconds kPassInterval{50};

    explicit CPartDownloadThread(CKnownPartFile* part);
    ~CPartDownloadThread();  // Stop, then the blocks are freed
    CPartDownloadThread(const CPartDownloadThread&) = delete;
    CPartDownloadThread& operator=(const CPartDownloadThread&) = delete;

    void SetOwner(CPartOwner* owner) { owner_ = owner; }
    // How often the first part's check failed before (it is then fetched from one source).
    void SetRetry(int retry) { current_.retry = retry; }
    // Creates the first part's blocks and an empty bitmap; false without a part.
    bool Init();
    bool Start();
    // Asks the thread to end and waits for it.
    void Stop();
    // No part is left to fetch: every part it had was handed over.
    bool IsFinished() const { return finished_.load(); }
    bool IsEnded() const { return ended_.load(); }
    // The current part (null once finished).
    CKnownPartFile* Part() const { return current_.part; }

    // The sum of the sizes of the blocks written to the data file, of both parts under way.
    uint64_t WrittenBytes() const;
    // Of the current part: its bitmap and its blocks.
    void SetBlockDone(size_t i, bool done);
    bool IsBlockDone(size_t i) const;
    size_t BlockCount() const { return current_.blocks.size(); }
    CPiece* Block(size_t i) const;
    const std::vector<uint8_t>& Bitmap() const { return current_.bitmap; }

    // The current part's entries of the state file: p_offset, p_size, p_piece_total,
    // p_piece_status.
    IniFile::KeyValues BlockKeys() const;
    // The entries of both parts under way: the current part's, then the next part's (none while
    // there is no next part).
    std::vector<IniFile::KeyValues> PartRecords() const;
    bool SaveBlocks(const std::string& path, const std::string& section) const;
    // Reads the bitmap back and marks those blocks written; false when the block count differs
    // or a value is missing or damaged.
    bool LoadBlocks(const std::string& path, const std::string& section);
    // Takes up `part` as the next part with the blocks the state file's `section` records
    // (a restart); false, with no next part, when they cannot be read.
    bool RestoreNext(CKnownPartFile* part, const std::string& path, const std::string& section);

    // One pass over the blocks (the thread runs these); true when no part is left.  Public so
    // that tests can drive passes one by one.
    bool RunPass();
    // From a source's transfer thread as its transfer ends: the ended transfers are completed and
    // the sources given their next bundles at once (after a pass under way).  Writing stays with
    // the part thread, which is woken for it.
    void QuickDispatch();
    // What the thread does on leaving: assigned blocks are free again, received ones written.
    void ExitStep();

private:
    struct Buffer {
        std::unique_ptr<uint8_t[]> bytes;
        size_t size = 0;
    };
    // One part being fetched: its blocks side by side in one buffer, and which are written.
    struct Slot {
        CKnownPartFile* part = nullptr;
        int retry = 0;
        Buffer buffer;
        std::vector<std::unique_ptr<CPiece>> blocks;
        std::vector<uint8_t> bitmap;
    };

    void Run();
    CWakeSignal& Signal();
    // Lays the part's blocks out in a buffer (the spare one when it is large enough).
    bool LayOut(Slot& slot, CKnownPartFile* part, int retry);
    // A block that arrived whole and waits to be written.
    struct Arrived {
        Slot* slot;
        size_t index;
    };

    // Offers the slot's runs of free blocks as bundles.
    void Offer(Slot& slot, bool continuationsOnly = false);
    // Offers both parts' runs, laying out the next part when it is due.
    void OfferAll();
    // Offers blocks [first, end) (at most one bundle's worth, from a run's far end with
    // `farEnd`); true when a source took them.
    bool OfferBundle(Slot& slot, size_t first, size_t end, const CDownloadPeer* only,
                     bool farEnd);
    // Block j is free and not written: it may be offered to a source.
    static bool Offerable(const Slot& slot, size_t j);
    // Whether the next part is to be laid out now.
    bool NeedsNext();
    static void CollectReceived(Slot& slot, std::vector<Arrived>& out);
    static size_t WrittenCount(const Slot& slot);
    void WriteReceived(Slot& slot, size_t j);
    void DriveTransfers();
    static bool HasFreeBlock(const Slot& slot);
    static IniFile::KeyValues SlotKeys(const Slot& slot);
    static bool LoadSlotBlocks(Slot& slot, const std::string& path, const std::string& section);
    static bool Done(const Slot& slot, size_t i);
    static void MarkDone(Slot& slot, size_t i);
    // The next part is written before the current one: it goes to the owner at once, so that
    // its place takes the part that source goes on with.
    void HandOverNext();
    // The current part is written: it goes to the owner and the next one takes its place.
    bool Advance();
    // Records the written blocks in the owner's state file: at once with `force`, otherwise
    // when something changed and the last record is at least kSaveInterval old.
    void SaveState(bool force);

    std::mutex passLock_;  // one pass (or quick dispatch) at a time
    std::atomic<bool> stopRequest_{false};
    std::atomic<bool> ended_{true};
    std::atomic<bool> finished_{false};
    CPartOwner* owner_ = nullptr;  // not owned
    Slot current_;
    Slot next_;
    Buffer spare_;
    bool progressed_ = false;  // the last pass changed something
    bool unsaved_ = false;     // records changed (blocks written, parts moved) since the last save
    std::chrono::steady_clock::time_point lastSave_{};
    CWakeSignal ownSignal_;
    CWakeSignal* signal_ = &ownSignal_;  // what the running thread waits on
    std::thread thread_;
};

}  // namespace kestrel
