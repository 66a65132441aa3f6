#pragma once
// CPiece: one block of a part, 184,320 bytes or less for the last block of a part, received in
// units of 1300 bytes.  It keeps the block's bytes until they are written to the data file, and
// which units were asked for (from a peer) and which have arrived.
//
// States: 0 free, 1 assigned to a source, 2 all units received, 3 written to the data file.
//
// Every write and read is checked against the block: an offset below the block or past its end,
// a length that would run past the end (or overflow), a write not starting on a unit boundary
// or not covering exactly one unit are refused, so no received bytes ever land outside the
// block's array or mark a unit whose bytes did not arrive.
//
// Threads: no lock.  A block is changed by the part thread and by the thread driving the
// source that holds it, never by both at once (the state hands it over).

#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>

namespace kestrel {

class CPiece {
public:
    static constexpr uint32_t kUnitSize = 1300;  // DEFAULT_DATA_PACKAGE_SIZE
    static constexpr uint32_t kMaxUnits = 1024;
    static constexpr uint32_t kMaxSize = kUnitSize * kMaxUnits;

    enum State : int32_t { kFree = 0, kAssigned = 1, kReceived = 2, kWritten = 3 };

    // A size of 0 or above kMaxSize makes an empty block (no units) that takes no data.
    CPiece(uint32_t size, uint64_t offset, uint16_t partIndex);
    // The same over `storage`, at least `size` bytes that the caller owns and keeps until the
    // block is gone: the part thread keeps a part's blocks side by side in one buffer, so that a
    // source receives a bundle straight into its blocks.
    CPiece(uint32_t size, uint64_t offset, uint16_t partIndex, uint8_t* storage);
    CPiece(const CPiece&) = delete;
    CPiece& operator=(const CPiece&) = delete;

    // Stores one unit that starts at the file offset `offset`.  False, storing nothing, when the
    // unit does not fit the rules above.  When every unit is in, the state becomes 2.
    bool Write(uint64_t offset, uint32_t length, const uint8_t* bytes);
    // Stores `length` bytes from the block's start, unit by unit; false when any unit was
    // refused or the length is not the block's size.
    bool WriteAll(const uint8_t* bytes, uint32_t length);
    // Every unit of the block arrived at once: the block's bytes are copied from `bytes` unless
    // they already are the block's own array (a bundle received in place).  State 2.
    bool Fill(const uint8_t* bytes, uint32_t length);
    // Bytes from the block's start that a URL source already brought (a reply that ended inside
    // the block); the next fetch of the block starts after them.  The whole size once the block
    // is received or written.
    uint32_t HeldBytes() const;
    // Keeps `length` bytes that follow the held ones (`from` must be HeldBytes()), copying them
    // unless they already lie in the block's own array.  When the block is whole, every unit is
    // received and the state becomes 2.  The bytes kept; 0 when `from` is not where the held
    // bytes end.
    uint32_t Keep(uint32_t from, const uint8_t* bytes, uint32_t length);
    // Copies min(length, bytes left in the block from `offset`) bytes; the count, or -1 when the
    // offset lies outside the block, there is no data or no output.
    int64_t Read(uint64_t offset, uint32_t length, uint8_t* out) const;

    int32_t GetState() const { return state_.load(std::memory_order_acquire); }
    void SetState(int32_t state) { state_.store(state, std::memory_order_release); }
    uint64_t GetOffset() const { return offset_; }
    uint32_t GetSize() const { return size_; }
    uint16_t GetUnitCount() const { return unitCount_; }
    uint16_t GetPartIndex() const { return partIndex_; }
    const uint8_t* GetData() const { return bytes_; }
    uint8_t* MutableData() { return bytes_; }

    uint32_t UnitLength(uint32_t unit) const;
    uint32_t FirstUnrequested() const;
    uint32_t FirstMissing() const;
    void SetRequested(uint32_t unit, bool flag);
    void SetReceived(uint32_t unit, bool flag);
    bool IsReceived(uint32_t unit) const { return unit < kMaxUnits && received_.test(unit); }
    // The requested set becomes the received set.
    void ResetRequested() { requested_ = received_; }
    // Forgets every received unit and held byte (the block is fetched again).
    void ClearReceived();
    void FreeData() {
        data_.reset();
        bytes_ = nullptr;
    }

private:
    std::unique_ptr<uint8_t[]> data_;  // the block's own array, when it has one
    uint8_t* bytes_ = nullptr;         // its bytes: data_, or storage of the caller
    uint32_t size_ = 0;
    uint64_t offset_ = 0;
    uint16_t unitCount_ = 0;
    uint16_t partIndex_ = 0;
    uint32_t held_ = 0;  // bytes from the start kept by Keep
    std::atomic<int32_t> state_{kFree};
    std::bitset<kMaxUnits> requested_;
    std::bitset<kMaxUnits> received_;
};

}  // namespace kestrel
