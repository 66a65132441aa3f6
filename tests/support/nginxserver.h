#pragma once
// A real HTTP server for tests: Debian's nginx serving one folder on 127.0.0.1 and a free port,
// run in the foreground as the current user with its configuration, logs and temporary folders
// in a folder of its own.  Stopped with the object.

#include "tempdir.h"

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace testsupport {

class NginxServer {
public:
    // `extraConfig` is added inside the server block (locations, `return` rules and the like).
    explicit NginxServer(const std::string& root, const std::string& extraConfig = {});
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // False when the server did not come up (its port is then 0); errorLog() tells why.
    bool ok() const { return port_ != 0; }
    uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by `path` (which starts with "/").
    std::string Url(const std::string& path) const;
    std::string errorLog() const;
    // The server goes away (connections refused) ...
    void Stop();
    // ... and comes back on the same port (outage tests).
    bool Start();

private:
    bool Start(const std::string& root, const std::string& extraConfig, uint16_t port);

    TempDir work_;
    std::string root_, extraConfig_;
    pid_t pid_ = -1;
    uint16_t port_ = 0;
};

}  // namespace testsupport
