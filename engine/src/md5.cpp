/*
 * Computes MD5 over a message added in pieces, with a digest available at any point. Update
 * buffers input until 64 bytes are together and runs Transform on each full block, which folds it
 * into state_. Digest pads through the same Update, then puts state, count and buffer back so that
 * the message can go on. finished_ marks digest_ as current, and Update clears it.
 */
#include "md5.h"

#include "platform/byteorder.h"

#include <cstring>

namespace kestrel {

namespace {

inline uint32_t Rotl(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// T[i] = floor(2^32 * |sin(i + 1)|)
constexpr uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// MD5 starts from these fixed words; any other values would give digests that match no other
// implementation.
void InitState(uint32_t state[4]) {
    state[0] = 0x67452301u;
    state[1] = 0xefcdab89u;
    state[2] = 0x98badcfeu;
    state[3] = 0x10325476u;
}

}  // namespace

CMD5::CMD5() {
    InitState(state_);
}

CMD5::CMD5(const void* data, size_t length) : CMD5() {
    Update(data, length);
}

void CMD5::Transform(const uint8_t block[64]) {
    uint32_t x[16];
    // The block is read as little-endian words whatever the machine's byte order, as MD5 defines
    // it.
    for (int i = 0; i < 16; ++i) x[i] = platform::GetLe<uint32_t>(block + 4 * i);
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];

    // The four rounds of RFC 1321, step by step, so the compiler keeps everything in registers.
#define STEP(f, a, b, c, d, k, s, i) a = b + Rotl(a + f(b, c, d) + x[k] + kT[i], s)
#define F(x, y, z) (((x) & (y)) | (~(x) & (z)))
#define G(x, y, z) (((x) & (z)) | ((y) & ~(z)))
#define H(x, y, z) ((x) ^ (y) ^ (z))
#define I(x, y, z) ((y) ^ ((x) | ~(z)))
    // The registers swap roles from step to step instead of being moved, so each group of four
    // steps ends with a, b, c and d back in place.
    for (int i = 0; i < 16; i += 4) {
        STEP(F, a, b, c, d, i, 7, i);
        STEP(F, d, a, b, c, i + 1, 12, i + 1);
        STEP(F, c, d, a, b, i + 2, 17, i + 2);
        STEP(F, b, c, d, a, i + 3, 22, i + 3);
    }
    for (int i = 16; i < 32; i += 4) {
        // Round two takes word (5 * step + 1) mod 16: steps 16 to 19 use words 1, 6, 11 and 0.
        STEP(G, a, b, c, d, (5 * i + 1) & 15, 5, i);
        STEP(G, d, a, b, c, (5 * i + 6) & 15, 9, i + 1);
        STEP(G, c, d, a, b, (5 * i + 11) & 15, 14, i + 2);
        STEP(G, b, c, d, a, (5 * i + 16) & 15, 20, i + 3);
    }
    for (int i = 32; i < 48; i += 4) {
        // Round three takes word (3 * step + 5) mod 16: steps 32 to 35 use words 5, 8, 11 and 14.
        STEP(H, a, b, c, d, (3 * i + 5) & 15, 4, i);
        STEP(H, d, a, b, c, (3 * i + 8) & 15, 11, i + 1);
        STEP(H, c, d, a, b, (3 * i + 11) & 15, 16, i + 2);
        STEP(H, b, c, d, a, (3 * i + 14) & 15, 23, i + 3);
    }
    for (int i = 48; i < 64; i += 4) {
        // Round four takes word (7 * step) mod 16: steps 48 to 51 use words 0, 7, 14 and 5.
        STEP(I, a, b, c, d, (7 * i) & 15, 6, i);
        STEP(I, d, a, b, c, (7 * i + 7) & 15, 10, i + 1);
        STEP(I, c, d, a, b, (7 * i + 14) & 15, 15, i + 2);
        STEP(I, b, c, d, a, (7 * i + 21) & 15, 21, i + 3);
    }
#undef STEP
#undef F
#undef G
#undef H
#undef I
    // Adding the block's starting state chains the blocks together, so they must be processed in
    // message order.
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

void CMD5::Update(const void* data, size_t length) {
    finished_ = false;
    const auto* in = static_cast<const uint8_t*>(data);
    size_t index = static_cast<size_t>((bitCount_ >> 3) & 0x3F);
    bitCount_ += static_cast<uint64_t>(length) << 3;
    size_t partLength = 64 - index;
    size_t i = 0;
    // Input that does not fill the buffer is only stored. Otherwise the waiting bytes must be
    // completed and hashed first, before whole blocks are taken directly from the input.
    if (length >= partLength) {
        std::memcpy(buffer_ + index, in, partLength);
        Transform(buffer_);
        for (i = partLength; i + 63 < length; i += 64) Transform(in + i);
        index = 0;
    }
    // The test also skips the copy for an empty update, so a null pointer with length 0 never
    // reaches memcpy.
    if (length > i) std::memcpy(buffer_ + index, in + i, length - i);
}

const uint8_t* CMD5::Digest() {
    if (finished_) return digest_;
    uint32_t savedState[4];
    std::memcpy(savedState, state_, sizeof(savedState));
    uint64_t savedCount = bitCount_;
    uint8_t savedBuffer[64];
    std::memcpy(savedBuffer, buffer_, sizeof(savedBuffer));

    uint8_t bits[8];
    // Taken before the padding goes through Update, which would add it to the count.
    for (int i = 0; i < 8; ++i) bits[i] = static_cast<uint8_t>(bitCount_ >> (8 * i));
    static const uint8_t kPadding[64] = {0x80};
    size_t index = static_cast<size_t>((bitCount_ >> 3) & 0x3F);
    // With 3 bytes waiting, 53 of padding and 8 of length make one block; with 60 waiting, 60 and
    // 8 make two.
    size_t padLength = index < 56 ? 56 - index : 120 - index;
    Update(kPadding, padLength);
    Update(bits, 8);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) digest_[4 * i + j] = static_cast<uint8_t>(state_[i] >> (8 * j));

    std::memcpy(state_, savedState, sizeof(savedState));
    bitCount_ = savedCount;
    std::memcpy(buffer_, savedBuffer, sizeof(savedBuffer));
    // Set last, because the two Update calls above clear it.
    finished_ = true;
    return digest_;
}

}  // namespace kestrel
