/*
 * Feeds the part digests in order through one MD4, but copies a single part's digest out
 * unchanged.
 */
#include "platform/parthash.h"

#include <cstring>

namespace platform {

void CombinePartHashes(std::span<const PartMd4> partMd4s, uint8_t out[Md4::kDigestSize]) {
    if (partMd4s.size() == 1) {
        std::memcpy(out, partMd4s.front().data(), Md4::kDigestSize);
        return;
    }
    Md4 md4;
    for (const PartMd4& hash : partMd4s) md4.Update(hash.data(), hash.size());
    md4.Final(out);
}

}  // namespace platform
