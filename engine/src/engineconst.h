#pragma once
// Sizes and codes shared by every part of the engine.

#include "platform/parthash.h"

#include <cstddef>
#include <cstdint>

namespace kestrel {

// A file is downloaded, checked and shared in the parts its file hash is built from.
constexpr uint64_t kPartSize = platform::kFileHashPartSize;
// A part is fetched in blocks of this many bytes (the last block of a part is shorter).
constexpr uint32_t kBlockSize = 0x2D000;
// Part numbers travel as 16 bits in keys and on the wire, so a file may have at most this many
// parts; anything larger cannot be described to a peer.
constexpr uint64_t kMaxParts = 0x10000;
constexpr uint64_t kMaxFileSize = kMaxParts * kPartSize;

constexpr size_t kHashSize = 16;

// Status byte of a known file.
enum FileStatus : uint8_t {
    kStatusNone = 0,
    kStatusDeleted = 1,
    kStatusNew = 2,
    kStatusQueued = 3,
    kStatusRunning = 4,
    kStatusPaused = 5,
    kStatusComplete = 6,
    kStatusFailed = 7,
    // Failed because the data of its sources did not match the file's hashes: no source that
    // serves this file's content was left.
    kStatusDataWrong = 8,
};

// A failed download, for whatever reason.
inline bool IsFailedStatus(uint8_t status) {
    return status == kStatusFailed || status == kStatusDataWrong;
}

// State of one part.
enum PartState : uint8_t {
    kPartEmpty = 0,
    kPartDownloading = 3,
    kPartComplete = 4,
};

// Digest of the per-part hashes.
enum HashKind : int32_t {
    kHashMd5 = 0,
    kHashMd4 = 1,
};

// Where the pre-allocation of a data file stands.
enum AllocState : int32_t {
    kAllocReady = 0,
    kAllocPending = 1,
    kAllocFailed = 2,
};

}  // namespace kestrel
