#pragma once
// MD4 (RFC 1320) in the style of the RFC's reference code: a context and three free functions.

#include <cstddef>
#include <cstdint>

namespace kestrel {

struct MD4_CONTEXT {
    uint32_t state[4];
    uint64_t bitCount;
    uint8_t buffer[64];
};

void MD4Init(MD4_CONTEXT* context);
void MD4Update(MD4_CONTEXT* context, const void* data, size_t length);
// Writes the 16-byte digest and wipes the context.
void MD4Final(uint8_t digest[16], MD4_CONTEXT* context);

}  // namespace kestrel
