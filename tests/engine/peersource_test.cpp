// Two engines on one machine, each in its own process, finding and reaching each other through
// the stand-in of the engine's servers: the seeder (kestrel_seeder, the shipped library in a
// second process) downloads a file from nginx and keeps it; the engine of this process reaches
// it as a peer source, directly and, when the first contact is lost, on its local address, reads
// which parts it holds and their hashes, and fetches a block from it.

#include "engine/src/baselog.h"
#include "engine/src/clientcore.h"
#include "engine/src/clientserviceholder.h"
#include "engine/src/downloadtask.h"
#include "engine/src/enginetuning.h"
#include "engine/src/knownfilemanager.h"
#include "engine/src/p2pdownloadpeer.h"
#include "engine/src/piece.h"
#include "engine/src/speedcounter.h"

#include "nginxserver.h"
#include "publishedfile.h"
#include "standin/engineservers.h"
#include "standin/enginesources.h"
#include "standinengine.h"
#include "tempdir.h"

#include "platform/codepage.h"
#include "platform/process.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace kestrel;
using enginetest::Eventually;
using enginetest::Md5;
using standin::EngineDatagram;
using standin::EngineServers;
using standin::PeerSourceEntry;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

constexpr uint64_t kSeederId = 0x5EED0001;
constexpr int kSecondMs = 100;  // both engines' seconds
constexpr uint64_t kFileSize = 2 * kPartSize + 5000;  // three parts, the last one short
// The public address both clients appear behind (the stand-in reports it): one local network.
constexpr const char* kPublicHost = "127.0.0.2";

// A UDP socket on 127.0.0.2 that takes datagrams and never answers: a lost address.
class SilentSocket {
public:
    SilentSocket() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        ::inet_pton(AF_INET, kPublicHost, &address.sin_addr);
        socklen_t size = sizeof(address);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~SilentSocket() { ::close(fd_); }
    uint16_t port() const { return port_; }
    // The command codes of the datagrams that arrived so far.
    std::vector<uint8_t> Commands() const {
        std::vector<uint8_t> commands;
        char buffer[1500];
        ssize_t n;
        while ((n = ::recv(fd_, buffer, sizeof(buffer), MSG_DONTWAIT)) > 11)
            commands.push_back(static_cast<uint8_t>(buffer[11]));
        return commands;
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// What the suite shares: the stand-in, nginx with the file, and the seeder holding it.  The
// seeder downloads its copy once for all tests.
struct World {
    testsupport::TempDir dir;
    EngineServers servers;
    std::unique_ptr<testsupport::NginxServer> nginx;
    std::string data;
    std::string hash;
    pid_t seeder = -1;
    std::string seederHost, seederLocalHost;
    uint16_t seederPort = 0, seederLocalPort = 0;

    std::string Zef() const { return enginetest::ZefUrl("game.bin", data.size(), hash); }
    std::string DataFolder(const std::string& name) const {
        const std::string folder = dir.File(name);
        std::filesystem::create_directories(folder);
        servers.WriteRegCfg(folder);
        enginetest::UseCheckServer(folder, nginx->port());
        return folder;
    }
};

World* g_world = nullptr;

}  // namespace

class PeerSource : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Engine seconds of 100 ms for both engines: the first contact is given up after 1.5 s.
        // This process's engine is tuned directly, the seeder by its argument.
        kestrel::EngineTuning::SetSecond(std::chrono::milliseconds(kSecondMs));
        kestrel::EngineTuning::SetServicePort(0);
        g_world = new World;
        World& w = *g_world;
        std::mt19937 random(7);
        w.data.resize(kFileSize);
        for (auto& c : w.data) c = static_cast<char>(random());
        const std::string www = w.dir.File("www");
        std::filesystem::create_directories(www);
        WriteFile(www + "/game.bin", w.data);
        w.hash = enginetest::PublishPartHashes(www, w.data);
        // /slow/ serves the same file slowly, so that a download lasts while its peers connect.
        w.nginx = std::make_unique<testsupport::NginxServer>(
            www, "location /slow/ { alias " + www + "/; limit_rate 128k; }");
        ASSERT_TRUE(w.nginx->ok()) << w.nginx->errorLog();

        // Both clients are reported behind one translator with the public address 127.0.0.2.
        w.servers.SetMappedAddress(EngineServers::kLogin, kPublicHost, 40000);
        ASSERT_TRUE(w.servers.Start());
        standin::ServeSources(w.servers, {w.nginx->Url("/game.bin")});

        const std::string seederData = w.DataFolder("seeder");
        auto pid =
            platform::SpawnProcess({KESTREL_SEEDER, seederData, w.Zef(),
                                    w.dir.File("seeder/game.bin"), std::to_string(kSeederId),
                                    std::to_string(kSecondMs)});
        ASSERT_TRUE(pid);
        w.seeder = *pid;
        ASSERT_TRUE(Eventually(
            [&] { return std::filesystem::exists(seederData + "/seeder.ready"); }, 120000))
            << "the seeder did not complete its download";
        ASSERT_EQ(ReadFile(w.dir.File("seeder/game.bin")), w.data);

