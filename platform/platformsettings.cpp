/*
 * Looks settings up in a fixed table and reads their values from an INI file, with the table's
 * default as fallback. Values are cached under g_mutex until SetPlatformSettingsFile names another
 * file. The origin check builds on this: UrlOrigin reduces a URL to a normal form of scheme, host
 * and port, ConfiguredOrigins collects that form from the settings marked as sites, and
 * IsConfiguredOrigin looks for a match among them.
 */
#include "platform/platformsettings.h"

#include "platform/codepage.h"
#include "platform/numberparse.h"
#include "platform/privateprofile.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

namespace platform {
namespace {

struct Declared {
    std::string_view key;
    std::string_view defaultValue;
    bool site = false;  // a web site's base URL: its origin is one of the configured origins
};

// Every setting with its built-in default (the local stand-in and its fixed ports).
constexpr Declared kSettings[] = {
    {setting::kGameInfoService, "127.0.0.1:16300"},
    {setting::kStatService, "127.0.0.1:16400"},
    {setting::kAnalysisService, "127.0.0.1:17000"},
    {setting::kAccountSite, "http://127.0.0.1:8080", true},
    {setting::kGameInfoSite, "http://127.0.0.1:8080", true},
    {setting::kMiniSite, "http://127.0.0.1:8080", true},
    {setting::kUpdateServer, "127.0.0.1:8080"},
    {setting::kInstallReportHost, "127.0.0.1:8080"},
    {setting::kKeyPhrase, "ToviClientShareDataKey24"},
    {setting::kPageKey, "dcJ9KqXm9peAxCsEL9cbbrlTqN6PYPR9feTBMBZWcuTkZ1liqrHcydd8FXYKmZ"},
    {setting::kUpdateSigningKey, "M+T0mPwezHm620swyMs2HpJK6zhSa/lU94TeRNY39+U="},
    {setting::kOfficialSite, "http://127.0.0.1:8080/", true},
    {setting::kHelpSite, "http://127.0.0.1:8080/help/", true},
    {setting::kHelpForumSite, "http://127.0.0.1:8080/forum/", true},
    {setting::kServiceNumber, "10086"},
};

constexpr const char* kSection = "Platform";

std::mutex g_mutex;  // guards g_path and g_cache
std::string g_path;
// std::less<> lets find take a string_view without building a string first.
std::map<std::string, std::string, std::less<>> g_cache;

// Reads g_path, so the caller must hold g_mutex.
std::string SettingsFile() {
    return g_path.empty() ? ProgramDir() + "/platform.ini" : g_path;
}

}  // namespace

std::string PlatformSetting(std::string_view key) {
    const Declared* declared = nullptr;
    for (const auto& d : kSettings)
        if (d.key == key) declared = &d;
    // An undeclared key gives an empty string without a look at the file; a new setting therefore
    // needs a table entry.
    if (!declared) return {};

    // Held across the file read as well, so a change of path cannot slip in between reading a
    // value and caching it.
    std::lock_guard lock(g_mutex);
    if (auto it = g_cache.find(key); it != g_cache.end()) return it->second;
    std::string value = GetPrivateProfileString(kSection, std::string(key),
                                                std::string(declared->defaultValue),
                                                SettingsFile());
    g_cache.emplace(std::string(key), value);
    return value;
}

void SetPlatformSettingsFile(const std::string& path) {
    std::lock_guard lock(g_mutex);
    g_path = path;
    // Values read from the former file must not answer for the new one.
    g_cache.clear();
}

std::string ProgramDir() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    // readlink writes no terminating NUL, so the length has to come from n.
    std::string path(buf, static_cast<size_t>(n));
    auto slash = path.find_last_of('/');
    // "/opt/app/tool" gives "/opt/app"; a program directly under the root needs "/", since cutting
    // at position 0 would leave nothing.
    std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    return StrictCp936FromUtf8(dir).value_or(".");
}

std::optional<HostPort> ParseHostPort(std::string_view text, uint16_t defaultPort) {
    for (unsigned char c : text)
        if (c <= ' ' || c == 0x7F) return std::nullopt;
    HostPort result;
    result.port = defaultPort;
    // "host:81" gives port 81, "host" the default port, and "host:" no value, because ParsePort
    // refuses empty text. Splitting at the last colon leaves any earlier one in the host, where
    // the check below refuses it.
    auto colon = text.rfind(':');
    std::string_view host = text;
    if (colon != std::string_view::npos) {
        host = text.substr(0, colon);
        const auto port = ParsePort(text.substr(colon + 1));
        if (!port) return std::nullopt;
        result.port = *port;
    }
    if (host.empty() || host.find(':') != std::string_view::npos) return std::nullopt;
    result.host = std::string(host);
    return result;
}

std::optional<std::string> UrlOrigin(std::string_view url) {
    for (unsigned char c : url)
        if (c <= ' ' || c == 0x7F) return std::nullopt;
    const auto colon = url.find("://");
    if (colon == std::string_view::npos) return std::nullopt;
    std::string scheme(url.substr(0, colon));
    // The cast matters: tolower is undefined for negative char values other than EOF.
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    uint16_t defaultPort = 0;
    if (scheme == "http")
        defaultPort = 80;
    else if (scheme == "https")
        defaultPort = 443;
    else
        return std::nullopt;

    std::string_view rest = url.substr(colon + 3);
    // Ends at the path, query or fragment, whichever comes first; with none of them, npos takes
    // the whole rest.
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // User information, IPv6 brackets, backslashes and escapes are refused rather than parsed:
    // whoever fetches the URL must not see another host than the one compared here.
    auto hostPort = ParseHostPort(authority, defaultPort);
    if (!hostPort) return std::nullopt;
    std::string host = hostPort->host;
    for (char& c : host) {
        const auto u = static_cast<unsigned char>(c);
        // "@", "%" and the backslash fall outside this set, so a host containing one yields no
        // origin.
        if (!std::isalnum(u) && c != '.' && c != '-' && c != '_') return std::nullopt;
        c = static_cast<char>(std::tolower(u));
    }
    return scheme + "://" + host + ":" + std::to_string(hostPort->port);
}

std::vector<std::string> ConfiguredOrigins() {
    std::vector<std::string> origins;
    for (const auto& d : kSettings) {
        if (!d.site) continue;
        // PlatformSetting takes g_mutex itself, so it must not be held here. A value that is no
        // acceptable URL adds no origin.
        auto origin = UrlOrigin(PlatformSetting(d.key));
        if (origin && std::find(origins.begin(), origins.end(), *origin) == origins.end())
            origins.push_back(std::move(*origin));
    }
    return origins;
}

bool IsConfiguredOrigin(std::string_view url) {
    // Path and query play no part in the match, but scheme and port do: an https URL does not
    // match an http setting for the same host.
    const auto origin = UrlOrigin(url);
    if (!origin) return false;
    const auto origins = ConfiguredOrigins();
    return std::find(origins.begin(), origins.end(), *origin) != origins.end();
}

}  // namespace platform
