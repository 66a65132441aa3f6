#pragma once
// The transfer manager's engine over the test build of libkestrel.so (the shipped exports plus
// the tests' tuning), loaded at run time: its UDP service takes a port of the kernel's choice,
// never the engine's fixed one, and a test may shorten the engine's seconds.  Tests that use it
// define KESTREL_TESTING_SO.

#include "kestrelexports.h"
#include "transfer/core/kestrelengine.h"

#include <memory>

namespace enginetest {

// Null when the test build cannot be loaded (dlerror() tells why).  secondMs 0 keeps the
// engine's own seconds.
inline std::unique_ptr<IKestrelEngine> LoadTestBuildKestrel(int secondMs = 0) {
    static KestrelExports exports;
    if (!exports.library && !exports.Load(KESTREL_TESTING_SO)) return nullptr;
    if (!exports.KestrelTestTune) return nullptr;
    exports.KestrelTestTune(secondMs, 0);
    return MakeKestrelEngine(KestrelCalls{
        exports.PPInit, exports.PPClose, exports.PPRun, exports.PPStop, exports.SetOption,
        exports.GetOption, exports.PPRediscoveryHandle, exports.PPParseUrlDefaultFileName,
        exports.PPNewDownload, exports.PPRunDownload, exports.PPPauseDownload,
        exports.PPDeleteDownload, exports.PPGetDownloadFileName, exports.PPGetDownlaodFileSize,
        exports.PPGetDownloadFileSpeed, exports.PPGetDownloadedCapability,
        exports.PPGetDownloadStatus});
}

}  // namespace enginetest
