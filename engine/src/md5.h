#pragma once
// CMD5: MD5 (RFC 1321).  Digest() finishes on a copy of the state, so it may be asked at any
// point: asking twice gives the same digest, and an Update after it continues the same message.

#include <cstddef>
#include <cstdint>

namespace kestrel {

class CMD5 {
public:
    CMD5();
    CMD5(const void* data, size_t length);

    void Update(const void* data, size_t length);
    // The 16-byte digest of everything added so far; valid until the next Update.
    const uint8_t* Digest();

private:
    void Transform(const uint8_t block[64]);

    uint32_t state_[4];
    uint64_t bitCount_ = 0;
    uint8_t buffer_[64] = {};
    uint8_t digest_[16] = {};
    bool finished_ = false;
};

}  // namespace kestrel
