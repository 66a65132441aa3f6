#pragma once
// The package side of an update: the package list and the fetcher, downloader and installer
// that work through it.

#include "packagedownloader.h"
#include "packageinstaller.h"
#include "packagelistfetcher.h"
#include "packagenode.h"

namespace updater {

class UpdateContext;

class UpdateManager {
public:
    explicit UpdateManager(UpdateContext& context);

    bool Setup(uint16_t softId, uint16_t unionId, uint32_t startVersion, uint32_t endVersion,
               uint32_t language, uint64_t clientId);
    // Up to three fetches; true at the first that lists a package.
    bool FetchList();
    bool DownloadAll() { return downloader_.DownloadAll(list_); }
    bool InstallAll() { return installer_.InstallAll(list_); }
    void FreeList();

    bool GetProgress(int& total, int& done, int& speed) const {
        return downloader_.GetProgress(total, done, speed);
    }
    const PackageList& list() const { return list_; }

private:
    UpdateContext& context_;
    PackageList list_;
    PackageListFetcher fetcher_;
    PackageDownloader downloader_;
    PackageInstaller installer_;
};

}  // namespace updater
