/*
 * Gathers the site addresses and the caller's folder and window into one settings value, and joins
 * site addresses with paths.
 */
#include "services/websettings.h"

#include "platform/platformsettings.h"

WebSettings WebSettings::FromPlatform(const std::string& programFolder,
                                      IMainWindowPort* mainWindow) {
    WebSettings settings;
    settings.accountSite = platform::PlatformSetting(platform::setting::kAccountSite);
    settings.gameInfoSite = platform::PlatformSetting(platform::setting::kGameInfoSite);
    settings.programFolder = programFolder;
    settings.mainWindow = mainWindow;
    return settings;
}

std::string JoinUrl(const std::string& base, const std::string& path) {
    std::string url = base;
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url + path;
}
