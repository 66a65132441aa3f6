#pragma once
// A real FTP server for tests: pyftpdlib run by Debian's /usr/bin/python3 on 127.0.0.1 and a port
// the kernel picks, serving one folder to one user with full rights.  Stopped with the object.

#include "tempdir.h"

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace testsupport {

// Faults the server can play, for the clients' error paths.
struct FtpServerOptions {
    long readLimit = 0;        // > 0: bytes per second read from data connections, until Release()
    std::string refuse;        // commands answered "500 not understood", e.g. "SIZE REST"
    long cutAfter = 0;         // > 0: an upload's data connection is closed (426) after
                               //      this many bytes
    long diskFullAfter = 0;    // > 0: an upload fails with 452 after this many bytes, in a
                               //      two-line reply whose first line names the error
    bool logCommands = false;  // CommandLog() lists the commands received
    long refuseLogins = 0;     // > 0: the first this many logins are answered 530
    long dropAfter = 0;        // > 0: after this many bytes of an upload both connections are
                               //      closed without a reply, as when the line breaks
    long faultUploads = 0;     // > 0: cutAfter, diskFullAfter and dropAfter strike only this
                               //      many uploads; later ones go through
    long holdAfter = 0;        // > 0: an upload's data connection is read no further after this
                               //      many bytes until Release(), so the upload is seen running
    bool refuseResumedStore = false;  // a STOR after a REST is refused (451), as servers that
                                      // do not let a stored file be resumed answer
    bool closedPassivePort = false;   // PASV names a port where nothing listens
    // > 0: the receive buffer asked for the data connections (the kernel doubles it), and
    // reads of at most 4 KB, so that a read limit paces the sender closely, as a slow link does.
    int receiveBuffer = 0;
};

class FtpServer {
public:
    // readLimit > 0 throttles what the server reads from data connections (bytes per second),
    // so that uploads stall.
    explicit FtpServer(const std::string& root, long readLimit = 0);
    FtpServer(const std::string& root, const FtpServerOptions& options);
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

    // The commands received so far, one line each ("PASS ******" for passwords), with
    // logCommands set.
    std::string CommandLog() const;

    // With holdAfter: whether a data connection is held now or was held.  Release() ends every
    // hold, present and to come, and the read limit.
    bool HoldSeen() const;
    void Release();

    // The bytes the server has read from the data connection of the latest upload so far.
    uint64_t ReceivedBytes() const;

private:
    std::string user_ = "tovi";
    std::string password_ = "s3cret-pw";
    TempDir work_;  // the port file
    pid_t pid_ = -1;
    uint16_t port_ = 0;
};

}  // namespace testsupport
