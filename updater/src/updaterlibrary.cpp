/*
 * Drives a client update in two stages. CheckVersion asks for the latest version and keeps its
 * arguments when an update is needed; RunAutoUpdate works from these, so it has to follow a check
 * that returned 1. It fetches the list, downloads, installs, records the version as pending and
 * launches the finishing program, returning -1 at the first step that fails. The update record in
 * the program folder links one run to the next: InstallAgainAllowed reads it to stop a repeated
 * install.
 */
#include "updaterlibrary.h"

#include "handoff.h"
#include "packageversions.h"
#include "statustexts.h"

#include "platform/codepage.h"
#include "platform/updaterecord.h"

#include <cstdio>
#include <ctime>

namespace updater {
namespace {

// Keeps null apart from an empty text, and the copy does not depend on the caller's buffer after
// the call.
std::optional<std::string> Copy(const char* text) {
    return text ? std::optional<std::string>(text) : std::nullopt;
}

}  // namespace

UpdaterLibrary::UpdaterLibrary(UpdaterEnvironment environment)
    : context_(std::move(environment)), manager_(context_) {}

UpdaterLibrary::~UpdaterLibrary() {
    // The record thread's tick uses the manager and the context, so it must be joined before the
    // members are destroyed.
    recordThread_.Stop();
}

int UpdaterLibrary::CheckVersion(uint16_t softId, uint16_t unionId, uint32_t currentVersion,
                                 uint64_t clientId, const char* updaterArgument, uint32_t language,
                                 const char* reserved, UpdateStatusCallback status) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char line[256];
    std::snprintf(line, sizeof line, "\r\n\r\n%d-%d-%d %d:%d:%d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    context_.log().Step(line);
    std::snprintf(line, sizeof line, "\r\n软件ID：%d；联盟ID：%d；当前版本号：%d；客户端ID：%llu",
                  softId, unionId, static_cast<int>(currentVersion),
                  static_cast<unsigned long long>(clientId));
    context_.log().Step(line);

    context_.SetStatusCallback(status);
    context_.Status(kChecking, 5);
    // The last field is 0 because the latest version is not known yet; RunAutoUpdate fills it in
    // for its own event. The struct is on the stack, so the pointer is good only during the
    // callback.
    tagUpdateVersionInfo info{0, currentVersion, 0};
    context_.RaiseEvent(UPDATE_EVENT_CHECK, &info);

    checker_.Setup(softId, unionId, currentVersion, clientId, language);
    context_.Status(8);
    context_.log().Step("\r\n获取最新版本");
    if (!checker_.Query(context_)) {
        context_.log().Step("\r\n    获取最新版本失败");
        return -1;
    }
    context_.log().Step("\r\n    获取最新版本成功");
    context_.Status(kCheckingVersion, 16);
    const int result = checker_.Compare();
    context_.log().Step("\r\n检查是否需要更新");
    context_.Status(17);
    if (result == 1) {
        context_.log().Step("\r\n    需要更新");
        // Set only on this path: a check with another result leaves the values of an earlier one
        // in place.
        kept_ = {softId,        unionId, currentVersion, clientId, language, Copy(updaterArgument),
                 Copy(reserved)};
        return 1;
    }
    if (result == 0) {
        context_.log().Step("\r\n    不需要更新");
        return 0;
    }
    context_.log().Step("\r\n    检查是否需要更新失败");
    // Reached for a comparison result other than 1 and 0, and kept apart from the -1 of a failed
    // query.
    return VersionChecker::kOlder;
}

int UpdaterLibrary::RunAutoUpdate(UpdateProgressCallback progress) {
    context_.SetProgressCallback(progress);
    // Fails when the latest version is below the current one or the SoftID is neither 0 nor 1.
    if (!manager_.Setup(kept_.softId, kept_.unionId, kept_.currentVersion,
                        checker_.GetLatestVersion(), kept_.language, kept_.clientId))
        return -1;
    // Asked before the download status and the version event, so a refused run reports neither to
    // the host.
    if (!InstallAgainAllowed()) return -1;

    context_.Status(kDownloading, 19);
    tagUpdateVersionInfo info{0, kept_.currentVersion, checker_.GetLatestVersion()};
    context_.RaiseEvent(UPDATE_EVENT_VERSION, &info);
    context_.log().Step("\r\n下载更新列表");
    if (!manager_.FetchList()) {
        context_.log().Step("\r\n    下载更新列表失败");
        return -1;
    }

    context_.log().Step("\r\n    下载更新列表成功");
    // Refused once, not fetched again: the client goes on with its start at its own version.
    if (!PackagesLeadForward(manager_.list(), kept_.currentVersion, checker_.GetLatestVersion())) {
        context_.log().Step("\r\n    更新包版本不符，拒绝更新");
        manager_.FreeList();
        return -1;
    }
    context_.Status(24);
    context_.log().Step("\r\n下载更新包");
    // Runs just for the length of DownloadAll, which blocks this thread. Stop comes before the
    // result is tested, so the failure path leaves no thread behind.
    recordThread_.Start([this] { WriteRecordLine(); });
    const bool downloaded = manager_.DownloadAll();
    recordThread_.Stop();
    if (!downloaded) {
        context_.log().Step("\r\n    下载更新包失败");
        return -1;
    }

    context_.log().Step("\r\n    下载更新包成功");
    context_.Status(kUpdating, 84);
    context_.log().Step("\r\n安装更新包");
    if (!manager_.InstallAll()) {
        context_.log().Step("\r\n    安装更新包失败");
        return -1;
    }

    context_.log().Step("\r\n    安装更新包成功");
    // The finishing program confirms the install of this version; until then it is pending, so
    // that the client it starts does not install the same version again.
    platform::UpdateRecord record = platform::ReadUpdateRecord(context_.programFolder());
    // Has to be read before FreeList: an emptied list would give 0, which means that nothing is
    // pending.
    record.pending = NewestVersion(manager_.list());
    manager_.FreeList();
    // Written before the launch. If the record can't be saved, the finishing program is not
    // started, because the client it starts would not know of the pending install.
    if (!platform::WriteUpdateRecord(context_.programFolder(), record)) {
        context_.log().Step("\r\n    无法记录更新版本，不交给Updater.exe");
        return -1;
    }
    context_.log().Step("\r\nRun Updater.exe");
    const bool started = LaunchUpdaterExe(context_, kept_.updaterArgument);
    // Dropped whether or not the launch worked; the next check that returns 1 sets them again.
    kept_.updaterArgument.reset();
    kept_.reserved.reset();
    if (started) {
        context_.log().Step("\r\n    Run Updater.exe Success");
        return 0;
    }
    context_.log().Step("\r\n    Run Updater.exe Failed");
    // With no finishing program running, nothing will confirm the install. Taking the mark back
    // keeps the next run from being refused because of it.
    record.pending = 0;
    platform::WriteUpdateRecord(context_.programFolder(), record);
    if (context_.HasEventCallback()) {
        // The event gets a pointer to this local, writable text, valid only until the callback
        // returns.
        std::string text = platform::Cp936FromUtf8(kRestartLater);
        context_.RaiseEvent(UPDATE_EVENT_RESTART, text.data());
    }
    return -1;
}

// Consults the update record before a run: a pending install refuses it once, and an installed
// version at or above the latest refuses it as long as that holds.
bool UpdaterLibrary::InstallAgainAllowed() {
    platform::UpdateRecord record = platform::ReadUpdateRecord(context_.programFolder());
    const uint32_t latest = checker_.GetLatestVersion();
    char line[160];
    if (record.pending != 0) {
        // The last install did not finish (the finishing program failed or never ran) and the
        // client it started is this one: it goes on at its version; a later start tries again.
        std::snprintf(line, sizeof line, "\r\n    上次的更新（版本%u）没有装完，本次不再更新",
                      record.pending);
        context_.log().Step(line);
        // Clearing the mark limits the refusal to one run: pending 12 stops this call, and once 0
        // is saved the next call gets past this test.
        record.pending = 0;
        platform::WriteUpdateRecord(context_.programFolder(), record);
        return false;
    }
    // Installed 12 refuses a latest version of 12 but lets 13 through; 0 skips the test. This also
    // stops a client that still reports an older version from installing the same one again.
    if (record.installed != 0 && record.installed >= latest) {
        std::snprintf(line, sizeof line, "\r\n    版本%u已经安装，不再安装", record.installed);
        context_.log().Step(line);
        return false;
    }
    return true;
}

bool UpdaterLibrary::SetCallbackParam(UpdateEventCallback callback, void* param) {
    context_.SetEventCallback(callback, param);
    return true;
}

bool UpdaterLibrary::GetCurrentDownloadInfo(int* total, int* done, int* speed) const {
    // The results go through locals so that the caller may pass null for values it does not want;
    // the others are written even when the return value is false.
    int t = 0, d = 0, s = 0;
    bool ok = manager_.GetProgress(t, d, s);
    if (total) *total = t;
    if (done) *done = d;
    if (speed) *speed = s;
    return ok;
}

// Called on the record thread while the caller's thread downloads. It therefore keeps to the
// progress query and the record log, and leaves the status text and callbacks alone.
void UpdaterLibrary::WriteRecordLine() {
    int total = 0, done = 0, speed = 0;
    manager_.GetProgress(total, done, speed);
    char line[128];
    std::snprintf(line, sizeof line, "\r\n速度：%7dB/s, 已下大小：%7d, 总大小：%7d", speed, done,
                  total);
    context_.log().Record(line);
}

UpdaterLibrary& Updater() {
    // Created on the first call and shared from then on; its destructor runs at normal program
    // exit and stops the record thread.
    static UpdaterLibrary library;
    return library;
}

}  // namespace updater
