#pragma once
// The rule that turns a file's parts into its file hash, which the client's scanner and uploads
// and the download engine must apply alike: a file is cut into parts of kFileHashPartSize bytes
// (the last one holds the rest, never empty); a file of at most one part hashes to its plain
// MD4, a longer one to the MD4 of its parts' MD4s one after the other.  The platform names files
// by this hash, so the rule must not change.

#include "platform/md4.h"

#include <array>
#include <cstdint>
#include <span>

namespace platform {

constexpr uint32_t kFileHashPartSize = 9'728'000;

using PartMd4 = std::array<uint8_t, Md4::kDigestSize>;
static_assert(sizeof(PartMd4) == Md4::kDigestSize, "part hashes are stored one after the other");

// The file hash from the MD4s of all the file's parts, in order (none for an empty file, whose
// hash is the MD4 of no bytes).
void CombinePartHashes(std::span<const PartMd4> partMd4s, uint8_t out[Md4::kDigestSize]);

}  // namespace platform
