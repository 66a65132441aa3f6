/*
 * Brings up a whole platform on loopback: one HTTP server carrying the sites, downloads and
 * updates, three scripted UDP services, the engine's servers and, where possible, an FTP server
 * for uploads. Start() needs the HTTP port first, because the catalogue's links contain it; it
 * then publishes the games, adds the sites and starts the UDP side. A step that fails goes through
 * Fail(), which takes down what is already up. PlatformIni() and RegCfg() turn the ports into the
 * settings a client needs to find it all.
 */
#include "standin/localplatform.h"

#include "ftpserver.h"

#include "platform/codepage.h"
#include "platform/platformsettings.h"
#include "standin/enginesources.h"
#include "standin/publishedfile.h"
#include "standin/samplegamearchive.h"
#include "standin/updatepackage.h"
#include "standin/website.h"

#include <filesystem>
#include <fstream>
#include <map>

namespace standin {
namespace {

// Folder creation errors are ignored because opening the file then fails and the result shows it.
// The flush pushes buffered data out, so a failed write is reported too.
bool WriteWholeFile(const std::filesystem::path& path, const std::string& data) {
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
    return static_cast<bool>(out.flush());
}

std::string HostPort(uint16_t port) {
    return "127.0.0.1:" + std::to_string(port);
}

}  // namespace

// Moves all nine ports by the same offset, or none: if one leaves 1 to 65535, the result is
// nullopt. The sum is an int, so 65000 + 1000 is seen as 66000 and does not wrap to 464.
std::optional<PlatformPorts> PlatformPorts::Shifted(int offset) const {
    PlatformPorts shifted = *this;
    for (uint16_t* port :
         {&shifted.http, &shifted.gameInfo, &shifted.stat, &shifted.analysis, &shifted.registration,
          &shifted.login, &shifted.peerSource, &shifted.urlSource, &shifted.natTest}) {
        const int moved = *port + offset;
        if (moved < 1 || moved > 65535) return std::nullopt;
        *port = static_cast<uint16_t>(moved);
    }
    return shifted;
}

// Port 0 lets the kernel choose, as HttpServer::Start() shows; ports() reports the numbers in use
// afterwards. Such a set cannot go through Shifted() with offset 0, since 0 is out of its range.
PlatformPorts PlatformPorts::Any() {
    return {0, 0, 0, 0, 0, 0, 0, 0, 0};
}

LocalPlatform::LocalPlatform() = default;

LocalPlatform::~LocalPlatform() {
    Stop();
}

// The links are absolute, so the site's address must be final before this is called.
SampleCatalogue LocalPlatform::DemoCatalogue(const std::string& siteUrl) {
    SampleCatalogue catalogue = SampleCatalogue::Default();
    for (SampleGame& game : catalogue.games) PlaceSampleGame(game, siteUrl);
    catalogue.adXml = "<AdInfo><AdContent>PIC:" + siteUrl + "/ad/1.png|" + siteUrl +
                      "/GetToviActivity.aspx\nPIC:" + siteUrl + "/ad/2.png|" + siteUrl +
                      "/DoloadModelPage.aspx</AdContent></AdInfo>";
    return catalogue;
}

// Stores the message, stops everything and returns false, so that a failing step can simply return
// its result.
bool LocalPlatform::Fail(std::string message) {
    error_ = std::move(message);
    Stop();
    return false;
}

// Called from the HTTP server's connection threads, several of which may report at once; the lock
// keeps their lines whole. The callback runs with the lock held, so it must not call back into
// Log().
void LocalPlatform::Log(const std::string& line) const {
    std::lock_guard lock(logMutex_);
    if (options_.log) options_.log(line);
    std::ofstream(std::filesystem::path(options_.dataFolder) / "reports.log", std::ios::app)
        << line << "\n";
}

bool LocalPlatform::Start(const LocalPlatformOptions& options) {
    if (started_) {
        error_ = "already started";
        return false;
    }
    options_ = options;
    // Set before anything is started, and cleared again by the Stop() inside Fail(), so a failed
    // start can be retried.
    started_ = true;
    const PlatformPorts& ports = options.ports;
    if (!http_.Start(ports.http))
        return Fail("the HTTP port " + std::to_string(ports.http) + " cannot be had");

    // The catalogue names the site, whose port is known now.
    catalogue_ = DemoCatalogue(SiteUrl());
    // Maps each archive's hash to the URLs that serve it. It is filled while publishing and handed
    // to the engine at the end, once its servers run.
    std::map<std::string, std::vector<std::string>> sources;
    // The message is already set and everything stopped by Fail() inside; the same holds for
    // PublishUpdate() below.
    if (!PublishGames(options.dataFolder, sources)) return false;
    accounts_ = std::make_unique<AccountSite>(http_);
    gameInfoSite_ = std::make_unique<GameInfoSite>(http_, catalogue_);
    ServeWebSite(http_, catalogue_, *accounts_);
    ServeGameErrorPage(http_, [this](const GameErrorReport& r) {
        Log("game-error game_id=" + std::to_string(r.gameId) +
            " bug_type=" + std::to_string(r.bugType) + " os=" + std::to_string(r.os) +
            " dx=" + std::to_string(r.dx) + " bug_info=" + r.bugInfo);
    });
    ServeInstallReportPage(http_, [this](const InstallReport& r) {
        Log(r.valid ? "install pid=" + std::to_string(r.pid) + " mac=" + r.mac
                    : std::string("install (a record that does not check)"));
    });
    updates_ = std::make_unique<UpdateServer>(http_);
    if (!PublishUpdate(options.dataFolder)) return false;

    // Uploads are a convenience: without pyftpdlib the platform runs all the same.
    const std::string uploadFolder = options.dataFolder + "/uploads";
    std::error_code ignored;
    std::filesystem::create_directories(uploadFolder, ignored);
    uploads_ = std::make_unique<testsupport::FtpServer>(uploadFolder);
    if (uploads_->ok())
        catalogue_.uploadAccount = uploads_->user() + ":" + uploads_->password() +
                                   "@127.0.0.1:" + std::to_string(uploads_->port());
    else
        uploads_.reset();

    gameInfo_ = std::make_unique<GameInfoService>(catalogue_);
    stat_ = std::make_unique<StatService>(catalogue_);
    analysis_ = std::make_unique<AnalysisService>();
    const std::pair<ScriptedService*, std::pair<uint16_t, const char*>> services[] = {
        {gameInfo_.get(), {ports.gameInfo, "game-info"}},
        {stat_.get(), {ports.stat, "statistics"}},
        {analysis_.get(), {ports.analysis, "analysis"}},
    };
    // If the second service cannot have its port, the first is already running; Fail() stops it
    // along with the HTTP server.
    for (const auto& [service, port] : services) {
        if (!service->Start(port.first))
            return Fail("the UDP port " + std::to_string(port.first) + " of the " + port.second +
                        " service cannot be had");
    }
    EngineServers::Ports enginePorts;
    enginePorts.registration = ports.registration;
    enginePorts.login = ports.login;
    enginePorts.peerSource = ports.peerSource;
    enginePorts.urlSource = ports.urlSource;
    enginePorts.natTest = ports.natTest;
    if (!engine_.Start(enginePorts))
        return Fail("a UDP port of the engine's servers (" + std::to_string(ports.registration) +
                    " to " + std::to_string(ports.natTest) + ") cannot be had");
    ServeFileSources(engine_, std::move(sources));
    return true;
}

// Builds each game's archive, keeps a copy on disk, serves it, and completes the catalogue entry
// with the resulting link, size and record. It runs before the sites and services are given the
// catalogue.
bool LocalPlatform::PublishGames(const std::string& dataFolder,
                                 std::map<std::string, std::vector<std::string>>& sources) {
    for (SampleGame& game : catalogue_.games) {
        const std::string archive = SampleGameArchive(game);
        const std::string name = SampleGameArchiveName(game);
        if (!WriteWholeFile(std::filesystem::path(dataFolder) / "games" / name, archive))
            return Fail("cannot write the games into " + dataFolder);
        const std::string path = "/games/" + name;
        http_.ServeFile(path, archive);
        http_.ServeFile(
            "/tools/" + std::to_string(game.id) + ".zip",
            BuildZip({{"readme.txt", platform::Utf8FromCp936(game.name) + " 的补丁（示例）\n"}}),
            "application/zip");
        // The hash ties three things together: the part hashes served over HTTP, the engine's
        // source list and the game's download link.
        const std::string hash = ServePartHashes(http_, archive);
        sources[hash] = {http_.Url(path)};
        game.zefUrl = ZefUrl(name, archive.size(), hash);
        game.fileSize = archive.size();
        // Made last, when the game's link and size are final.
        game.gameInfoXml = GameRecordXml(game);
    }
    return true;
}

// Needs updates_ to exist. Without an offer, the server names the client's own version as the
// latest; with one, it names the next number and publishes a package for it.
bool LocalPlatform::PublishUpdate(const std::string& dataFolder) {
    if (!options_.offerUpdate) {
        updates_->SetLatestVersion(kClientVersion);
        return true;
    }
    const uint32_t version = kClientVersion + 1;
    UpdatePackage package;
    package.version = version;
    package.fileName = "tovi-" + std::to_string(version) + ".zip";
    package.data = BuildZip(
        {{"res/", ""},
         {"res/update-note.txt", "本地平台提供的示例更新 " + std::to_string(version) + "\n"}});
    if (package.data.empty() ||
        !WriteWholeFile(std::filesystem::path(dataFolder) / "updates" / package.fileName,
                        package.data))
        return Fail("cannot build the update package in " + dataFolder);
    // The package is moved away here, so the version is used from its own variable afterwards.
    updates_->Publish(std::move(package), {&http_});
    updates_->SetLatestVersion(version);
    return true;
}

// Also runs from Fail() and the destructor, so it must cope with a platform that is only partly
// built.
void LocalPlatform::Stop() {
    // The servers first: their handlers use the sites and services below.
    http_.Stop();
    engine_.Stop();
    // The casts give the list one common pointer type. A service not yet created is null and is
    // passed over.
    for (ScriptedService* service : {static_cast<ScriptedService*>(gameInfo_.get()),
                                     static_cast<ScriptedService*>(stat_.get()),
                                     static_cast<ScriptedService*>(analysis_.get())})
        if (service) service->Stop();
    uploads_.reset();
    updates_.reset();
    gameInfoSite_.reset();
    accounts_.reset();
    gameInfo_.reset();
    stat_.reset();
    analysis_.reset();
    started_ = false;
}

std::vector<ServiceAddress> LocalPlatform::Services() const {
    // The ports really in use, so the list is right even when the kernel chose them.
    const PlatformPorts p = ports();
    std::vector<ServiceAddress> list;
    // These are all paths on the one HTTP server, hence the same port for each.
    for (const char* site : {"account-site", "game-info-site", "mini-site", "web-pages",
                             "update-server", "install-reports", "check-server", "game-downloads"})
        list.push_back({site, "tcp", "127.0.0.1", p.http});
    const std::pair<const char*, uint16_t> udp[] = {
        {"game-info-service", p.gameInfo},   {"statistics-service", p.stat},
        {"analysis-service", p.analysis},    {"engine-registration", p.registration},
        {"engine-login", p.login},           {"engine-peer-sources", p.peerSource},
        {"engine-url-sources", p.urlSource}, {"engine-nat-test", p.natTest},
    };
    for (const auto& [name, port] : udp) list.push_back({name, "udp", "127.0.0.1", port});
    // Listed only when the FTP server came up, as Start() goes on without it.
    if (uploads_) list.push_back({"upload-ftp", "tcp", "127.0.0.1", uploads_->port()});
    return list;
}

std::string LocalPlatform::PlatformIni(const PlatformPorts& ports, bool offerUpdate) {
    namespace key = platform::setting;
    const std::string site = "http://" + HostPort(ports.http);
    std::string ini = "[Platform]\n";
    auto line = [&ini](std::string_view name, const std::string& value) {
        ini += std::string(name) + "=" + value + "\n";
    };
    line(key::kGameInfoService, HostPort(ports.gameInfo));
    line(key::kStatService, HostPort(ports.stat));
    line(key::kAnalysisService, HostPort(ports.analysis));
    line(key::kAccountSite, site);
    line(key::kGameInfoSite, site);
    line(key::kMiniSite, site);
    line(key::kUpdateServer, HostPort(ports.http));
    line(key::kInstallReportHost, HostPort(ports.http));
    // Only a client that trusts the test key installs the packages signed with it.
    if (offerUpdate) line(key::kUpdateSigningKey, std::string(kTestUpdateSigningPublicKey));
    return ini;
}

// The registration server's address and port stand on separate lines, while the check server is
// one host:port pair on the HTTP server.
std::string LocalPlatform::RegCfg(const PlatformPorts& ports) {
    return "[REG_SERVER_UDP]\ndomain=127.0.0.1\nport=" + std::to_string(ports.registration) +
           "\n\n[CHECK_SERVER]\nhost=" + HostPort(ports.http) + "\n";
}

// Asks the running servers instead of returning the options, which may hold zeros. A scripted
// service that does not exist, before Start() or after Stop(), is given as 0.
PlatformPorts LocalPlatform::ports() const {
    PlatformPorts ports;
    ports.http = http_.port();
    ports.gameInfo = gameInfo_ ? gameInfo_->port() : 0;
    ports.stat = stat_ ? stat_->port() : 0;
    ports.analysis = analysis_ ? analysis_->port() : 0;
    ports.registration = engine_.Port(EngineServers::kRegister);
    ports.login = engine_.Port(EngineServers::kLogin);
    ports.peerSource = engine_.Port(EngineServers::kPeerSource);
    ports.urlSource = engine_.Port(EngineServers::kUrlSource);
    ports.natTest = engine_.Port(EngineServers::kNatTest);
    return ports;
}

// The settings for this running platform; call it after Start(), when the ports are known.
std::string LocalPlatform::PlatformIni() const {
    return PlatformIni(ports(), options_.offerUpdate);
}

std::string LocalPlatform::RegCfg() const {
    return RegCfg(ports());
}

}  // namespace standin
