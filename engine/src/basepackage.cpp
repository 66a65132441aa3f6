/*
 * Reads and writes the fields of one datagram held in a byte buffer. Every header access goes
 * through ByteAt or SetByte, which check against the used length, not the capacity. A new package
 * therefore needs SetLength or Append before its setters have any effect.
 */
#include "basepackage.h"

#include <algorithm>
#include <iterator>

namespace kestrel {

CBasePackage::CBasePackage(uint32_t capacity) : body_(1024) {
    body_.Reset(capacity, 1024);
}

void CBasePackage::Reserve(uint32_t capacity) {
    body_.Reset(capacity, 0x4000);
}

uint8_t CBasePackage::ByteAt(uint32_t offset) const {
    return offset < body_.used() && body_.data() ? body_.data()[offset] : 0;
}

void CBasePackage::SetByte(uint32_t offset, uint8_t value) {
    if (offset < body_.used() && body_.data()) body_.data()[offset] = value;
}

int32_t CBasePackage::GetSequence() const {
    uint32_t value = 0;
    // Goes from offset 4 down to 1, so the last byte read is the lowest: 01 02 00 00 gives 0x0201,
    // or 513.
    for (int i = 3; i >= 0; --i) value = (value << 8) | ByteAt(1 + static_cast<uint32_t>(i));
    return static_cast<int32_t>(value);
}

void CBasePackage::SetSequence(int32_t value) {
    // Shifting the unsigned form keeps negative values intact: -2 is stored as FE FF FF FF.
    uint32_t bits = static_cast<uint32_t>(value);
    for (uint32_t i = 0; i < 4; ++i) SetByte(1 + i, static_cast<uint8_t>(bits >> (8 * i)));
}

uint32_t CBasePackage::Append(const void* source, uint32_t n) {
    uint32_t before = body_.used();
    body_.Append(source, n);
    return body_.used() - before;
}

const uint8_t* CBasePackage::GetData(uint32_t offset) const {
    return body_.data() && offset < body_.used() ? body_.data() + offset : nullptr;
}

uint8_t* CBasePackage::GetData(uint32_t offset) {
    return body_.data() && offset < body_.used() ? body_.data() + offset : nullptr;
}

// Code 0 is in the list, and GetCommand answers 0 for a datagram shorter than 12 bytes, so callers
// must check the length before relying on IsRequest.
bool CBasePackage::IsRequestCode(uint8_t code) {
    static constexpr uint8_t kRequests[] = {0,  2,  16, 18, 20, 32, 34, 38, 42, 44, 46, 48,
                                            50, 52, 64, 66, 68, 70, 80, 82, 84, 86, 96, 112};
    return std::find(std::begin(kRequests), std::end(kRequests), code) != std::end(kRequests);
}

}  // namespace kestrel
