#include "platform/md4.h"

#include "platform/byteorder.h"

#include <cstring>

namespace platform {

namespace {

inline uint32_t Rotl(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) {
    return z ^ (x & (y ^ z));
}
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) {
    return (x & y) | (z & (x | y));
}
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) {
    return x ^ y ^ z;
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
        Transform(buffer_);
    }
    for (; length >= 64; in += 64, length -= 64) Transform(in);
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

void Md4::Transform(const uint8_t block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = GetLe<uint32_t>(block + 4 * i);
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];

#define MD4_R1(a, b, c, d, k, s) a = Rotl(a + F(b, c, d) + x[k], s)
#define MD4_R2(a, b, c, d, k, s) a = Rotl(a + G(b, c, d) + x[k] + 0x5A827999u, s)
#define MD4_R3(a, b, c, d, k, s) a = Rotl(a + H(b, c, d) + x[k] + 0x6ED9EBA1u, s)
    for (int k = 0; k < 16; k += 4) {
        MD4_R1(a, b, c, d, k, 3);
        MD4_R1(d, a, b, c, k + 1, 7);
        MD4_R1(c, d, a, b, k + 2, 11);
        MD4_R1(b, c, d, a, k + 3, 19);
    }
    for (int k = 0; k < 4; ++k) {
        MD4_R2(a, b, c, d, k, 3);
        MD4_R2(d, a, b, c, k + 4, 5);
        MD4_R2(c, d, a, b, k + 8, 9);
        MD4_R2(b, c, d, a, k + 12, 13);
    }
    static constexpr int kOrder3[4] = {0, 2, 1, 3};
    for (int k : kOrder3) {
        MD4_R3(a, b, c, d, k, 3);
        MD4_R3(d, a, b, c, k + 8, 9);
        MD4_R3(c, d, a, b, k + 4, 11);
        MD4_R3(b, c, d, a, k + 12, 15);
    }
#undef MD4_R1
#undef MD4_R2
#undef MD4_R3

    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

}  // namespace platform
