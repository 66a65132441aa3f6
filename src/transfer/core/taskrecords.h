#pragma once
// The records of the download lists: one per row of the transfer window and per Task_Item of
// data/tasklist.xml.  Times are FILETIME values (100-nanosecond intervals since 1601-01-01) of the
// local wall-clock time; durations are counts of 100-nanosecond intervals.

#include "transfer/core/kestrelengine.h"

#include <cstdint>
#include <string>

// List type codes of the store's operations.
enum TransferListType : int {
    kListDownloading = 0,
    kListDownloaded = 1,
    kListUploading = 2,
    kListUploaded = 3,
};

// Game ids of transfers: no game, and a plain file fetched by URL.
inline constexpr int32_t kNoGameId = 0;
inline constexpr int32_t kPlainFileGameId = static_cast<int32_t>(0x8FFFFFFFu);

// Status codes of a download in progress; also the row's image index in the transfer window.
enum DownloadStatus : uint8_t {
    kDownloadRunning = 0,
    kDownloadFinished = 1,
    kDownloadStalled = 4,  // no engine task, being deleted, or failed; counts as running
    kDownloadWaiting = 5,  // held back by the running-task limit
    kDownloadPaused = 6,   // by the user, or at start-up
};

struct tagDownloadIngTaskInfo {
    uint8_t Status = kDownloadRunning;  // StatusTag
    // 1 from a start until the first poll that sees data arrive; the window shows "connecting".
    int32_t FirstData = 0;
    int32_t GameId = 0;
    int32_t Speed = 0;  // bytes per second, last poll
    KestrelHandle Handle = 0;
    int64_t Size = 0;
    int64_t Downloaded = 0;     // bytes, last poll
    int64_t UseTime = 0;        // running time
    int64_t RemainingTime = 0;  // estimate, last poll
    uint64_t StartTime = 0;
    uint64_t LastRunStamp = 0;  // 0 while running time is not counted
    // Stalled because no source with the file's own data was left (not written to the file).
    bool DataWrong = false;
    std::u16string Name;  // the file's name, one path component
    std::u16string Path;  // the save folder, without a trailing "/"
    std::u16string InstallPath;
    std::u16string Url;  // the record's identity in the file
};

struct tagDownloadEdTaskInfo {
    uint64_t AverageSpeed = 0;  // bytes per second
    int64_t Size = 0;
    int32_t GameId = 0;
    KestrelHandle Handle = 0;
    uint64_t StartTime = 0;
    uint64_t FinishTime = 0;
    std::u16string Name;
    std::u16string Path;
    std::u16string InstallPath;
    std::u16string Url;
};
