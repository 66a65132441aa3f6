#pragma once
// Where the platform's web sites are, and where their files go, for the sign-in and the
// downloads of packages, pictures and advertisements.

#include <string>

class IMainWindowPort;

struct WebSettings {
    std::string accountSite;                // base URL of the account service ("http://host:port")
    std::string gameInfoSite;               // base URL of the game-info web server
    std::string programFolder = ".";        // holds data/ and data/img/
    IMainWindowPort* mainWindow = nullptr;  // receives the update messages

    // The sites from platform.ini.
    static WebSettings FromPlatform(const std::string& programFolder, IMainWindowPort* mainWindow);
};

// base + path, without doubling the "/" between them.
std::string JoinUrl(const std::string& base, const std::string& path);
