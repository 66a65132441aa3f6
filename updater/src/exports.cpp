// The library's exported functions: the only symbols libUpdater.so makes visible.

#include "updaterapi.h"
#include "updaterlibrary.h"

// Default visibility keeps a symbol exported even when the rest of the library is built with
// hidden visibility.
#define UPDATER_EXPORT __attribute__((visibility("default")))

extern "C" {

UPDATER_EXPORT int nUpdater = 0;

// C linkage keeps the name unmangled, so a host can find it by its plain name. The arguments go on
// unchanged to the object that updater::Updater() returns, and its result is the host's result.
UPDATER_EXPORT int CheckVersion(uint16_t softId, uint16_t unionId, uint32_t currentVersion,
                                uint64_t clientId, const char* updaterArgument, uint32_t language,
                                const char* reserved, UpdateStatusCallback status) {
    return updater::Updater().CheckVersion(softId, unionId, currentVersion, clientId,
                                           updaterArgument, language, reserved, status);
}

UPDATER_EXPORT int fnRunAutoUpdate(UpdateProgressCallback progress) {
    return updater::Updater().RunAutoUpdate(progress);
}

UPDATER_EXPORT bool SetCallbackParam(UpdateEventCallback callback, void* param) {
    return updater::Updater().SetCallbackParam(callback, param);
}

UPDATER_EXPORT bool GetCurrentDownloadInfo(int* total, int* done, int* speed) {
    return updater::Updater().GetCurrentDownloadInfo(total, done, speed);
}

}  // extern "C"
