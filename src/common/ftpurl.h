#pragma once
// An FTP address: "[ftp://][user:password@]host[:port][/path]".

#include <cstdint>
#include <string>
#include <string_view>

class CFtpUrl {
public:
    CFtpUrl() = default;
    // Anonymous log-in unless the address names a user: the password is then "anonymous" too.
    explicit CFtpUrl(std::string_view url);

    // "ftp://" may be left out.  False when the part before an at sign is not "user:password",
    // when the host is empty, or when the port is not a number from 1 to 65535; the fields may
    // then be partly set.
    bool Parse(std::string_view url);

    std::string user = "anonymous";
    std::string password;
    std::string path;  // from the first "/" after the host on, empty when there is none
    std::string host;
    uint16_t port = 21;
};

// Splits an upload account text "user:password@[ftp://]host:port" at its first colon, the at
// sign after it and the colon after the host.  True only when all three separators were found and
// the port is a number; the parts found before a missing separator are already set.
bool ParseFtpAccount(std::string_view text, std::string& user, std::string& password,
                     std::string& host, uint16_t& port);
