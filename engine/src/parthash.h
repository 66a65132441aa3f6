#pragma once
// CPartHash: the hash of one part fed with its bytes in file order: MD4 for hash kind 1, else
// MD5, and with `withMd4` the part's MD4 as well (for the file hash).  Whoever has the bytes at
// hand feeds them: the check reading the part back from the data file, or the part thread as
// the part's blocks are written one after the other.

#include "md4.h"
#include "md5.h"

#include <cstddef>
#include <cstdint>

namespace kestrel {

class CPartHash {
public:
    CPartHash(int32_t hashKind, bool withMd4);
    void Update(const void* data, size_t length);
    // The part's hash in `out` and, when asked for at construction, its MD4 in `md4Out`.
    void Final(uint8_t out[16], uint8_t md4Out[16]);

private:
    int32_t hashKind_;
    bool md4_;
    MD4_CONTEXT md4Context_;
    CMD5 md5_;
};

}  // namespace kestrel
