#pragma once
// MD4 (RFC 1320).  Files are identified by hashes built from it (see filehash.h); it is not used
// for anything that needs a secure hash.  One object per computation; not shared between threads.

#include "platform/md4.h"

#include <cstddef>
#include <cstdint>

class CMD4 {
public:
    static constexpr size_t kDigestSize = platform::Md4::kDigestSize;

    CMD4() = default;
    virtual ~CMD4() = default;

    // Starts a new computation.
    void Init() { md4_.Init(); }
    void Update(const void* data, size_t length) { md4_.Update(data, length); }
    // Pads the message and produces the digest; call Init before feeding the object again.
    void Final() { md4_.Final(digest_); }

    // The 16 digest bytes, valid after Final.
    const uint8_t* GetDigest() const { return digest_; }
    void CopyDigest(uint8_t* target) const;

private:
    platform::Md4 md4_;
    uint8_t digest_[kDigestSize] = {};
};
