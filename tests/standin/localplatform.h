#pragma once
// The whole platform on 127.0.0.1, as tovi-standin runs it for the client and as tests start it:
//   one HTTP server for every web site (account site, game-info site with its packages and
//     pictures, mini site and web pages, update server, install reports, the engine's check
//     server and the HTTP source of the sample games' downloads);
//   the game-info, statistics and analysis datagram services;
//   the download engine's registration, login, peer-source, URL-source and NAT-test servers;
//   an FTP server for uploads (pyftpdlib, on a port of its own; the game-info service's upload
//     slots name it), when Debian's python3-pyftpdlib is there.
// The catalogue is the sample one; every game of it is downloadable: its record names the ZEF URL
// of a RAR archive made at start (SampleGameArchive), whose part hashes the check server serves
// and whose bytes the HTTP source serves.  The update server offers a newer version only when
// asked to, with a package signed by the test key.
//
// Generated files (the archives, the update package), the uploaded files and a log of the
// reports received are written into the data folder.  Start and Stop run on one thread; the servers
// run on their own.

#include "standin/accountsite.h"
#include "standin/engineservers.h"
#include "standin/gameinfosite.h"
#include "standin/httpserver.h"
#include "standin/platformservices.h"
#include "standin/samplecatalogue.h"
#include "standin/updateserver.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {
class FtpServer;
}

namespace standin {

// The ports of the built-in platform.ini and reg.cfg defaults; 0 lets the kernel pick one.
struct PlatformPorts {
    uint16_t http = 8080;
    uint16_t gameInfo = 16300;
    uint16_t stat = 16400;
    uint16_t analysis = 17000;
    uint16_t registration = 6456;
    uint16_t login = 6457;
    uint16_t peerSource = 6458;
    uint16_t urlSource = 6459;
    uint16_t natTest = 6460;

    // Every port moved by `offset`; nullopt when one would leave 1..65535.
    std::optional<PlatformPorts> Shifted(int offset) const;
    static PlatformPorts Any();  // all 0
};

struct LocalPlatformOptions {
    PlatformPorts ports;
    std::string dataFolder;    // must exist
    bool offerUpdate = false;  // the update server offers version kClientVersion + 1
    // Hears one line per notable event (a report received); called on server threads, one
    // line at a time.
    std::function<void(const std::string&)> log;
};

// One service as it is reached: a short name, its protocol ("tcp" or "udp"), address and port.
struct ServiceAddress {
    std::string name;
    std::string protocol;
    std::string host;
    uint16_t port = 0;
};

class LocalPlatform {
public:
    // The client's own version: the update server's answer when it offers nothing newer.
    static constexpr uint32_t kClientVersion = 9030716;

    LocalPlatform();
    ~LocalPlatform();  // Stop()
    LocalPlatform(const LocalPlatform&) = delete;
    LocalPlatform& operator=(const LocalPlatform&) = delete;

    // False when a port cannot be had or a file cannot be written; error() says which.
    bool Start(const LocalPlatformOptions& options);
    void Stop();
    const std::string& error() const { return error_; }

    std::vector<ServiceAddress> Services() const;
    PlatformPorts ports() const;  // the ports in use
    // "http://127.0.0.1:<port>"
    std::string SiteUrl() const { return http_.Url(""); }
    // What a client needs to use this platform: platform.ini and reg.cfg texts.
    std::string PlatformIni() const;
    std::string RegCfg() const;
    static std::string PlatformIni(const PlatformPorts& ports, bool offerUpdate);
    static std::string RegCfg(const PlatformPorts& ports);

    const SampleCatalogue& catalogue() const { return catalogue_; }
    HttpServer& http() { return http_; }
    EngineServers& engineServers() { return engine_; }
    AccountSite& accounts() { return *accounts_; }
    StatService& statService() { return *stat_; }
    AnalysisService& analysisService() { return *analysis_; }

    // The demo catalogue: the sample games and users, with pictures, pages and downloads on
    // the site at `siteUrl`.  Games' ZEF URLs and sizes are filled when they are published.
    static SampleCatalogue DemoCatalogue(const std::string& siteUrl);

private:
    bool Fail(std::string message);
    // Makes, stores and serves each game's archive; `sources` gets its URL by its hash.
    bool PublishGames(const std::string& dataFolder,
                      std::map<std::string, std::vector<std::string>>& sources);
    bool PublishUpdate(const std::string& dataFolder);
    void Log(const std::string& line) const;

    LocalPlatformOptions options_;
    std::string error_;
    mutable std::mutex logMutex_;  // one report line at a time
    HttpServer http_;
    SampleCatalogue catalogue_;
    std::unique_ptr<GameInfoService> gameInfo_;
    std::unique_ptr<StatService> stat_;
    std::unique_ptr<AnalysisService> analysis_;
    std::unique_ptr<AccountSite> accounts_;
    std::unique_ptr<GameInfoSite> gameInfoSite_;
    std::unique_ptr<UpdateServer> updates_;
    std::unique_ptr<testsupport::FtpServer> uploads_;
    EngineServers engine_;
    bool started_ = false;
};

}  // namespace standin