        for (const EngineDatagram& login : w.servers.Received(EngineServers::kLogin, 16)) {
            if (login.U64(21) != kSeederId) continue;
            w.seederHost = login.fromHost;
            w.seederPort = login.fromPort;
            w.seederLocalHost = login.AddressAt(2);
            w.seederLocalPort = login.U16(19);
        }
        ASSERT_NE(w.seederPort, 0);
    }

    static void TearDownTestSuite() {
        if (g_world && g_world->seeder > 0) {
            ::kill(g_world->seeder, SIGTERM);
            EXPECT_EQ(platform::WaitProcess(g_world->seeder, 30000), std::optional<int>(0));
        }
        delete g_world;
        g_world = nullptr;
    }

    // The engine of this process, logged in and classified behind the shared translator.
    void SetUp() override {
        ASSERT_NE(g_world, nullptr);
        static int n = 0;
        folder_ = world().DataFolder("engine" + std::to_string(n++));
        CBaseLog::ReleaseLog();
        CBaseLog::Instance()->Open(folder_ + "/kestrel.log");
        core_ = std::make_unique<CClientCore>();
        ASSERT_TRUE(core_->Init(folder_.c_str(), "MD5"));
        uint64_t id = 0;
        ASSERT_TRUE(core_->Run(&id));
        ASSERT_NE(id, kSeederId);
        ASSERT_TRUE(Eventually(
            [&] {
                auto own = core_->Settings()->FindServer(kServerOwnPublic);
                return core_->Settings()->natClass.load() == 2 && own && own->host == kPublicHost;
            },
            30000));
    }
    void TearDown() override {
        if (core_) core_->Close();
        core_.reset();
        world().servers.SetMode(EngineServers::kLogin, 50, EngineServers::Mode::kAnswer);
    }

    static World& world() { return *g_world; }
    // The engine's log, read as text (it is written in the system code page).
    std::string Log() const { return platform::Utf8FromCp936(ReadFile(folder_ + "/kestrel.log")); }

    std::unique_ptr<CP2PDownloadPeer> MakePeer(const std::string& host, uint16_t port,
                                               const std::string& fileHash) {
        auto peer = std::make_unique<CP2PDownloadPeer>();
        peer->SetSender(CClientServiceHolder::Current()->GetSender());
        peer->SetConfig(core_->Settings());
        peer->SetRemoteClientId(kSeederId);
        peer->SetFileHash(reinterpret_cast<const uint8_t*>(fileHash.data()));
        peer->SetAddress(CCommunicationAddr(host, port));
        peer->SetSpeedCounter(&speed_);
        return peer;
    }
    // Connects step by step, as a task's loop does, until the peer is ready or discarded.
    static int32_t ConnectUntilSettled(CP2PDownloadPeer& peer) {
        Eventually(
            [&] {
                const int32_t state = peer.Connect(2, 3, 5);
                return state == CDownloadPeer::kReady || state == CDownloadPeer::kDiscarded;
            },
            60000);
        return peer.GetState();
    }
    // Starts this engine's download of the file, with the peers and the slow URL as sources;
    // answers the known file.
    CKnownFile* StartDownload(const std::vector<PeerSourceEntry>& peers) {
        standin::ServeSources(world().servers, {world().nginx->Url("/slow/game.bin")}, peers);
        const uint32_t handle =
            core_->NewDownload(world().Zef().c_str(), (folder_ + "/game.bin").c_str(), 1);
        return handle ? CKnownFileManager::Current()->FromHandle(handle) : nullptr;
    }
    bool PeerReaches(CKnownFile* file, int32_t state) {
        return Eventually(
            [&] {
                auto states = core_->Downloads()->GetPeerStates(file);
                return std::find(states.begin(), states.end(), state) != states.end();
            },
            60000);
    }

    std::string folder_;
    std::unique_ptr<CClientCore> core_;
    CSpeedCounter speed_;
};

