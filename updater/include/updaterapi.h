#pragma once
// The exported call interface of libUpdater.so: one automatic update of the program that loads
// it.  The host calls SetCallbackParam, then CheckVersion, and fnRunAutoUpdate only when
// CheckVersion answered 1; when fnRunAutoUpdate returns 0 or more the finishing program
// (Updater, in the program folder) has been started and the host must end.
//
// Every call runs on the caller's thread, and the callbacks are called on it.  Narrow texts are
// in the system code page (CP936); the updater argument is UTF-8.  Info records passed to the
// event callback live on the updater's stack and are valid only during the call.

#include <cstdint>

extern "C" {

// Event codes.
enum {
    UPDATE_EVENT_CHECK = 1,     // tagUpdateVersionInfo, latest version 0
    UPDATE_EVENT_VERSION = 2,   // tagUpdateVersionInfo
    UPDATE_EVENT_DOWNLOAD = 4,  // tagUpdateDownloadInfo, after every block written
    UPDATE_EVENT_INSTALL = 8,   // tagUpdateInstallInfo, before each package is unpacked
    UPDATE_EVENT_EXTRACT = 16,  // tagUpdateExtractInfo, before each archive entry
    UPDATE_EVENT_RESTART = 32,  // const char*: the finishing program could not be started
};

// CheckVersion's answer when the server's version is older than the current one.
enum { UPDATE_VERSION_OLDER = 0x10000003 };

struct tagUpdateVersionInfo {
    uint32_t reserved;
    uint32_t currentVersion;
    uint32_t latestVersion;
};

struct tagUpdateDownloadInfo {
    int32_t speed;  // bytes per second
    int32_t packageSize;
    int32_t packageReceived;
    int32_t totalSize;      // all packages
    int32_t totalReceived;  // finished packages plus this one's bytes
    int32_t packageIndex;   // from 1
    int32_t packageCount;
    uint32_t packageVersion;
    char fileName[260];
};

struct tagUpdateInstallInfo {
    int32_t packageIndex;  // from 1
    int32_t packageCount;
    int32_t packageSize;
    int32_t totalSize;
    int32_t unpackedSize;  // packages already unpacked
    char fileName[260];
};

struct tagUpdateExtractInfo {
    int32_t totalSize;
    int32_t compressedDone;  // unpacked packages plus this package's entries up to this one
    int32_t compressedSize;
    int32_t uncompressedSize;
    char entryName[260];
};

// Return values of the callbacks are ignored.
typedef int (*UpdateEventCallback)(int code, void* info, void* param);
typedef int (*UpdateStatusCallback)(char* text, int percent);
typedef int (*UpdateProgressCallback)(const char* fileName, int speed, int fileSize,
                                      int fileReceived, int totalSize, int totalReceived);

// 1: a newer version exists; 0: the same version; UPDATE_VERSION_OLDER: the server's is older;
// -1: the query failed.  The seventh argument is kept but not used.
int CheckVersion(uint16_t softId, uint16_t unionId, uint32_t currentVersion, uint64_t clientId,
                 const char* updaterArgument, uint32_t language, const char* reserved,
                 UpdateStatusCallback status);

// 0 when the packages were downloaded, verified and unpacked and the finishing program was
// started; -1 on any failure.
int fnRunAutoUpdate(UpdateProgressCallback progress);

// Always true; a null callback or a null param keeps the one set before.
bool SetCallbackParam(UpdateEventCallback callback, void* param);

// Size of all packages, bytes received so far and the current speed; 0, 0, 0 and false while no
// package download has started or after the package list was freed.
bool GetCurrentDownloadInfo(int* total, int* done, int* speed);

extern int nUpdater;  // always 0

}  // extern "C"
