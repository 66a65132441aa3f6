#pragma once
// CBlockBundle: at most 5 consecutive blocks of a part that one URL source fetches in one
// transfer.  The part thread builds a bundle and offers it; the source that takes it keeps its
// own copy, which holds the receive buffer from Take to Complete.  When the blocks lie side by
// side in memory (as the part thread lays them out) that buffer is the blocks' own bytes, so a
// source receives straight into them and completion copies nothing; otherwise it is allocated
// for the bundle.  Copying a bundle copies the blocks, never a buffer.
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
    // The first block's offset; 0 for an empty bundle.
    uint64_t Offset() const { return count_ ? blocks_[0]->GetOffset() : 0; }
    uint32_t Length() const;
    uint8_t* Buffer() const { return buffer_; }
    // Assigns every block to the taker and allocates the receive buffer.
    void Take();
    // Hands the first `received` bytes of the buffer to the blocks: every block that arrived
    // whole gets its bytes (state 2); the others are free again (state 0).  Frees the buffer.
    void Complete(int64_t received);
    void Clear();

private:
    // The blocks' bytes when they lie side by side; false leaves them to an own buffer.
    bool Contiguous() const;
    void DropBuffer();

    uint8_t* buffer_ = nullptr;  // the receive buffer: owned_, or the blocks' own bytes
    std::unique_ptr<uint8_t[]> owned_;
    int count_ = 0;
    CPiece* blocks_[kCapacity] = {};  // not owned
};

}  // namespace kestrel