TEST_F(PeerSource, ReachesTheSeederReadsItsPartsAndHashesAndFetchesBlocks) {
    World& w = world();
    auto peer = MakePeer(w.seederHost, w.seederPort, w.hash);
    EXPECT_FALSE(peer->HasPart(0));  // nothing is known before its list arrived
    ASSERT_EQ(ConnectUntilSettled(*peer), CDownloadPeer::kReady);
    EXPECT_EQ(peer->AnnouncedParts(), (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_TRUE(peer->HasPart(2));
    EXPECT_FALSE(peer->HasPart(3));

    const uint8_t* hash = reinterpret_cast<const uint8_t*>(w.hash.data());
    for (uint16_t part = 0; part < 3; ++part) {
        SCOPED_TRACE(part);
        uint8_t partHash[16] = {};
        ASSERT_TRUE(peer->GetPartHash(partHash, hash, part));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(partHash), 16),
                  Md5(w.data.substr(part * kPartSize, kPartSize)));
    }
    uint8_t none[16] = {}, unknownFile[16] = {1, 2, 3};
    EXPECT_FALSE(peer->GetPartHash(none, hash, 3));
    EXPECT_FALSE(peer->GetPartHash(none, unknownFile, 0));

    // Blocks unit by unit: a whole one inside a part, and the short last block of the file.
    struct Block {
        uint64_t offset;
        uint32_t size;
    };
    const uint64_t lastStart = 2 * kPartSize;
    int32_t units = 0;
    for (const Block& b : {Block{kPartSize + kBlockSize, kBlockSize},
                           Block{lastStart, static_cast<uint32_t>(kFileSize - lastStart)}}) {
        SCOPED_TRACE(b.offset);
        CPiece block(b.size, b.offset, static_cast<uint16_t>(b.offset / kPartSize));
        block.SetState(CPiece::kAssigned);
        ASSERT_EQ(peer->AssignBlocks(&block), CDownloadPeer::kBusy);
        ASSERT_TRUE(Eventually([&] { return peer->Transfer() != CDownloadPeer::kBusy; }, 60000));
        ASSERT_EQ(peer->GetState(), CDownloadPeer::kDone);
        EXPECT_EQ(block.GetState(), CPiece::kReceived);
        EXPECT_TRUE(std::string(reinterpret_cast<const char*>(block.GetData()), b.size) ==
                    w.data.substr(b.offset, b.size));
        units += block.GetUnitCount();
        // Every unit came whole on the first answer: each one took a failure back.
        EXPECT_EQ(peer->FailureCount(), -units);
    }
    peer->Release();
}

TEST_F(PeerSource, PeersThatCannotServeTheFileAreDiscarded) {
    World& w = world();
    SilentSocket lost;
    // Silent, and no local address to try: given up after the first contact's time-out.
    auto silent = MakePeer(kPublicHost, lost.port(), w.hash);
    // Reached, but holding nothing of that file: its list is empty.
    const std::string other = Md5("another file");
    auto empty = MakePeer(w.seederHost, w.seederPort, other);
    EXPECT_EQ(ConnectUntilSettled(*silent), CDownloadPeer::kDiscarded);
    EXPECT_EQ(ConnectUntilSettled(*empty), CDownloadPeer::kDiscarded);
    EXPECT_FALSE(empty->HasPart(0));
    const auto commands = lost.Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 50), 1);
    EXPECT_NE(Log().find("Connect Peer ：" + std::string(kPublicHost)), std::string::npos);
}

TEST_F(PeerSource, ADownloadFindsTheSeederAndConnectsDirectly) {
    World& w = world();
    CKnownFile* file = StartDownload({{kSeederId, 2, w.seederHost, w.seederPort}});
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(PeerReaches(file, CDownloadPeer::kReady));
    // Another public address than ours: no question for a local address.
    EXPECT_TRUE(w.servers.Received(EngineServers::kLogin, 48).empty());
}

TEST_F(PeerSource, ALostFirstContactIsRetriedOnTheLocalAddress) {
    World& w = world();
    // The login server passes no call on and the public address swallows what it gets.
    w.servers.SetMode(EngineServers::kLogin, 50, EngineServers::Mode::kSilent);
    SilentSocket lost;
    const size_t asked = w.servers.Received(EngineServers::kLogin, 48).size();
    CKnownFile* file = StartDownload({{kSeederId, 2, kPublicHost, lost.port()}});
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(PeerReaches(file, CDownloadPeer::kReady));
    auto questions = w.servers.Received(EngineServers::kLogin, 48);
    ASSERT_EQ(questions.size(), asked + 1);
    EXPECT_EQ(questions.back().U64(2), kSeederId);
    const auto commands = lost.Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 50), 1);  // the contact that was lost
    EXPECT_NE(Log().find("统一局域网 内网IP:" + w.seederLocalHost +
                         " PORT=" + std::to_string(w.seederLocalPort)),
              std::string::npos);
}

TEST(PeerSourceRules, WhoSharesOurLocalNetwork) {
    struct Case {
        uint8_t own, peer;
        const char* ownPublic;
        const char* peerHost;
        bool same;
    };
    const Case cases[] = {
        {2, 3, "10.0.0.9", "10.0.0.9", true},
        {5, 6, "Host.Example", "host.example", true},  // host texts compared without case
        {2, 3, "10.0.0.9", "10.0.0.8", false},
        {1, 3, "10.0.0.9", "10.0.0.9", false},  // reached directly: no local retry
        {2, 4, "10.0.0.9", "10.0.0.9", false},
        {8, 2, "10.0.0.9", "10.0.0.9", false},
        {2, 2, "", "", false},  // our public address is not known
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.own) + " " + c.peerHost);
        EXPECT_EQ(CDownloadTask::OnSameLocalNetwork(c.own, c.peer, c.ownPublic, c.peerHost),
                  c.same);
    }
}
