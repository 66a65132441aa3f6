#pragma once
// The platform's game-info packages: the categories, the hot games and the scanner's feature
// list, each a zip on the game-info web server that is fetched into data/, unpacked there and
// deleted.  The handlers run on the service thread and tell the main window when fresh files are
// there; fetching blocks the calling thread (connect time-out 1000 ms, then the transfer).

#include "services/websettings.h"

#include <cstdint>
#include <optional>

inline constexpr int kPackageTimeoutMs = 1000;
inline constexpr int kScanConfigTries = 3;  // wParam of the first WM_COMMON_DOWNLOADSCANCONFIG

struct GamePackage {
    const char* urlPath;  // on the game-info web server
    const char* zipFile;  // relative to the program folder
    const char* entry;    // the one entry unpacked
    const char* xmlFile;  // where it goes
};

inline constexpr GamePackage kCategoryPackage{"/gameInfo/Categorys.zip", "data/Categorys.zip",
                                              "Categorys.xml", "data/Categorys.xml"};
inline constexpr GamePackage kHotGamePackage{"/gameInfo/GameHots.zip", "data/GameHots.zip",
                                             "GameHots.xml", "data/GameHots.xml"};
inline constexpr GamePackage kFeaturePackage{"/gameInfo/Features.zip", "data/Features.zip",
                                             "Features.xml", "data/Features.xml"};

// Fetches the package; when it came, unpacks its entry (whatever that gives) and deletes the zip.
// True when it was fetched.  A failed fetch leaves the unpacked file of before as it was.
bool FetchPackage(const WebSettings& settings, const GamePackage& package);

// The category and hot-game packages; posts WM_GAMELIST_UPDATED to the main window when at least
// one came, and answers whether it did.  Nothing is retried.
bool DownloadGameListPackages(const WebSettings& settings);

// The feature list, on WM_COMMON_DOWNLOADSCANCONFIG with `triesLeft`.  Posts
// WM_SCANCONFIG_UPDATED when it came.  After a failure, the wParam to post the message again
// with (at once), or nullopt when no try is left: the first message (3) fetches at most twice.
std::optional<uintptr_t> DownloadScanConfigPackage(const WebSettings& settings, intptr_t triesLeft);
