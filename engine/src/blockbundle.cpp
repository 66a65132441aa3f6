/*
 * Turns a run of blocks into one byte range to receive and gives each block its share of the bytes
 * that came. Add sets the range, Take assigns the blocks and picks the buffer, Deliver hands over
 * whole blocks during the transfer, and Complete settles the rest and drops the buffer. Both of
 * the latter go on from delivered_, so a block handed over is not touched again, and without a
 * buffer they do nothing.
 */
#include "blockbundle.h"

namespace kestrel {

// The copy starts with no buffer and zeroed progress, so Take has to be called on it before it can
// receive.
CBlockBundle& CBlockBundle::operator=(const CBlockBundle& other) {
    if (this == &other) return *this;
    DropBuffer();
    count_ = other.count_;
    skip_ = other.skip_;
    farEnd_ = other.farEnd_;
    delivered_ = 0;
    kept_ = 0;
    for (int i = 0; i < kCapacity; ++i) blocks_[i] = other.blocks_[i];
    return *this;
}

bool CBlockBundle::Add(CPiece* piece) {
    if (!piece || count_ >= kCapacity) return false;
    // A first block of 1000 bytes that holds 300 gives skip_ 300. One that is already full gives 0
    // and is fetched whole.
    if (count_ == 0) skip_ = piece->HeldBytes() < piece->GetSize() ? piece->HeldBytes() : 0;
    blocks_[count_++] = piece;
    return true;
}

uint32_t CBlockBundle::Length() const {
    uint32_t length = 0;
    for (int i = 0; i < count_; ++i) length += blocks_[i]->GetSize();
    return length - skip_;
}

uint32_t CBlockBundle::ShareStart(int i) const {
    uint32_t start = 0;
    for (int j = 0; j < i; ++j) start += ShareLength(j);
    return start;
}

// With two blocks of 1000 bytes and skip_ 300 the shares are 700 and 1000 bytes long, starting at
// 0 and 700 in the buffer.
uint32_t CBlockBundle::ShareLength(int i) const {
    return blocks_[i]->GetSize() - (i == 0 ? skip_ : 0);
}

bool CBlockBundle::Contiguous() const {
    for (int i = 0; i < count_; ++i) {
        if (!blocks_[i]->GetData()) return false;
        if (i > 0 && blocks_[i - 1]->GetData() + blocks_[i - 1]->GetSize() != blocks_[i]->GetData())
            return false;
    }
    return count_ > 0;
}

void CBlockBundle::DropBuffer() {
    owned_.reset();
    buffer_ = nullptr;
}

void CBlockBundle::Take() {
    for (int i = 0; i < count_; ++i) blocks_[i]->SetState(CPiece::kAssigned);
    DropBuffer();
    delivered_ = 0;
    kept_ = 0;
    if (Contiguous()) {
        // Starting behind the held bytes keeps the transfer from overwriting them.
        buffer_ = blocks_[0]->MutableData() + skip_;
    } else {
        owned_.reset(new uint8_t[Length() ? Length() : 1]);
        buffer_ = owned_.get();
    }
}

// The argument is the total since Take, not the bytes new since the last call. With shares of 700
// and 1000, a total of 900 hands over the first block and stops at the second, which needs 1700.
uint32_t CBlockBundle::Deliver(int64_t received) {
    if (!buffer_) return 0;
    const uint64_t arrived = received > 0 ? static_cast<uint64_t>(received) : 0;
    uint32_t handed = 0;
    while (delivered_ < count_) {
        const int i = delivered_;
        const uint32_t start = ShareStart(i);
        const uint32_t length = ShareLength(i);
        if (start + static_cast<uint64_t>(length) > arrived) break;
        CPiece* block = blocks_[i];
        handed += block->Keep(i == 0 ? skip_ : 0, buffer_ + start, length);
        ++delivered_;
    }
    kept_ += handed;
    return handed;
}

uint32_t CBlockBundle::Complete(int64_t received) {
    if (!buffer_) return 0;
    Deliver(received);
    const uint64_t arrived = received > 0 ? static_cast<uint64_t>(received) : 0;
    // In that example the second block keeps 900 - 700 = 200 bytes and becomes free, to be resumed
    // there. Keep has to run before DropBuffer, as the bytes may lie in the bundle's own buffer.
    for (int i = delivered_; i < count_; ++i) {
        CPiece* block = blocks_[i];
        const uint32_t start = ShareStart(i);
        // The block where the reply ended keeps what came of it.
        if (arrived > start)
            kept_ += block->Keep(i == 0 ? skip_ : 0, buffer_ + start,
                                 static_cast<uint32_t>(arrived - start));
        if (block->GetState() != CPiece::kReceived) block->SetState(CPiece::kFree);
    }
    delivered_ = count_;
    DropBuffer();
    return kept_;
}

void CBlockBundle::Clear() {
    DropBuffer();
    count_ = 0;
    skip_ = 0;
    farEnd_ = false;
    delivered_ = 0;
    kept_ = 0;
    for (auto& block : blocks_) block = nullptr;
}

}  // namespace kestrel
