#pragma once
// A real FTP daemon for tests: Debian's proftpd run in the foreground on 127.0.0.1 and a free
// port, with its configuration, scoreboard, pid file and logs in a folder of its own.  One virtual
// user (from a password file of its own, so no system user is added) logs into `root`; the
// daemon's processes run as the current user.  Run as root (as CI does), the user is shut into
// `root`, so "/name" is a file in it; otherwise names without a leading "/" are.  Stopped with the
// object, its sessions too.

#include "tempdir.h"

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace testsupport {

struct FtpDaemonOptions {
    bool anonymous = false;          // also let "anonymous" (any password) read the root; as
                                     // root only, proftpd shuts anonymous users in
    bool allowStoreRestart = false;  // proftpd's default refuses a resumed STOR
    std::string extraConfig;         // added to the server configuration
};

class FtpDaemon {
public:
    explicit FtpDaemon(const std::string& root, const FtpDaemonOptions& options = {});
    ~FtpDaemon();
    FtpDaemon(const FtpDaemon&) = delete;
    FtpDaemon& operator=(const FtpDaemon&) = delete;

    // False when the daemon did not come up; errorLog() tells why.
    bool ok() const { return running_; }
    uint16_t port() const { return port_; }
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    // "ftp://<user>:<password>@127.0.0.1:<port>" followed by `path` (which starts with "/").
    std::string Url(const std::string& path) const;
    // "ftp://127.0.0.1:<port>" followed by `path`.
    std::string AnonymousUrl(const std::string& path) const;

    // The daemon and its sessions go away: connections are refused until Start().
    void Stop();
    // Comes back on the same port; false when it did not.
    bool Start();

    // The daemon's own log (start-up failures, logins, transfers' errors).
    std::string errorLog() const;

private:
    bool StartOn(uint16_t port);
    void WriteConfig(uint16_t port);

    std::string root_;
    FtpDaemonOptions options_;
    std::string user_ = "tovi";
    std::string password_ = "s3cret-pw";
    TempDir work_;
    pid_t pid_ = -1;
    uint16_t port_ = 0;
    bool running_ = false;
};

}  // namespace testsupport
