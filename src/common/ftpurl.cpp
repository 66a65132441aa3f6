/*
 * Splits FTP address texts into log-in, host, port and path by cutting a view from left to right.
 * Both parsers share the scheme test, but one accepts missing parts and the other demands every
 * separator. Results are stored as they are found, so a false return can leave earlier fields
 * changed.
 */
#include "common/ftpurl.h"

#include "platform/numberparse.h"

#include <strings.h>

namespace {

constexpr std::string_view kScheme = "ftp://";

void SkipScheme(std::string_view& text) {
    // The size test comes first because a view need not end in a NUL, and the comparison could
    // otherwise read past it.
    if (text.size() >= kScheme.size() &&
        ::strncasecmp(text.data(), kScheme.data(), kScheme.size()) == 0) {
        text.remove_prefix(kScheme.size());
    }
}

}  // namespace

// The result of Parse is dropped; host is assigned only on success, so an empty host afterwards
// means failure.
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
    // Starting from 21 here means a reused object does not keep the port of an earlier address.
    uint16_t newPort = 21;
    size_t colon = hostPort.find(':');
    if (colon != std::string_view::npos) {
        const auto parsed = platform::ParsePort(hostPort.substr(colon + 1));
        if (!parsed) return false;
        newPort = *parsed;
        hostPort = hostPort.substr(0, colon);
    }
    // Tested after the port is cut off, so ":2121" is refused as well as an empty text.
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

    // The search starts behind the first colon, so a password may hold colons: "u:a:b@h:21" gives
    // "a:b".
    size_t at = text.find('@');
    if (at == std::string_view::npos) return false;
    password = text.substr(0, at);
    text.remove_prefix(at + 1);

    SkipScheme(text);
    colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    host = text.substr(0, colon);
    const auto parsed = platform::ParsePort(text.substr(colon + 1));
    if (!parsed) return false;
    port = *parsed;
    return true;
}
