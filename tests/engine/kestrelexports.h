#pragma once
// The engine's exports taken from a build of the library the way a host links them: the program
// folder's shipped libkestrel.so, or the test build that also exports the tests' tuning.

#include "kestrel.h"
#include "kestreltesthooks.h"

#include <dlfcn.h>

namespace enginetest {

struct KestrelExports {
#define KESTREL_EXPORT(name) decltype(&::name) name = nullptr;
    KESTREL_EXPORT(PPInit)
    KESTREL_EXPORT(PPClose)
    KESTREL_EXPORT(PPRun)
    KESTREL_EXPORT(PPStop)
    KESTREL_EXPORT(PPRediscoveryHandle)
    KESTREL_EXPORT(SetOption)
    KESTREL_EXPORT(GetOption)
    KESTREL_EXPORT(PPParseUrlDefaultFileName)
    KESTREL_EXPORT(PPNewDownload)
    KESTREL_EXPORT(PPRunDownload)
    KESTREL_EXPORT(PPPauseDownload)
    KESTREL_EXPORT(PPDeleteDownload)
    KESTREL_EXPORT(PPGetDownlaodFileSize)
    KESTREL_EXPORT(PPGetDownloadFileSpeed)
    KESTREL_EXPORT(PPGetDownloadStatus)
    KESTREL_EXPORT(PPGetDownloadedCapability)
    KESTREL_EXPORT(PPGetDownloadFileName)
    KESTREL_EXPORT(KestrelTestTune)  // the test build only
#undef KESTREL_EXPORT
    void* library = nullptr;

    // False when the library or one of the shipped exports is missing (dlerror() tells which).
    bool Load(const char* path = TOVI_DIST_DIR "/libkestrel.so") {
        library = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!library) return false;
        bool all = true;
#define KESTREL_BIND(name)                                            \
    name = reinterpret_cast<decltype(name)>(::dlsym(library, #name)); \
    all = all && name != nullptr;
        KESTREL_BIND(PPInit)
        KESTREL_BIND(PPClose)
        KESTREL_BIND(PPRun)
        KESTREL_BIND(PPStop)
        KESTREL_BIND(PPRediscoveryHandle)
        KESTREL_BIND(SetOption)
        KESTREL_BIND(GetOption)
        KESTREL_BIND(PPParseUrlDefaultFileName)
        KESTREL_BIND(PPNewDownload)
        KESTREL_BIND(PPRunDownload)
        KESTREL_BIND(PPPauseDownload)
        KESTREL_BIND(PPDeleteDownload)
        KESTREL_BIND(PPGetDownlaodFileSize)
        KESTREL_BIND(PPGetDownloadFileSpeed)
        KESTREL_BIND(PPGetDownloadStatus)
        KESTREL_BIND(PPGetDownloadedCapability)
        KESTREL_BIND(PPGetDownloadFileName)
#undef KESTREL_BIND
        KestrelTestTune =
            reinterpret_cast<decltype(KestrelTestTune)>(::dlsym(library, "KestrelTestTune"));
        return all;
    }
};

}  // namespace enginetest
