#pragma once
// The updater as a whole: the state kept for the whole load of the library and the steps of
// the exported calls.  The exported functions forward to the process-wide instance; tests make
// their own instances with their own environment.
//
// Every call runs on the caller's thread; the record thread only reads the download counters.

#include "recordthread.h"
#include "updatecontext.h"
#include "updatemanager.h"
#include "updaterapi.h"
#include "versionchecker.h"

#include <cstdint>
#include <optional>
#include <string>

namespace updater {

class UpdaterLibrary {
public:
    explicit UpdaterLibrary(UpdaterEnvironment environment = {});
    ~UpdaterLibrary();
    UpdaterLibrary(const UpdaterLibrary&) = delete;
    UpdaterLibrary& operator=(const UpdaterLibrary&) = delete;

    int CheckVersion(uint16_t softId, uint16_t unionId, uint32_t currentVersion, uint64_t clientId,
                     const char* updaterArgument, uint32_t language, const char* reserved,
                     UpdateStatusCallback status);
    int RunAutoUpdate(UpdateProgressCallback progress);
    bool SetCallbackParam(UpdateEventCallback callback, void* param);
    bool GetCurrentDownloadInfo(int* total, int* done, int* speed) const;

    const UpdateContext& context() const { return context_; }

private:
    // The arguments of the last CheckVersion that answered 1.
    struct Kept {
        uint16_t softId = 0;
        uint16_t unionId = 0;
        uint32_t currentVersion = 0;
        uint64_t clientId = 0;
        uint32_t language = 0;
        std::optional<std::string> updaterArgument;
        std::optional<std::string> reserved;  // kept, never used
    };

    void WriteRecordLine();
    // False, with the reason logged, when the announced version was just installed, or when the
    // last install did not finish (this start then goes on without an update).
    bool InstallAgainAllowed();

    UpdateContext context_;
    VersionChecker checker_;
    UpdateManager manager_;
    RecordThread recordThread_;
    Kept kept_;
};

// The instance behind the exported functions, built at the first call.
UpdaterLibrary& Updater();

}  // namespace updater
