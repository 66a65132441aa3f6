#pragma once
// The records of the upload lists: one per row of the transfer window and per Task_Item of the
// UploadIng and UploadEd sections of data/tasklist.xml.  Times are FILETIME values of the local
// wall-clock time; durations are counts of 100-nanosecond intervals (tasktime.h).

#include <cstdint>
#include <string>

// The upload engine's task handles: 32-bit ids from one table, never reused within a run; 0 is
// none.
using UploadHandle = uint32_t;

// Upload types, as the task list stores them.
enum UploadType : uint8_t {
    kUploadLocalFile = 1,
    kUploadNetworkUrl = 2,
};

// Status codes of an upload in progress; also the row's image index in the transfer window.
enum UploadStatus : uint8_t {
    kUploadRunning = 2,
    kUploadFinished = 3,
    kUploadFailed = 4,  // failed, or a state the list does not know
    kUploadWaiting = 5,
    kUploadStopped = 6,
    kUploadPreparing = 9,  // hashing and asking for an account; the window writes "初始化"
};

struct tagUploadIngTaskInfo {
    uint8_t Status = 0;  // UploadStatus
    uint8_t Type = 0;    // UploadType
    uint32_t Speed = 0;  // bytes per second, last poll
    int64_t Size = 0;
    int64_t UploadedSize = 0;
    int64_t UseTime = 0;        // time spent uploading
    int64_t RemainingTime = 0;  // estimate, last poll; 0 when unknown
    UploadHandle Handle = 0;
    uint64_t StartTime = 0;
    uint64_t LastTick = 0;  // the last use-time accounting
    std::u16string Name;
    std::u16string
        FullPath;  // the local file or the network URL; the record's identity in the file
    // Not kept in the file:
    std::u16string Error;     // why the upload failed (status 4), last poll; empty otherwise
    uint64_t FinishTime = 0;  // when the server confirmed the whole file; 0 until then
};

struct tagUploadEdTaskInfo {
    uint32_t AverageSpeed = 0;  // bytes per second over the use time
    int64_t Size = 0;
    UploadHandle Handle = 0;  // the row's identity in the window, unique within a run
    std::u16string Name;
    std::u16string FullPath;
    uint64_t StartTime = 0;
    uint64_t FinishTime = 0;
};
