/*
 * Computes MD4 over input that arrives in pieces of any size. MD4Update gathers bytes in the
 * context's 64-byte buffer and passes each full block to Transform, which mixes it into the four
 * state words. MD4Final pads through MD4Update and writes the state out, low byte first. A context
 * must go through MD4Init before its first update and again after MD4Final.
 */
#include "md4.h"

#include <cstring>

namespace kestrel {

namespace {

// n must be 1 to 31: at 0 the right shift would be by 32, which is undefined.
inline uint32_t Rotl(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) {
    return (x & y) | (~x & z);
}
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) {
    return (x & y) | (x & z) | (y & z);
}
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) {
    return x ^ y ^ z;
}

inline uint32_t LoadLe32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void Transform(uint32_t state[4], const uint8_t block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = LoadLe32(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

#define R1(a, b, c, d, k, s) a = Rotl(a + F(b, c, d) + x[k], s)
#define R2(a, b, c, d, k, s) a = Rotl(a + G(b, c, d) + x[k] + 0x5A827999u, s)
#define R3(a, b, c, d, k, s) a = Rotl(a + H(b, c, d) + x[k] + 0x6ED9EBA1u, s)
    for (int k = 0; k < 16; k += 4) {
        R1(a, b, c, d, k, 3);
        R1(d, a, b, c, k + 1, 7);
        R1(c, d, a, b, k + 2, 11);
        R1(b, c, d, a, k + 3, 19);
    }
    for (int k = 0; k < 4; ++k) {
        R2(a, b, c, d, k, 3);
        R2(d, a, b, c, k + 4, 5);
        R2(c, d, a, b, k + 8, 9);
        R2(b, c, d, a, k + 12, 13);
    }
    // With the offsets 0, 8, 4, 12 below, this gives the third round's word order 0, 8, 4, 12, 2,
    // 10, 6, 14 and so on.
    static constexpr int kOrder[4] = {0, 2, 1, 3};
    for (int k : kOrder) {
        R3(a, b, c, d, k, 3);
        R3(d, a, b, c, k + 8, 9);
        R3(c, d, a, b, k + 4, 11);
        R3(b, c, d, a, k + 12, 15);
    }
#undef R1
#undef R2
#undef R3
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

void MD4Init(MD4_CONTEXT* context) {
    context->state[0] = 0x67452301u;
    context->state[1] = 0xEFCDAB89u;
    context->state[2] = 0x98BADCFEu;
    context->state[3] = 0x10325476u;
    context->bitCount = 0;
    std::memset(context->buffer, 0, sizeof(context->buffer));
}

void MD4Update(MD4_CONTEXT* context, const void* data, size_t length) {
    const auto* in = static_cast<const uint8_t*>(data);
    // The bit count doubles as the buffer position: its byte value modulo 64 is the number of
    // bytes waiting.
    size_t index = static_cast<size_t>((context->bitCount >> 3) & 0x3F);
    context->bitCount += static_cast<uint64_t>(length) << 3;
    size_t partLength = 64 - index;
    size_t i = 0;
    if (length >= partLength) {
        std::memcpy(context->buffer + index, in, partLength);
        Transform(context->state, context->buffer);
        // With 10 bytes waiting and 150 added, 54 fill the buffer, one block is hashed straight
        // from the input, and the last 32 are kept.
        for (i = partLength; i + 63 < length; i += 64) Transform(context->state, in + i);
        index = 0;
    }
    if (length > i) std::memcpy(context->buffer + index, in + i, length - i);
}

void MD4Final(uint8_t digest[16], MD4_CONTEXT* context) {
    uint8_t bits[8];
    // The length is captured before padding, because MD4Update counts the padding bytes too.
    for (int i = 0; i < 8; ++i) bits[i] = static_cast<uint8_t>(context->bitCount >> (8 * i));
    static const uint8_t kPadding[64] = {0x80};
    size_t index = static_cast<size_t>((context->bitCount >> 3) & 0x3F);
    // Padding ends at byte 56 of a block, leaving 8 for the length. It is at least one byte, so 56
    // waiting bytes need 64 more.
    size_t padLength = index < 56 ? 56 - index : 120 - index;
    MD4Update(context, kPadding, padLength);
    MD4Update(context, bits, 8);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            digest[4 * i + j] = static_cast<uint8_t>(context->state[i] >> (8 * j));
    std::memset(context, 0, sizeof(*context));
}

}  // namespace kestrel
