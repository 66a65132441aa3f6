#pragma once
// MD4 (RFC 1320), the one implementation behind the client's and the engine's file hashes.  It
// identifies files; nothing that needs a secure hash uses it.  One object per computation; not
// shared between threads.

#include <cstddef>
#include <cstdint>

namespace platform {

class Md4 {
public:
    static constexpr size_t kDigestSize = 16;

    Md4() { Init(); }

    // Starts a new computation.
    void Init();
    void Update(const void* data, size_t length);
    // Pads the message and writes the digest; the object then starts afresh (Init).
    void Final(uint8_t digest[kDigestSize]);
    // Zeroes every byte of the state, leaving nothing of the message behind; Init before reuse.
    void Wipe();

private:
    void Transform(const uint8_t* blocks, size_t count);

    uint32_t state_[4];
    uint64_t count_;  // bytes fed so far
    uint8_t buffer_[64];
};

}  // namespace platform
