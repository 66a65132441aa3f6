/*
 * Holds the bytes of one block and tracks which of its units were requested and which arrived.
 * Bytes come in by unit through Write, as a growing run from the start through Keep, or whole
 * through Fill, and each way sets the received state once the block is complete. The bytes lie in
 * the block's own memory or in storage handed to the constructor, and bytes_ points at whichever
 * is used. A block built with a refused size keeps size 0 and takes no data.
 */
#include "piece.h"

#include <cstring>
#include <new>

namespace kestrel {

CPiece::CPiece(uint32_t size, uint64_t offset, uint16_t partIndex)
    : offset_(offset), partIndex_(partIndex) {
    if (size == 0 || size > kMaxSize) return;
    size_ = size;
    // Rounded up, so that a shorter tail gets a unit of its own; UnitLength gives its real length.
    unitCount_ = static_cast<uint16_t>((size + kUnitSize - 1) / kUnitSize);
    data_.reset(new uint8_t[size]);
    bytes_ = data_.get();
}

CPiece::CPiece(uint32_t size, uint64_t offset, uint16_t partIndex, uint8_t* storage)
    : offset_(offset), partIndex_(partIndex) {
    if (size == 0 || size > kMaxSize || !storage) return;
    size_ = size;
    unitCount_ = static_cast<uint16_t>((size + kUnitSize - 1) / kUnitSize);
    bytes_ = storage;
}

uint32_t CPiece::UnitLength(uint32_t unit) const {
    if (unit >= unitCount_) return 0;
    const uint32_t start = unit * kUnitSize;
    return size_ - start < kUnitSize ? size_ - start : kUnitSize;
}

bool CPiece::Write(uint64_t offset, uint32_t length, const uint8_t* bytes) {
    if (!bytes || length == 0 || offset < offset_) return false;
    const uint64_t r = offset - offset_;
    // Comparing the length with what is left after r avoids a sum that could overflow.
    if (r >= size_ || length > size_ - r) return false;
    if (r % kUnitSize != 0) return false;
    const auto unit = static_cast<uint32_t>(r / kUnitSize);
    if (length != UnitLength(unit)) return false;
    if (!bytes_) {
        data_.reset(new (std::nothrow) uint8_t[size_]);
        if (!data_) return false;
        bytes_ = data_.get();
    }
    std::memcpy(bytes_ + r, bytes, length);
    received_.set(unit);
    if (FirstMissing() == unitCount_) SetState(kReceived);
    return true;
}

bool CPiece::WriteAll(const uint8_t* bytes, uint32_t length) {
    if (!bytes || length != size_ || size_ == 0) return false;
    for (uint32_t unit = 0; unit < unitCount_; ++unit) {
        const uint32_t start = unit * kUnitSize;
        if (!Write(offset_ + start, UnitLength(unit), bytes + start)) return false;
    }
    return true;
}

bool CPiece::Fill(const uint8_t* bytes, uint32_t length) {
    if (!bytes || length != size_ || size_ == 0) return false;
    if (!bytes_) {
        data_.reset(new (std::nothrow) uint8_t[size_]);
        if (!data_) return false;
        bytes_ = data_.get();
    }
    // The data may already lie in this buffer, and memcpy must not be given overlapping ranges.
    if (bytes != bytes_) std::memcpy(bytes_, bytes, size_);
    held_ = size_;
    for (uint32_t unit = 0; unit < unitCount_; ++unit) received_.set(unit);
    SetState(kReceived);
    return true;
}

uint32_t CPiece::HeldBytes() const {
    const int32_t state = GetState();
    // Write does not move held_, so a block filled by units reports its full size through the
    // state alone.
    return state == kReceived || state == kWritten ? size_ : held_;
}

uint32_t CPiece::Keep(uint32_t from, const uint8_t* bytes, uint32_t length) {
    // The run grows without gaps: with 1000 bytes held, only from = 1000 is taken, and 500 more
    // make 1500. Anything else returns 0.
    if (!bytes || size_ == 0 || from != held_ || from >= size_) return 0;
    if (length > size_ - from) length = size_ - from;
    if (length == 0) return 0;
    if (!bytes_) {
        data_.reset(new (std::nothrow) uint8_t[size_]);
        if (!data_) return 0;
        bytes_ = data_.get();
    }
    // The source may overlap its destination in the same buffer, hence memmove.
    if (bytes != bytes_ + from) std::memmove(bytes_ + from, bytes, length);
    held_ = from + length;
    if (held_ == size_) {
        for (uint32_t unit = 0; unit < unitCount_; ++unit) received_.set(unit);
        SetState(kReceived);
    }
    return length;
}

int64_t CPiece::Read(uint64_t offset, uint32_t length, uint8_t* out) const {
    if (!out || !bytes_ || offset < offset_) return -1;
    const uint64_t r = offset - offset_;
    if (r >= size_) return -1;
    const uint64_t left = size_ - r;
    // A range past the end is cut: with 100 bytes left, asking for 300 returns 100.
    const uint32_t n = length < left ? length : static_cast<uint32_t>(left);
    std::memcpy(out, bytes_ + r, n);
    return n;
}

uint32_t CPiece::FirstUnrequested() const {
    for (uint32_t i = 0; i < unitCount_; ++i)
        if (!requested_.test(i)) return i;
    return unitCount_;
}

// Returns the unit count when nothing is missing, which is how Write notices the last unit.
uint32_t CPiece::FirstMissing() const {
    for (uint32_t i = 0; i < unitCount_; ++i)
        if (!received_.test(i)) return i;
    return unitCount_;
}

void CPiece::SetRequested(uint32_t unit, bool flag) {
    if (unit < unitCount_) requested_.set(unit, flag);
}

void CPiece::SetReceived(uint32_t unit, bool flag) {
    if (unit < unitCount_) received_.set(unit, flag);
}

// Resets the bookkeeping only; the state and the bytes stay as they are.
void CPiece::ClearReceived() {
    held_ = 0;
    received_.reset();
    requested_.reset();
}

}  // namespace kestrel
