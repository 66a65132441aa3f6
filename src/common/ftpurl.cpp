#include "common/ftpurl.h"

#include <strings.h>

namespace {

constexpr std::string_view kScheme = "ftp://";

void SkipScheme(std::string_view& text) {
    if (text.size() >= kScheme.size() &&
        ::strncasecmp(text.data(), kScheme.data(), kScheme.size()) == 0) {
        text.remove_prefix(kScheme.size());
    }
}

// A decimal port number from 1 to 65535, digits only.
bool ParseFtpPort(std::string_view text, uint16_t& port) {
    if (text.empty() || text.size() > 5) return false;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

}  // namespace

CFtpUrl::CFtpUrl(std::string_view url) : password("anonymous") {
    Parse(url);
}

bool CFtpUrl::Parse(std::string_view url) {
    SkipScheme(url);
    size_t at = url.find('@');
    if (at != std::string_view::npos) {
        std::string_view account = url.substr(0, at);
        size_t colon = account.find(':');
        if (colon == std::string_view::npos) return false;
        user = account.substr(0, colon);
        password = account.substr(colon + 1);
        url.remove_prefix(at + 1);
    }
    size_t slash = url.find('/');
    std::string_view hostPort = url.substr(0, slash);
    path = slash == std::string_view::npos ? std::string() : std::string(url.substr(slash));
    uint16_t newPort = 21;
    size_t colon = hostPort.find(':');
    if (colon != std::string_view::npos) {
        if (!ParseFtpPort(hostPort.substr(colon + 1), newPort)) return false;
        hostPort = hostPort.substr(0, colon);
    }
    if (hostPort.empty()) return false;
    host = hostPort;
    port = newPort;
    return true;
}

bool ParseFtpAccount(std::string_view text, std::string& user, std::string& password,
                     std::string& host, uint16_t& port) {
    size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    user = text.substr(0, colon);
    text.remove_prefix(colon + 1);

    size_t at = text.find('@');
    if (at == std::string_view::npos) return false;
    password = text.substr(0, at);
    text.remove_prefix(at + 1);

    SkipScheme(text);
    colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    host = text.substr(0, colon);
    return ParseFtpPort(text.substr(colon + 1), port);
}
