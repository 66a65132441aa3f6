#pragma once
// Unpacking a downloaded RAR archive into a folder, step by step under the eyes of a progress
// callback that can skip a failing entry, have it extracted again, or abort.  Runs on the
// caller's thread; the callback is called on that thread.

#include <cstdint>

namespace transfer {

// Record of messages kRarMsgEntryStart and kRarMsgEntryDone.
struct tagRarEntryInfo {
    const char* fileName;  // path inside the archive, CP936; valid during the call
    uint64_t unpackedSize;
    uint64_t packedSize;
};

// Record of message kRarMsgEntryError.
struct tagRarEntryError {
    int32_t errorCode;  // the extraction's result (platform/unrar.h codes)
    const char* fileName;
};

// Messages, the first argument of the callback.
enum : int {
    kRarMsgOpened = 0,      // before the first entry; no record
    kRarMsgEntryStart = 1,  // tagRarEntryInfo
    kRarMsgEntryDone = 2,   // the same tagRarEntryInfo: extracted, skipped or aborted
    kRarMsgArchiveEnd = 3,  // every entry was read; no record
    kRarMsgEntryError = 4,  // tagRarEntryError; the answer decides
};

// Answers to kRarMsgEntryError; any value other than these extracts the entry again.
enum : int { kRarAnswerSkip = 0, kRarAnswerAbort = 1, kRarAnswerRetry = 2, kRarAnswerIgnore = 3 };

// Result when the callback aborted.
constexpr int kRarAborted = 255;

using RarProgressCallback = int (*)(int message, void* userData, void* record);

// Extracts every entry of the archive (a CP936 path; a volume set is given by its first volume)
// into destFolder (CP936; made when missing).  callback may be null: a failing entry is then
// skipped.  Result: 0 when the archive was read to its end (entries skipped on the callback's
// answer included); the open result when the archive does not open (no message is sent); the
// header error when the archive breaks off; kRarAborted when the callback aborted.
int ExtractRarArchive(const char* archivePath, const char* destFolder, RarProgressCallback callback,
                      void* userData);

}  // namespace transfer
