#pragma once
// CBlockBundle: at most 5 consecutive blocks of a part that one URL source fetches in one
// transfer.  The part thread builds a bundle and offers it; the source that takes it keeps its
// own copy, which holds the receive buffer from Take to Complete.  When the blocks lie side by
// side in memory (as the part thread lays them out) that buffer is the blocks' own bytes, so a
// source receives straight into them and completion copies nothing; otherwise it is allocated
// for the bundle.  Copying a bundle copies the blocks, never a buffer.
//
// A first block that holds bytes from an earlier reply (one that ended inside it) is fetched
// from its first missing byte: the bundle's range starts there.  Blocks are handed to the part
// thread as soon as they arrived whole (Deliver), while the rest of the range still comes.
//
// Threads: a bundle is used by one thread at a time (the part thread, or the thread that drives
// the source holding it).

#include "piece.h"

#include <cstdint>
#include <memory>

namespace kestrel {

class CBlockBundle {
public:
    static constexpr int kCapacity = 5;

    CBlockBundle() = default;
    CBlockBundle(const CBlockBundle& other) { *this = other; }
    CBlockBundle& operator=(const CBlockBundle& other);

    static int Capacity() { return kCapacity; }
    // Appends a block; false when full or null.
    bool Add(CPiece* piece);
    int Count() const { return count_; }
    CPiece* Block(int i) const { return i >= 0 && i < count_ ? blocks_[i] : nullptr; }
    // Where the range starts: the first block's first missing byte; 0 for an empty bundle.
    uint64_t Offset() const { return count_ ? blocks_[0]->GetOffset() + skip_ : 0; }
    // Bytes of the range.
    uint32_t Length() const;
    uint8_t* Buffer() const { return buffer_; }
    // Assigns every block to the taker and allocates the receive buffer.
    void Take();
    // While the transfer runs: the blocks that the first `received` bytes of the range cover
    // whole are received (state 2) and the part thread may write them.  The bytes handed over.
    uint32_t Deliver(int64_t received);
    // The transfer ended with `received` bytes: the blocks they cover whole are received, the
    // block where they end keeps the bytes that came as its held bytes, and every block not
    // received is free again (state 0).  Frees the buffer.  The bytes kept by this call and by
    // Deliver since Take.
    uint32_t Complete(int64_t received);
    void Clear();
    // Offered from the far end of a run of free blocks whose front another source may be
    // streaming towards.
    void SetFarEnd(bool farEnd) { farEnd_ = farEnd; }
    bool FarEnd() const { return farEnd_; }

private:
    // The blocks' bytes when they lie side by side; false leaves them to an own buffer.
    bool Contiguous() const;
    void DropBuffer();

    // Where block i's share of the range starts in the buffer, and its length.
    uint32_t ShareStart(int i) const;
    uint32_t ShareLength(int i) const;

    uint8_t* buffer_ = nullptr;  // the receive buffer: owned_, or the blocks' own bytes
    std::unique_ptr<uint8_t[]> owned_;
    int count_ = 0;
    uint32_t skip_ = 0;               // bytes the first block held when it was added
    int delivered_ = 0;               // blocks handed over since Take
    uint32_t kept_ = 0;               // bytes of the range kept since Take
    bool farEnd_ = false;
    CPiece* blocks_[kCapacity] = {};  // not owned
};

}  // namespace kestrel
