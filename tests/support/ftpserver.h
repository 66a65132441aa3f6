#pragma once
// A real FTP server for tests: pyftpdlib run by Debian's /usr/bin/python3 on 127.0.0.1 and a port
// the kernel picks, serving one folder to one user with full rights.  Stopped with the object.

#include "tempdir.h"

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace testsupport {

class FtpServer {
public:
    // readLimit > 0 throttles what the server reads from data connections (bytes per second),
    // so that uploads stall.
    explicit FtpServer(const std::string& root, long readLimit = 0);
    ~FtpServer();
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    // False when the server did not come up (its port is then 0).
    bool ok() const { return port_ != 0; }
    uint16_t port() const { return port_; }
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    // "ftp://<user>:<password>@127.0.0.1:<port>" followed by `path` (which starts with "/").
    std::string Url(const std::string& path) const {
        return "ftp://" + user_ + ":" + password_ + "@127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    std::string user_ = "tovi";
    std::string password_ = "s3cret-pw";
    TempDir work_;  // the port file
    pid_t pid_ = -1;
    uint16_t port_ = 0;
};

}  // namespace testsupport
