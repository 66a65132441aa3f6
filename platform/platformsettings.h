#pragma once
// The settings of the platform: where its services and web sites are, the shared keys and the
// update-signing key.  They live in "platform.ini" ([Platform] section) in the program folder;
// every key has a built-in default that points at the local stand-in on 127.0.0.1, so a machine
// without the file talks to the stand-in and nothing else.
//
// Each setting is declared once, in the table in platformsettings.cpp.  Values are read once and
// then served from memory; thread-safe.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Keys of platform.ini.
namespace setting {
inline constexpr std::string_view kGameInfoService = "GameInfoService";  // host:port, UDP
inline constexpr std::string_view kStatService = "StatService";          // host:port, UDP
inline constexpr std::string_view kAnalysisService = "AnalysisService";  // host:port, UDP
inline constexpr std::string_view kAccountSite = "AccountSite";          // base URL
inline constexpr std::string_view kGameInfoSite = "GameInfoSite";        // base URL
inline constexpr std::string_view kMiniSite = "MiniSite";                // base URL
inline constexpr std::string_view kUpdateServer = "UpdateServer";        // host[:port]
inline constexpr std::string_view kInstallReportHost = "InstallReportHost";  // host[:port]
inline constexpr std::string_view kKeyPhrase = "KeyPhrase";        // 24 characters
inline constexpr std::string_view kPageKey = "PageKey";            // 62 letters and digits
inline constexpr std::string_view kUpdateSigningKey = "UpdateSigningKey";  // base64 Ed25519
inline constexpr std::string_view kOfficialSite = "OfficialSite";    // URL of the official site
inline constexpr std::string_view kHelpSite = "HelpSite";            // URL of the help page
inline constexpr std::string_view kHelpForumSite = "HelpForumSite";  // URL of the help forum
inline constexpr std::string_view kServiceNumber = "ServiceNumber";  // customer-service contact
}  // namespace setting

// The value of a key: from platform.ini when it holds the key, else the built-in default.
// An unknown key gives an empty text.
std::string PlatformSetting(std::string_view key);

// Reads settings from another file from now on (tests; a program folder elsewhere).  An empty
// path goes back to "<program folder>/platform.ini".
void SetPlatformSettingsFile(const std::string& path);

// The folder of the running executable (the program folder), CP936, without a final "/".
std::string ProgramDir();

struct HostPort {
    std::string host;
    uint16_t port = 0;
};
// "host" or "host:port" (port 1..65535); a missing port gives `defaultPort`.  nullopt for an
// empty host, a bad port, or blanks and control characters anywhere.
std::optional<HostPort> ParseHostPort(std::string_view text, uint16_t defaultPort);

// The origin of an http or https URL: "scheme://host:port", scheme and host in lower case and the
// port always written (80 and 443 by default).  nullopt for any other URL: another scheme, user
// information ("user@host"), a host other than a plain name or IPv4 address, a bad port, blanks
// or control characters anywhere.
std::optional<std::string> UrlOrigin(std::string_view url);

// Whether the URL lies on one of the platform's configured origins: the origins of the web-site
// settings (base URLs such as AccountSite).  Only those sites may drive the client.
bool IsConfiguredOrigin(std::string_view url);

// The configured origins themselves (UrlOrigin's form), each once, in the settings' order.
std::vector<std::string> ConfiguredOrigins();

}  // namespace platform
