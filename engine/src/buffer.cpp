/*
 * Keeps bytes in one malloc'ed array that grows by moving to a new one. Append and Resize both
 * rely on Grow, which frees the old array only after the new one is allocated and filled, so a
 * failed growth loses nothing.
 */
#include "buffer.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace kestrel {

buffer_t::~buffer_t() {
    Free();
}

void buffer_t::Reset(uint32_t capacity, int32_t growStep) {
    Free();
    auto* p = static_cast<uint8_t*>(std::malloc(capacity ? capacity : 1));
    if (!p) return;
    data_ = p;
    used_ = 0;
    capacity_ = capacity;
    growStep_ = growStep;
}

bool buffer_t::Grow(uint32_t n) {
    // One byte more than asked, so the storage is never a zero-length allocation.
    auto* p = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(n) + 1));
    if (!p) return false;
    uint32_t keep = used_ < n ? used_ : n;
    if (data_ && keep) std::memcpy(p, data_, keep);
    std::free(data_);
    data_ = p;
    used_ = keep;
    capacity_ = n;
    return true;
}

// The source must not lie inside this buffer, since Grow frees the old storage before the copy.
void buffer_t::Append(const void* source, uint32_t n) {
    if (capacity_ - used_ < n) {
        uint64_t step = growStep_ > 0 ? static_cast<uint64_t>(growStep_) : 0;
        // With capacity 100, 90 used, 20 to add and a step of 50, the new capacity is 170. The sum
        // is 64 bits wide so that it can't wrap before the check.
        uint64_t want = static_cast<uint64_t>(capacity_) + n + step;
        if (want > std::numeric_limits<uint32_t>::max()) return;
        if (!Grow(static_cast<uint32_t>(want))) return;
    }
    if (!data_ || capacity_ - used_ < n) return;
    if (n) std::memcpy(data_ + used_, source, n);
    used_ += n;
}

void buffer_t::Resize(uint32_t n) {
    if (capacity_ < n && !Grow(n)) return;
    used_ = n;
}

void buffer_t::Free() {
    std::free(data_);
    data_ = nullptr;
    used_ = 0;
    capacity_ = 0;
}

}  // namespace kestrel
