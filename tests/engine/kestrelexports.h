#pragma once
// The engine's exports taken from the program folder's libkestrel.so the way a host links them,
// for the tests that drive the shipped library.

#include "kestrel.h"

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
    KESTREL_EXPORT(PPNewDownload)
    KESTREL_EXPORT(PPRunDownload)
    KESTREL_EXPORT(PPPauseDownload)
    KESTREL_EXPORT(PPGetDownloadStatus)
    KESTREL_EXPORT(PPGetDownloadedCapability)
    KESTREL_EXPORT(PPGetDownloadFileName)
#undef KESTREL_EXPORT
    void* library = nullptr;

    // False when the library or one of the exports is missing (dlerror() tells which).
    bool Load() {
        library = ::dlopen(TOVI_DIST_DIR "/libkestrel.so", RTLD_NOW | RTLD_LOCAL);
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
        KESTREL_BIND(PPNewDownload)
        KESTREL_BIND(PPRunDownload)
        KESTREL_BIND(PPPauseDownload)
        KESTREL_BIND(PPGetDownloadStatus)
        KESTREL_BIND(PPGetDownloadedCapability)
        KESTREL_BIND(PPGetDownloadFileName)
#undef KESTREL_BIND
        return all;
    }
};

}  // namespace enginetest
