#pragma once
// Downloads every package of the list into the staging folder, one after another in version
// order: a random mirror per attempt, a byte-range resume of a broken transfer, the speed, and
// progress to the host's callbacks.  A package is kept only when its signature holds.
//
// Runs on the caller's thread.  GetProgress may be called from another thread (the record
// thread): the counters it reads are atomics.

#include "binaryfile.h"
#include "httpsocketclient.h"
#include "packagenode.h"
#include "speedmeter.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace updater {

class UpdateContext;

class PackageDownloader {
public:
    explicit PackageDownloader(UpdateContext& context);

    // Sorts the list by version (equal versions keep their order) and downloads the packages.
    // When one fails, it and all after it are dropped (their files removed).  True when the list
    // still holds a package.
    bool DownloadAll(PackageList& list);

    // False for a null node, a negative done count, a total below 1, or a file name that would
    // not name a file inside the staging folder ("", "." or "..").
    bool SetupPackage(PackageNode* node, int64_t done, int64_t total, int index, int count);
    // True when the current package was received completely and its signature holds.
    bool DownloadPackage();

    // The counters behind GetCurrentDownloadInfo; false (and zeros) while no download has
    // started or after Reset.
    bool GetProgress(int& total, int& done, int& speed) const;
    // Forgets the list: GetProgress gives false again.
    void Reset();

private:
    enum class Outcome { kDone, kMirrorFailed, kPackageFailed };

    Outcome ReceivePackage(const std::string& host, const std::string& path);
    // Writes body bytes up to the package size; false when writing fails.
    bool WriteBlock(const char* data, size_t length);
    void SendProgress();

    UpdateContext& context_;
    HttpSocketClient client_;
    SpeedMeter meter_;
    BinaryFile file_;
    PackageNode* node_ = nullptr;
    int index_ = 0;
    int count_ = 0;
    std::optional<size_t> lastMirror_;  // index of the mirror tried last for this package

    // Read by the record thread.
    std::atomic<bool> active_{false};
    std::atomic<int64_t> total_{0};
    std::atomic<int64_t> doneBefore_{0};  // bytes of the finished packages
    std::atomic<int64_t> received_{0};    // bytes of the current package
};

}  // namespace updater
