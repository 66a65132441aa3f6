/*
 * Fetches zipped XML packages from the game-info server into the program folder, unpacks the one
 * wanted entry and renames it over the file of before. Both download functions go through
 * FetchPackage and post a message to the main window after a successful fetch, whether or not the
 * unpacking worked. Nothing is remembered between calls: a retry travels in the value
 * DownloadScanConfigPackage returns.
 */
#include "services/gamepackages.h"

#include "common/debuglog.h"
#include "common/httpget.h"
#include "common/unzip.h"
#include "platform/codepage.h"
#include "platform/fileio.h"
#include "services/imagefiles.h"
#include "services/mainwindowport.h"
#include "services/servicemessages.h"

#include <unistd.h>

#include <climits>

namespace {

// The unzip helper takes relative paths from the executable's folder, not from the current
// one, so every path handed to it is made absolute first.
std::string Absolute(const std::string& path) {
    if (!path.empty() && path.front() == '/') return path;
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return path;
    // getcwd answers in the platform's encoding while the paths here are code page 936, so the
    // folder is converted before the two are joined.
    return platform::Cp936FromUtf8(cwd) + "/" + path;
}

void PostToMainWindow(const WebSettings& settings, uint32_t message) {
    if (settings.mainWindow) settings.mainWindow->Post(message, 0, 0);
}

}  // namespace

bool FetchPackage(const WebSettings& settings, const GamePackage& package) {
    const std::string zip = Absolute(InProgramFolder(settings.programFolder, package.zipFile));
    const std::string xml = Absolute(InProgramFolder(settings.programFolder, package.xmlFile));
    const std::string url = JoinUrl(settings.gameInfoSite, package.urlPath);
    if (!HttpGetFile(platform::Utf16FromCp936(url), platform::Utf16FromCp936(zip),
                     kPackageTimeoutMs)) {
        return false;
    }
    // Only an entry that came out whole replaces the file of before.
    const std::string unpacked = xml + ".new";
    if (UnzipOneFile(zip, package.entry, unpacked, nullptr, nullptr, nullptr)) {
        if (!platform::RenamePath(unpacked, xml)) platform::RemoveFile(unpacked);
    } else {
        platform::RemoveFile(unpacked);
    }
    platform::RemoveFile(zip);
    return true;
}

bool DownloadGameListPackages(const WebSettings& settings) {
    bool changed = false;
    if (FetchPackage(settings, kCategoryPackage)) {
        WriteDebugLog("CCommonThread::OnDownloadGameList Categorys Success!");
        changed = true;
    }
    if (FetchPackage(settings, kHotGamePackage)) {
        WriteDebugLog("CCommonThread::OnDownloadGameList GameHots Success!");
        changed = true;
    }
    // One message covers both packages, so the main window is told once even when both came.
    if (changed) PostToMainWindow(settings, WM_GAMELIST_UPDATED);
    return changed;
}

std::optional<uintptr_t> DownloadScanConfigPackage(const WebSettings& settings,
                                                   intptr_t triesLeft) {
    if (FetchPackage(settings, kFeaturePackage)) {
        WriteDebugLog("CCommonThread::OnDownloadScanConfig Success!");
        PostToMainWindow(settings, WM_SCANCONFIG_UPDATED);
        return std::nullopt;
    }
    // A failure that leaves a try takes two off the count: 3 gives 3 - 1 = 2, logs 4 - 2 = 2 and
    // returns 1; called with 1, a failure finds 1 - 1 = 0 and answers nullopt, which ends the
    // tries.
    if (triesLeft - 1 > 0) {
        WriteDebugLog("CCommonThread::OnDownloadScanConfig Failed! %d",
                      static_cast<int>(4 - (triesLeft - 1)));
        return static_cast<uintptr_t>(triesLeft - 2);
    }
    return std::nullopt;
}
