#pragma once
// MD4 (RFC 1320).  Files are identified by hashes built from it (see filehash.h); it is not used
// for anything that needs a secure hash.  One object per computation; not shared between threads.

#include <cstddef>
#include <cstdint>

class CMD4 {
public:
    static constexpr size_t kDigestSize = 16;

    CMD4() { Init(); }
    virtual ~CMD4() = default;

    // Starts a new computation.
    void Init();
    void Update(const void* data, size_t length);
    // Pads the message and produces the digest; call Init before feeding the object again.
    void Final();

    // The 16 digest bytes, valid after Final.
    const uint8_t* GetDigest() const { return digest_; }
    void CopyDigest(uint8_t* target) const;

private:
    void Transform(const uint8_t* block);

    uint32_t state_[4];
    uint64_t count_;  // bytes fed so far
    uint8_t buffer_[64];
    uint8_t digest_[kDigestSize] = {};
};
