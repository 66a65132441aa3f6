#pragma once
// How the game library reaches the transfer manager's archive extraction without depending on it:
// the transfer manager implements the port (over its RAR extraction) and the main dialog hands it
// to the library.  The callback protocol is the extraction's own: the messages below, called on
// the extracting thread, with the answers to an entry error deciding what happens next.

#include <cstdint>
#include <string>

// Record of kExtractEntryStart and kExtractEntryDone.
struct ExtractEntryInfo {
    const char* fileName = nullptr;  // path inside the archive, CP936; valid during the call
    uint64_t unpackedSize = 0;
    uint64_t packedSize = 0;
};

// Record of kExtractEntryError.
struct ExtractEntryError {
    int32_t errorCode = 0;  // the extraction library's code (kExtractError... below)
    const char* fileName = nullptr;
};

// Messages, the first argument of the callback.
enum : int {
    kExtractOpened = 0,      // before the first entry; no record
    kExtractEntryStart = 1,  // ExtractEntryInfo
    kExtractEntryDone = 2,   // the same ExtractEntryInfo: extracted, skipped or aborted
    kExtractArchiveEnd = 3,  // every entry was read; no record
    kExtractEntryError = 4,  // ExtractEntryError; the answer decides
};

// Answers to kExtractEntryError; any other value extracts the entry again.
enum : int { kExtractSkip = 0, kExtractAbort = 1, kExtractRetry = 2, kExtractIgnore = 3 };

// Codes of the extraction library, as results and in ExtractEntryError.
enum : int {
    kExtractOk = 0,
    kExtractErrorNoMemory = 11,
    kExtractErrorBadData = 12,
    kExtractErrorBadArchive = 13,
    kExtractErrorUnknownFormat = 14,
    kExtractErrorOpen = 15,
    kExtractErrorCreate = 16,
    kExtractErrorWrite = 19,
    kExtractAborted = 255,  // the callback answered kExtractAbort
};

using ExtractProgressCallback = int (*)(int message, void* context, void* record);

class IExtractionPort {
public:
    // Unpacks every entry of the archive into the folder (both CP936).  Result: kExtractOk when
    // the archive was read to its end; the open result when it does not open (no message then);
    // the header error when it breaks off; kExtractAborted when the callback aborted.
    virtual int ExtractArchive(const std::string& archivePath, const std::string& folder,
                               ExtractProgressCallback callback, void* context) = 0;

protected:
    ~IExtractionPort() = default;
};
