#pragma once
// CPartDownloadThread: downloads one part of a file.  It cuts the part into blocks (CPiece) of
// 184,320 bytes, offers runs of up to 5 free blocks as bundles to the owner's URL sources,
// writes every block that arrived into the data file, records the written blocks in the
// owner's state file, and when every block is written hashes the part and has the owner check
// the hash against the part-hash list entry of the part's own index.
//
// A part whose hash does not match is fetched again from its first block: the second time from
// one source alone, the third time from another one alone, so that one source serving bad bytes
// cannot spoil the part for good.  After the third mismatch, or when the part cannot be checked
// at all (no list, a list of the wrong length, a data file that cannot be read), the thread
// ends failed: the part is never marked finished with bytes nobody vouched for.
//
// Threads: the part thread runs the passes; Start, Stop and the queries come from the task's
// threads.  Blocks are shared with the thread driving a source's transfer, which is the part
// thread itself (through the owner's dispatchers).

#include "blockbundle.h"
#include "piece.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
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
    virtual int VerifyPartHash(const uint8_t hash[16], uint32_t partIndex) = 0;
    // The source that alone fetches the part again after its `retry`-th mismatch; null for any.
    virtual const CDownloadPeer* SourceForRetry(int retry) = 0;
    // The part thread has ended its part, finished or failed: the owner need not wait for its
    // next pass to go on.
    virtual void PartEnded() {}
};

class CPartDownloadThread {
public:
    static constexpr int kMaxMismatches = 3;
    // Each record of the state file is a synchronous rewrite of a small file; blocks arrive far
    // faster than that, so they are recorded together.  A crash loses at most this much
    // recorded progress, which is then fetched again.
    static constexpr std::chrono::milliseconds kSaveInterval{500};

    explicit CPartDownloadThread(CKnownPartFile* part);
    ~CPartDownloadThread();  // Stop, then the blocks are freed
    CPartDownloadThread(const CPartDownloadThread&) = delete;
    CPartDownloadThread& operator=(const CPartDownloadThread&) = delete;

    void SetOwner(CPartOwner* owner) { owner_ = owner; }
    // Creates the blocks and an empty bitmap; false without a part.
    bool Init();
    bool Start();
    // Asks the thread to end and waits for it.
    void Stop();
    bool IsFinished() const { return finished_.load(); }
    bool IsFailed() const { return failed_.load(); }
    bool IsEnded() const { return ended_.load(); }
    CKnownPartFile* Part() const { return part_; }
    int Mismatches() const { return mismatches_.load(); }

    // Sum of the sizes of the blocks written to the data file.
    uint32_t WrittenBytes() const;
    void SetBlockDone(size_t i, bool done);
    bool IsBlockDone(size_t i) const;
    size_t BlockCount() const { return blocks_.size(); }
    CPiece* Block(size_t i) const { return i < blocks_.size() ? blocks_[i].get() : nullptr; }
    const std::vector<uint8_t>& Bitmap() const { return bitmap_; }

    // The part's entries of the state file: p_offset, p_size, p_piece_total, p_piece_status.
    bool SaveBlocks(const std::string& path, const std::string& section) const;
    // Reads the bitmap back and marks those blocks written; false when the block count differs
    // or a value is missing or damaged.
    bool LoadBlocks(const std::string& path, const std::string& section);

    // One pass over the blocks (the thread runs these); true when the part is done with, finished
    // or failed.  Public so that tests can drive passes one by one.
    bool RunPass();
    // What the thread does on leaving: assigned blocks are free again, received ones written.
    void ExitStep();

private:
    void Run();
    bool FinishPart();
    void ResetBlocks();
    void WriteReceived(size_t j);
    // Records the written blocks in the owner's state file: at once with `force`, otherwise
    // when something changed and the last record is at least kSaveInterval old.
    void SaveState(bool force);

    std::atomic<bool> stopRequest_{false};
    std::atomic<bool> ended_{true};
    std::atomic<bool> finished_{false};
    std::atomic<bool> failed_{false};
    std::atomic<int> mismatches_{0};
    CPartOwner* owner_ = nullptr;          // not owned
    CKnownPartFile* part_ = nullptr;       // not owned
    const CDownloadPeer* only_ = nullptr;  // the one source fetching a part again
    bool unsaved_ = false;                 // blocks written since the last record
    std::chrono::steady_clock::time_point lastSave_{};
    std::vector<uint8_t> bitmap_;
    std::vector<std::unique_ptr<CPiece>> blocks_;
    std::thread thread_;
};

}  // namespace kestrel
