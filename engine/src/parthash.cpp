/*
 * Passes one stream of bytes to MD4, MD5 or both at once, so the data is read only once when two
 * digests are wanted.
 */
#include "parthash.h"

#include "engineconst.h"

#include <cstring>

namespace kestrel {

CPartHash::CPartHash(int32_t hashKind, bool withMd4)
    : hashKind_(hashKind), md4_(hashKind == kHashMd4 || withMd4) {
    // Final closes this context in every case, so it is set up even without MD4.
    MD4Init(&md4Context_);
}

void CPartHash::Update(const void* data, size_t length) {
    if (md4_) MD4Update(&md4Context_, data, length);
    if (hashKind_ != kHashMd4) md5_.Update(data, length);
}

void CPartHash::Final(uint8_t out[16], uint8_t md4Out[16]) {
    uint8_t md4Digest[16];
    MD4Final(md4Digest, &md4Context_);
    if (md4Out) std::memcpy(md4Out, md4Digest, 16);
    std::memcpy(out, hashKind_ == kHashMd4 ? md4Digest : md5_.Digest(), 16);
}

}  // namespace kestrel
