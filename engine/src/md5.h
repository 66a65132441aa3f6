#pragma once
// CMD5: MD5 (RFC 1321).  Digest() finishes on a copy of the state, so it may be asked at any
// point: asking twice gives the same digest, and an Update after it continues the same message.
// The rounds are libcrypto's (assembler on most machines, about half again as fast as portable
// C), which matters because every downloaded part is checked with it.

#include <cstddef>
#include <cstdint>

struct evp_md_ctx_st;

namespace kestrel {

class CMD5 {
public:
    CMD5();
    CMD5(const void* data, size_t length);
    CMD5(const CMD5& other);
    CMD5& operator=(const CMD5& other);
    ~CMD5();

    void Update(const void* data, size_t length);
    // The 16-byte digest of everything added so far; valid until the next Update.
    const uint8_t* Digest();

private:
    evp_md_ctx_st* context_;
    uint8_t digest_[16] = {};
    bool finished_ = false;
};

}  // namespace kestrel
