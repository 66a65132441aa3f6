#pragma once
// MD4 (RFC 1320) in the style of the RFC's reference code: a context and three free functions,
// over the platform's one implementation.

#include "platform/md4.h"

#include <cstddef>
#include <cstdint>

namespace kestrel {

struct MD4_CONTEXT {
    platform::Md4 md4;
};

inline void MD4Init(MD4_CONTEXT* context) {
    context->md4.Init();
}
inline void MD4Update(MD4_CONTEXT* context, const void* data, size_t length) {
    context->md4.Update(data, length);
}
// Writes the 16-byte digest and wipes the context.
inline void MD4Final(uint8_t digest[16], MD4_CONTEXT* context) {
    context->md4.Final(digest);
    context->md4.Wipe();
}

}  // namespace kestrel
