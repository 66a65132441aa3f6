#pragma once
// The download engine as the transfer manager drives it: the exports of libkestrel.so behind a
// small interface, so that tests can watch (or wrap) every call.  KestrelExports() is the
// production implementation and calls the library directly.
//
// Texts are narrow, NUL-free, in the system code page (CP936).  Handles are the engine's 32-bit
// file ids; 0 means none.  GUI thread only, like every caller of the engine.

#include "kestrel.h"

#include <cstdint>
#include <memory>
#include <string>

using KestrelHandle = uint32_t;

class IKestrelEngine {
public:
    virtual ~IKestrelEngine() = default;
    virtual bool PPInit(const std::string& dataFolder, const std::string& hashKind) = 0;
    virtual int PPClose() = 0;
    virtual bool PPRun(uint64_t* clientId) = 0;
    virtual void PPStop() = 0;
    virtual bool SetOption(int id, int value) = 0;
    virtual int GetOption(int id) = 0;
    virtual KestrelHandle PPRediscoveryHandle(const std::string& url) = 0;
    // The file name the URL carries; -1 for a URL the engine does not accept.
    virtual int PPParseUrlDefaultFileName(const std::string& url, std::string* name) = 0;
    virtual KestrelHandle PPNewDownload(const std::string& url, const std::string& savePath,
                                        int startFlag) = 0;
    virtual bool PPRunDownload(KestrelHandle handle, int startFlag) = 0;
    virtual bool PPPauseDownload(KestrelHandle handle) = 0;
    virtual bool PPDeleteDownload(KestrelHandle handle, int deleteData) = 0;
    // The path of the file's data where the engine keeps it ("<save path>.zef" until the file
    // is complete); empty for an unknown handle.
    virtual std::string PPGetDownloadFileName(KestrelHandle handle) = 0;
    virtual uint64_t PPGetDownlaodFileSize(KestrelHandle handle) = 0;
    virtual int PPGetDownloadFileSpeed(KestrelHandle handle) = 0;
    virtual uint64_t PPGetDownloadedCapability(KestrelHandle handle) = 0;
    virtual uint8_t PPGetDownloadStatus(KestrelHandle handle) = 0;
};

// The engine's file status bytes.
enum KestrelStatus : uint8_t {
    kEngineNoTask = 0,
    kEngineDeleted = 1,
    kEngineNew = 2,
    kEngineQueued = 3,
    kEngineRunning = 4,
    kEnginePaused = 5,
    kEngineComplete = 6,
    kEngineFailed = 7,
    kEngineDataWrong = 8,  // failed: the sources' data did not match the file
};

// The engine's options the transfer manager sets.
inline constexpr int kOptionMaxTaskNum = 1;
inline constexpr int kOptionUnionId = 11;

// The process's engine: libkestrel.so's exports.
IKestrelEngine& KestrelExports();

// The exports the transfer manager calls, as pointers: those of the library the program links,
// or those of another build of it loaded at run time.
struct KestrelCalls {
    decltype(&::PPInit) PPInit;
    decltype(&::PPClose) PPClose;
    decltype(&::PPRun) PPRun;
    decltype(&::PPStop) PPStop;
    decltype(&::SetOption) SetOption;
    decltype(&::GetOption) GetOption;
    decltype(&::PPRediscoveryHandle) PPRediscoveryHandle;
    decltype(&::PPParseUrlDefaultFileName) PPParseUrlDefaultFileName;
    decltype(&::PPNewDownload) PPNewDownload;
    decltype(&::PPRunDownload) PPRunDownload;
    decltype(&::PPPauseDownload) PPPauseDownload;
    decltype(&::PPDeleteDownload) PPDeleteDownload;
    decltype(&::PPGetDownloadFileName) PPGetDownloadFileName;
    decltype(&::PPGetDownlaodFileSize) PPGetDownlaodFileSize;
    decltype(&::PPGetDownloadFileSpeed) PPGetDownloadFileSpeed;
    decltype(&::PPGetDownloadedCapability) PPGetDownloadedCapability;
    decltype(&::PPGetDownloadStatus) PPGetDownloadStatus;
};
std::unique_ptr<IKestrelEngine> MakeKestrelEngine(const KestrelCalls& calls);
