#include "platform/md4.h"

#include "platform/byteorder.h"

#include <cstring>

namespace platform {

namespace {

inline uint32_t Rotl(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

}  // namespace

void Md4::Init() {
    state_[0] = 0x67452301u;
    state_[1] = 0xEFCDAB89u;
    state_[2] = 0x98BADCFEu;
    state_[3] = 0x10325476u;
    count_ = 0;
    std::memset(buffer_, 0, sizeof(buffer_));
}

void Md4::Update(const void* data, size_t length) {
    const auto* in = static_cast<const uint8_t*>(data);
    size_t used = static_cast<size_t>(count_ % 64);
    count_ += length;
    if (used > 0) {
        const size_t take = length < 64 - used ? length : 64 - used;
        std::memcpy(buffer_ + used, in, take);
        in += take;
        length -= take;
        if (used + take < 64) return;
        Transform(buffer_, 1);
    }
    Transform(in, length / 64);
    in += length / 64 * 64;
    length %= 64;
    if (length > 0) std::memcpy(buffer_, in, length);
}

void Md4::Final(uint8_t digest[kDigestSize]) {
    uint8_t bits[8];
    const uint64_t bitCount = count_ * 8;
    for (int i = 0; i < 8; ++i) bits[i] = static_cast<uint8_t>(bitCount >> (8 * i));
    static const uint8_t kPadding[64] = {0x80};
    const size_t used = static_cast<size_t>(count_ % 64);
    Update(kPadding, used < 56 ? 56 - used : 120 - used);
    Update(bits, sizeof(bits));
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<uint8_t>(state_[i] >> (8 * j));
    Init();
}

void Md4::Wipe() {
    std::memset(state_, 0, sizeof(state_));
    count_ = 0;
    std::memset(buffer_, 0, sizeof(buffer_));
}

// The RFC 1320 block function over `count` consecutive blocks, fully unrolled, with the state
// kept in registers from block to block.  Each step adds its parts one by one, so the work that
// does not wait for the previous step (the message word, the constant, a half of the round
// function) runs alongside it.
void Md4::Transform(const uint8_t* blocks, size_t count) {
    uint32_t a0 = state_[0], b0 = state_[1], c0 = state_[2], d0 = state_[3];
    for (; count > 0; --count, blocks += 64) {
        uint32_t x[16];
        for (int i = 0; i < 16; ++i) x[i] = GetLe<uint32_t>(blocks + 4 * i);
        uint32_t a = a0, b = b0, c = c0, d = d0;

// Round 1: F(b, c, d) = (b & c) | (~b & d), two halves without common bits, so added apart.
#define MD4_R1(a, b, c, d, k, s) \
    a += x[k];                   \
    a += ~b & d;                 \
    a = Rotl(a + (b & c), s)
// Round 2: G(b, c, d) = majority = (b & c) + (d & (b ^ c)), again two disjoint halves.
#define MD4_R2(a, b, c, d, k, s) \
    a += x[k] + 0x5A827999u;     \
    a += b & c;                  \
    a = Rotl(a + (d & (b ^ c)), s)
#define MD4_R3(a, b, c, d, k, s) a = Rotl(a + x[k] + 0x6ED9EBA1u + (b ^ c ^ d), s)
        MD4_R1(a, b, c, d, 0, 3);
        MD4_R1(d, a, b, c, 1, 7);
        MD4_R1(c, d, a, b, 2, 11);
        MD4_R1(b, c, d, a, 3, 19);
        MD4_R1(a, b, c, d, 4, 3);
        MD4_R1(d, a, b, c, 5, 7);
        MD4_R1(c, d, a, b, 6, 11);
        MD4_R1(b, c, d, a, 7, 19);
        MD4_R1(a, b, c, d, 8, 3);
        MD4_R1(d, a, b, c, 9, 7);
        MD4_R1(c, d, a, b, 10, 11);
        MD4_R1(b, c, d, a, 11, 19);
        MD4_R1(a, b, c, d, 12, 3);
        MD4_R1(d, a, b, c, 13, 7);
        MD4_R1(c, d, a, b, 14, 11);
        MD4_R1(b, c, d, a, 15, 19);

        MD4_R2(a, b, c, d, 0, 3);
        MD4_R2(d, a, b, c, 4, 5);
        MD4_R2(c, d, a, b, 8, 9);
        MD4_R2(b, c, d, a, 12, 13);
        MD4_R2(a, b, c, d, 1, 3);
        MD4_R2(d, a, b, c, 5, 5);
        MD4_R2(c, d, a, b, 9, 9);
        MD4_R2(b, c, d, a, 13, 13);
        MD4_R2(a, b, c, d, 2, 3);
        MD4_R2(d, a, b, c, 6, 5);
        MD4_R2(c, d, a, b, 10, 9);
        MD4_R2(b, c, d, a, 14, 13);
        MD4_R2(a, b, c, d, 3, 3);
        MD4_R2(d, a, b, c, 7, 5);
        MD4_R2(c, d, a, b, 11, 9);
        MD4_R2(b, c, d, a, 15, 13);

        MD4_R3(a, b, c, d, 0, 3);
        MD4_R3(d, a, b, c, 8, 9);
        MD4_R3(c, d, a, b, 4, 11);
        MD4_R3(b, c, d, a, 12, 15);
        MD4_R3(a, b, c, d, 2, 3);
        MD4_R3(d, a, b, c, 10, 9);
        MD4_R3(c, d, a, b, 6, 11);
        MD4_R3(b, c, d, a, 14, 15);
        MD4_R3(a, b, c, d, 1, 3);
        MD4_R3(d, a, b, c, 9, 9);
        MD4_R3(c, d, a, b, 5, 11);
        MD4_R3(b, c, d, a, 13, 15);
        MD4_R3(a, b, c, d, 3, 3);
        MD4_R3(d, a, b, c, 11, 9);
        MD4_R3(c, d, a, b, 7, 11);
        MD4_R3(b, c, d, a, 15, 15);
#undef MD4_R1
#undef MD4_R2
#undef MD4_R3

        a0 += a;
        b0 += b;
        c0 += c;
        d0 += d;
    }
    state_[0] = a0;
    state_[1] = b0;
    state_[2] = c0;
    state_[3] = d0;
}

}  // namespace platform
