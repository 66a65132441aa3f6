#pragma once
// buffer_t: the growable byte buffer that holds the body of every engine datagram.
//
// An empty buffer has no storage (data null, used = capacity = 0).  Growing allocates what an
// append needs plus the grow step, so a run of small appends does not reallocate each time.  Not
// locked: one thread at a time, or under its owner's lock.

#include <cstdint>

namespace kestrel {

class buffer_t {
public:
    explicit buffer_t(int32_t growStep = 0) : growStep_(growStep) {}
    virtual ~buffer_t();
    buffer_t(const buffer_t&) = delete;
    buffer_t& operator=(const buffer_t&) = delete;

    // Frees the storage and allocates exactly `capacity` bytes; on failure the buffer is empty.
    void Reset(uint32_t capacity, int32_t growStep);
    // Appends n bytes, growing to capacity + n + grow step when they do not fit.  Nothing is
    // appended when the growth fails.
    void Append(const void* source, uint32_t n);
    // Sets the used count to n, growing to exactly n first when needed; when that fails the used
    // count stays as it was.  Bytes gained are not cleared.
    void Resize(uint32_t n);
    void Free();

    uint8_t* data() const { return data_; }
    uint32_t used() const { return used_; }
    uint32_t capacity() const { return capacity_; }
    int32_t growStep() const { return growStep_; }

private:
    bool Grow(uint32_t n);

    uint8_t* data_ = nullptr;  // owned, malloc'ed
    uint32_t used_ = 0;
    uint32_t capacity_ = 0;
    int32_t growStep_ = 0;
};

}  // namespace kestrel
