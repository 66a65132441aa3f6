// The controller against the stand-in of the engine's servers: registration, server list, login,
// keep-alive, NAT classification, the resource report and the answers to pushed requests.

#include "engine/src/baselog.h"
#include "engine/src/clientcore.h"
#include "engine/src/clientserviceholder.h"
#include "engine/src/engineconst.h"
#include "engine/src/enginetuning.h"
#include "engine/src/knownfilemanager.h"

#include "standin/engineservers.h"
#include "standinengine.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace kestrel;
using standin::EngineDatagram;
using standin::EngineRecord;
using standin::EngineServers;
using Mode = standin::EngineServers::Mode;

namespace {

// Offsets inside a LOGIN record.
constexpr size_t kLoginAddress = 2, kLoginPort = 19, kLoginClientId = 21, kLoginUnionId = 29,
                 kLoginMachineCode = 31, kLoginReason = 47;

using enginetest::Eventually;
using Engine = enginetest::StandinEngine;

// Each test starts its own engine with a data folder below dir_, while the log is read from dir_
// itself. The tuning set here is shared by the whole process, so it must be in place before an
// engine starts.
class KestrelClientController : public ::testing::Test {
protected:
    void SetUp() override {
        // Drops the log instance left by an earlier test; otherwise log text could still go to
        // that test's folder.
        CBaseLog::ReleaseLog();
        // Time-outs of 500 ms instead of ten seconds, and any free port for the service.
        EngineTuning::SetSecond(std::chrono::milliseconds(50));
        EngineTuning::SetServicePort(0);
    }
    // Puts the real times and port back, since the static tuning would otherwise carry over into
    // the next test.
    void TearDown() override { EngineTuning::Reset(); }
    std::string Log() { return testsupport::ReadFile(dir_.File("kestrel.log")); }

    testsupport::TempDir dir_;
};

// Follows one id through its life: given by the registration server, written to stat.ini, sent in
// the login, read again after a restart and sent once more.
TEST_F(KestrelClientController, RegistersLogsInAndKeepsTheIdAcrossARestart) {
    Engine engine(dir_.File("data"));
    // 513 is 0x0201, so its two bytes differ and a swapped byte order would read as 258.
    engine.Stat("union_id=513\n");
    // The largest 64-bit value shows up any step that narrows the id or treats it as signed.
    engine.servers().SetClientId(18446744073709551615ull);
    uint64_t id = 0;
    ASSERT_TRUE(engine.Start(id));
    EXPECT_EQ(id, 18446744073709551615ull);
    EXPECT_NE(
        testsupport::ReadFile(engine.data() + "/stat.ini").find("client_id=18446744073709551615"),
        std::string::npos);

    auto& servers = engine.servers();
    auto registration = servers.Received(EngineServers::kRegister, 0);
    ASSERT_EQ(registration.size(), 1u);
    // Fields start at offset 2: two bytes of union id, then 16 bytes of machine code up to 20.
    EXPECT_EQ(registration[0].RecordSize(), 20u);
    EXPECT_EQ(registration[0].U16(2), 513);
    EXPECT_EQ(registration[0].Bytes(4, 16), engine.MachineCode());
    EXPECT_EQ(servers.Received(EngineServers::kRegister, 2).size(), 1u);

    auto logins = servers.Received(EngineServers::kLogin, 16);
    ASSERT_EQ(logins.size(), 1u);
    // The address takes 17 bytes from offset 2, followed by port, client id, union id and machine
    // code; the reason is the single byte at 47, which makes 48 in total.
    EXPECT_EQ(logins[0].RecordSize(), 48u);
    EXPECT_EQ(logins[0].AddressAt(kLoginAddress), engine.LocalIp());
    EXPECT_EQ(logins[0].U16(kLoginPort), engine.LocalPort());
    EXPECT_EQ(logins[0].U64(kLoginClientId), 18446744073709551615ull);
    EXPECT_EQ(logins[0].U16(kLoginUnionId), 513);
    EXPECT_EQ(logins[0].Bytes(kLoginMachineCode, 16), engine.MachineCode());
    // Reason 1 marks the login at start. A login caused by a keep-alive answer carries 2, as
    // KeepAliveStateTwoLogsInAgain checks.
    EXPECT_EQ(logins[0].U8(kLoginReason), 1);

    // The server list came from the registration server; the engine's own address was added.
    CClientConfig* settings = engine.core().Settings();
    EXPECT_EQ(settings->FindServer(kServerLogin)->port, servers.Port(EngineServers::kLogin));
    EXPECT_EQ(settings->FindServer(kServerNatTest)->port, servers.Port(EngineServers::kNatTest));
    EXPECT_EQ(settings->FindServer(kServerOwnLocal)->host, engine.LocalIp());

    // After a restart the settings hold the id; the host passes it back, and the engine logs in
    // with it without registering again.
    engine.core().Close();
    // Init alone loads the settings, which is why the id can be read before Run.
    ASSERT_TRUE(engine.Init());
    uint64_t again = engine.core().Settings()->clientId;
    EXPECT_EQ(again, 18446744073709551615ull);
    ASSERT_TRUE(engine.Run(again));
    // The count still includes the registration of the first run, so 1 means that the second run
    // sent none.
    EXPECT_EQ(servers.Received(EngineServers::kRegister, 0).size(), 1u);
    ASSERT_EQ(servers.Received(EngineServers::kLogin, 16).size(), 2u);
    EXPECT_EQ(servers.Received(EngineServers::kLogin, 16)[1].U64(kLoginClientId),
              18446744073709551615ull);
}

TEST_F(KestrelClientController, LoginAnnouncesTheNextPortWhileTheServicePortIsHeld) {
    // The service port is held by another program; the port after it is free. Other tests and
    // programs on this machine may hold the default port at any moment, so a held port of our
    // own choosing stands in for it.
    auto bindUdp = [](uint16_t port) {
        // Returns an open socket that holds the port until the caller closes it, or -1 if the port
        // is taken. Port 0 lets the system choose one.
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        // The address part stays zero, so the port is claimed on all local IPv4 addresses and the
        // engine cannot get it through another one.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    };
    auto boundPort = [](int fd) {
        // Asks the system which port it chose, as a bind to port 0 does not tell the caller.
        sockaddr_in address{};
        socklen_t length = sizeof(address);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        return ntohs(address.sin_port);
    };
    int holder = -1;
    uint16_t held = 0;
    // Looks for a neighbouring pair: one port to keep and a free one right after it. If the second
    // is taken, the first is given back and the search starts over, up to 100 times.
    for (int tries = 0; tries < 100 && holder < 0; ++tries) {
        holder = bindUdp(0);
        ASSERT_GE(holder, 0);
        held = boundPort(holder);
        // 65535 has no port after it, so it counts as a failed try instead of wrapping to 0, which
        // would bind any port.
        const int next = held < 0xFFFF ? bindUdp(static_cast<uint16_t>(held + 1)) : -1;
        // The neighbour was only probed; it has to be released so that the engine can bind it.
        if (next >= 0) {
            ::close(next);
        } else {
            ::close(holder);
            // Marks the try as failed, which keeps the loop going and lets the assertion after it
            // notice when no pair was found.
            holder = -1;
        }
    }
    ASSERT_GE(holder, 0);
    // Must come before the start, when the engine binds its service port.
    EngineTuning::SetServicePort(held);

    Engine engine(dir_.File("data"));
    uint64_t id = 0;
    ASSERT_TRUE(engine.Start(id));
    EXPECT_EQ(engine.LocalPort(), held + 1);
    auto logins = engine.servers().Received(EngineServers::kLogin, 16);
    ASSERT_EQ(logins.size(), 1u);
    // The login has to carry the port that was really bound, not the configured one, because other
    // hosts are told to use it.
    EXPECT_EQ(logins[0].U16(kLoginPort), held + 1);
    engine.core().Close();
    ::close(holder);
}

TEST_F(KestrelClientController, NatScriptsGiveEachClass) {
    // The engine's own address as its login announced it: no translator in between.
    auto asLocal = [](EngineServers& servers) {
        // Built when the test record arrives, since the engine's port is not known while the
        // script is being set up. The login precedes the UDP test, so its record normally supplies
        // address and port; without one the function returns an empty optional.
        servers.SetAnswer(EngineServers::kLogin, 32, [&servers](const EngineDatagram&) {
            auto logins = servers.Received(EngineServers::kLogin, 16);
            if (logins.empty()) return std::optional<std::string>();
            return std::optional<std::string>(EngineRecord(33)
                                                  .Address(logins[0].AddressAt(kLoginAddress))
                                                  .U16(logins[0].U16(kLoginPort))
                                                  .record());
        });
    };
    auto translated = [](EngineServers& servers) {
        // An address that cannot equal the engine's own, so the engine must conclude that a
        // translator sits in between.
        servers.SetMappedAddress(EngineServers::kLogin, "10.9.8.7", 40000);
    };
    // With record 38 unanswered the full-cone class is ruled out, and the engine has to go on to
    // the second server.
    auto noFullCone = [translated](EngineServers& servers) {
        translated(servers);
        servers.SetMode(EngineServers::kLogin, 38, Mode::kSilent);
    };
    // The script changes the servers before the engine starts, and expected is the class number
    // sent in record 46.
    struct Case {
        const char* name;
        std::function<void(EngineServers&)> script;
        uint8_t expected;
    };
    // The rows walk the decision tree. The engine's own address leads to 1 or 4, depending on the
    // open test. A foreign address gives 2 if record 38 is answered. Otherwise the ports seen by
    // both servers are compared: 40000 twice leads to the restricted test with 3 or 5, while 40001
    // at the second server, or no answer from it, gives 6. Without a valid first answer the class
    // is 7.
    const Case cases[] = {
        {"public address, open test answered", asLocal, 1},
        {"public address, open test unanswered",
         [asLocal](EngineServers& s) {
             asLocal(s);
             s.SetMode(EngineServers::kLogin, 34, Mode::kSilent);
         },
         4},
        {"translated, full-cone test answered", translated, 2},
        {"same port at the second server, restricted test answered",
         [noFullCone](EngineServers& s) {
             noFullCone(s);
             s.SetMappedAddress(EngineServers::kNatTest, "10.9.8.7", 40000);
         },
         3},
        {"same port at the second server, restricted test unanswered",
         [noFullCone](EngineServers& s) {
             noFullCone(s);
             s.SetMappedAddress(EngineServers::kNatTest, "10.9.8.7", 40000);
             s.SetMode(EngineServers::kNatTest, 44, Mode::kSilent);
         },
         5},
        {"another port at the second server",
         [noFullCone](EngineServers& s) {
             noFullCone(s);
             s.SetMappedAddress(EngineServers::kNatTest, "10.9.8.7", 40001);
         },
         6},
        {"the second server does not answer",
         [noFullCone](EngineServers& s) {
             noFullCone(s);
             s.SetMode(EngineServers::kNatTest, 42, Mode::kSilent);
         },
         6},
        {"the login server does not answer the UDP test",
         [](EngineServers& s) { s.SetMode(EngineServers::kLogin, 32, Mode::kSilent); }, 7},
        {"the UDP test answered from another port is no answer of the login server",
         [](EngineServers& s) { s.SetMode(EngineServers::kLogin, 32, Mode::kAnswerFromOtherPort); },
         7},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder per case keeps a client id stored by one case from turning the next start into
        // one without registration.
        Engine engine(dir_.File("nat" + std::to_string(n++)));
        c.script(engine.servers());
        uint64_t id = 0;
        ASSERT_TRUE(engine.Start(id));
        // Classification goes on after Start has returned. The address update is sent once the
        // class is known, so waiting for it makes the checks below reliable; silent cases first
        // have to run through their time-outs.
        ASSERT_TRUE(engine.servers().WaitFor(EngineServers::kLogin, 46, 1, 20000));
        auto update = engine.servers().Received(EngineServers::kLogin, 46)[0];
        EXPECT_EQ(update.U64(2), id);
        // The class follows the eight-byte id that starts at offset 2, hence offset 10.
        EXPECT_EQ(update.U8(10), c.expected);
        EXPECT_EQ(engine.core().Settings()->natClass, c.expected);
        // Class 7 means that no server told the engine its outside address, so there is no public
        // entry to store.
        EXPECT_EQ(engine.core().Settings()->FindServer(kServerOwnPublic).has_value(),
                  c.expected != 7);
        // The resource report follows the address update.
        EXPECT_TRUE(engine.servers().WaitFor(EngineServers::kPeerSource, 64, 1, 20000));
    }
}

TEST_F(KestrelClientController, KeepAliveStateTwoLogsInAgain) {
    Engine engine(dir_.File("data"));
    // Queues a single state 2, the answer that makes the engine log in again.
    engine.servers().QueueKeepAliveStates({2});
    uint64_t id = 0;
    ASSERT_TRUE(engine.Start(id));
    // The second login is the engine's reaction, so it is waited for and not expected at once.
    ASSERT_TRUE(engine.servers().WaitFor(EngineServers::kLogin, 16, 2, 20000));
    auto logins = engine.servers().Received(EngineServers::kLogin, 16);
    EXPECT_EQ(logins[0].U8(kLoginReason), 1);
    EXPECT_EQ(logins[1].U8(kLoginReason), 2);
    EXPECT_EQ(logins[1].U64(kLoginClientId), id);
    auto keepAlive = engine.servers().Received(EngineServers::kLogin, 20);
    ASSERT_FALSE(keepAlive.empty());
    EXPECT_EQ(keepAlive[0].U64(2), id);
    // An accepted second login leaves the keep-alive loop running; the refused case is the next
    // test.
    EXPECT_FALSE(engine.core().Controller()->KeepAliveEnded());
}

TEST_F(KestrelClientController, ARefusedLoginAgainEndsTheKeepAlives) {
    Engine engine(dir_.File("data"));
    engine.Stat("keep_alive_time=1\n");  // a keep-alive every 50 ms while they go on
    engine.servers().QueueKeepAliveStates({2});
    // The comparison yields the result byte: 0 accepts the first login with reason 1, and 1
    // refuses the one with reason 2. Refusing both would make Start fail before any keep-alive.
    engine.servers().SetAnswer(EngineServers::kLogin, 16, [](const EngineDatagram& login) {
        return std::optional<std::string>(
            EngineRecord(17).U8(login.U8(kLoginReason) == 2).record());
    });
    uint64_t id = 0;
    ASSERT_TRUE(engine.Start(id));
    ASSERT_TRUE(engine.servers().WaitFor(EngineServers::kLogin, 16, 2, 20000));
    // The login record reaches the server before the engine has handled the refusal, so the end
    // flag is polled.
    ASSERT_TRUE(Eventually([&] { return engine.core().Controller()->KeepAliveEnded(); }));
    // The one keep-alive is that which got state 2. At a 50 ms interval a loop that went on would
    // soon add more.
    EXPECT_EQ(engine.servers().Received(EngineServers::kLogin, 20).size(), 1u);
}

// The notify asks the engine to send to an address named inside it. It is honoured if it comes
// from the login server or if the named address is the sender's own; otherwise anyone could direct
// the engine's datagrams at a third host.
TEST_F(KestrelClientController, CallMeNotifyIsAnsweredOnlyForTheLoginServerOrItsSender) {
    Engine engine(dir_.File("data"));
    uint64_t id = 0;
    ASSERT_TRUE(engine.Start(id));
    auto& servers = engine.servers();
    const uint16_t witness = servers.WitnessPort();
    // The same record is used in all three pushes, so only the sending socket decides whether it
    // is answered.
    auto notify = [&](uint16_t port) {
        return EngineRecord(52).U64(99).Address("127.0.0.1").U16(port);
    };
    // From the peer-source server, naming a third host: forged.
    engine.Push(EngineServers::kPeerSource, notify(witness));
    // A request from the same socket after it: once answered, the notify was handled too.
    engine.Push(EngineServers::kPeerSource, EngineRecord(48).U64(5));
    ASSERT_TRUE(servers.WaitFor(EngineServers::kPeerSource, 49, 1, 10000));
    // The answer gives the engine's local address at offset 2 and its port after those 17 bytes,
    // at 19.
    auto local = servers.Received(EngineServers::kPeerSource, 49)[0];
    EXPECT_EQ(local.AddressAt(2), engine.LocalIp());
    EXPECT_EQ(local.U16(19), engine.LocalPort());

    // From a host naming itself, and from the login server naming the waiting host.
    const int32_t own = engine.Push(EngineServers::kWitness, notify(witness));
    const int32_t login = engine.Push(EngineServers::kLogin, notify(witness));
    ASSERT_TRUE(servers.WaitFor(EngineServers::kWitness, 51, 2, 10000));
    auto answers = servers.Received(EngineServers::kWitness, 51);
    // Exactly two: an answer to the forged notify would also have gone to the witness port and
    // made a third.
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].Sequence(), own);
    EXPECT_EQ(answers[1].Sequence(), login);
    EXPECT_EQ(answers[1].RecordSize(), 2u);
    EXPECT_EQ(answers[1].FragmentCount(), 1);
    // The refused sender gets no answer either.
    EXPECT_TRUE(servers.Received(EngineServers::kPeerSource, 51).empty());
}

TEST_F(KestrelClientController, ReportsAndAnswersForTheFilesItHolds) {
    Engine engine(dir_.File("data"));
    // Init creates the file manager, and files can then be added before Run, so that the first
    // resource report already contains them.
    ASSERT_TRUE(engine.Init());
    uint8_t hash[16], partHash[16], unknown[16] = {};
    // The two hashes share no byte value, so a file hash sent in place of a part hash cannot pass.
    // The unknown hash stays zero and is not added to the manager.
    for (uint8_t i = 0; i < 16; ++i) {
        hash[i] = static_cast<uint8_t>(0xA0 + i);
        partHash[i] = static_cast<uint8_t>(0x50 + i);
    }
    CKnownFileManager* manager = CKnownFileManager::Current();
    // One byte more than a part makes a second part of a single byte, which stays incomplete in
    // this test.
    auto created = manager->CreateNew(dir_.File("game.bin"), hash, kPartSize + 1);  // two parts
    ASSERT_TRUE(created);
    // Waits for the allocation to end before part states are set by hand.
    created->WaitAllocation();
    CKnownFile* file = created.get();
    ASSERT_TRUE(manager->Add(created, true));
    file->Part(0)->SetHash(partHash);
    // A file counts for the report as soon as it has a complete part; it need not be complete as a
    // whole.
    file->Part(0)->SetState(kPartComplete);

    uint64_t id = 0;
    ASSERT_TRUE(engine.Run(id));
    auto& servers = engine.servers();
    ASSERT_TRUE(servers.WaitFor(EngineServers::kPeerSource, 64, 1, 20000));
    auto report = servers.Received(EngineServers::kPeerSource, 64)[0];
    EXPECT_EQ(report.U64(2), id);
    // The number of files is at offset 10 and their 16-byte hashes follow from offset 12.
    EXPECT_EQ(report.U16(10), 1);
    EXPECT_EQ(report.Bytes(12, 16), std::string(reinterpret_cast<char*>(hash), 16));

    const std::string held(reinterpret_cast<char*>(hash), 16);
    const std::string none(reinterpret_cast<char*>(unknown), 16);
    engine.Push(EngineServers::kPeerSource, EngineRecord(86).Bytes(held));
    engine.Push(EngineServers::kPeerSource, EngineRecord(86).Bytes(none));
    struct Probe {
        std::string hash;
        uint16_t part;
        uint8_t result;
    };
    // Part 0 is complete and gives 0. Part 1 exists but is incomplete, giving 2. Part 2 lies past
    // the end of a two-part file and gives 1, the same as a file that is not held.
    const Probe probes[] = {{held, 0, 0}, {held, 1, 2}, {held, 2, 1}, {none, 0, 1}};
    std::vector<int32_t> sequences;
    for (const auto& p : probes)
        sequences.push_back(
            engine.Push(EngineServers::kPeerSource, EngineRecord(112).Bytes(p.hash).U16(p.part)));

    // The list requests were pushed before the probes, so once the four probe answers are in, both
    // lists are expected too.
    ASSERT_TRUE(servers.WaitFor(EngineServers::kPeerSource, 113, 4, 10000));
    auto lists = servers.Received(EngineServers::kPeerSource, 87);
    ASSERT_EQ(lists.size(), 2u);
    // The count of complete parts is at offset 2 and their indexes start at 4.
    EXPECT_EQ(lists[0].U16(2), 1);  // part 0 only
    EXPECT_EQ(lists[0].U16(4), 0);
    EXPECT_EQ(lists[1].U16(2), 0);  // no such file
    auto answers = servers.Received(EngineServers::kPeerSource, 113);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(answers[i].Sequence(), sequences[i]);
        // Two bytes before the fields, one for the result and 16 for the hash. The size is the
        // same for a failure.
        EXPECT_EQ(answers[i].RecordSize(), 19u);
        EXPECT_EQ(answers[i].U8(2), probes[i].result);
        // The part hash is sent for result 0 alone; otherwise its place is filled with zeros.
        EXPECT_EQ(answers[i].Bytes(3, 16), probes[i].result == 0
                                               ? std::string(reinterpret_cast<char*>(partHash), 16)
                                               : std::string(16, '\0'));
    }
}

// The limit counts positions in the file list, not complete files. Three files are complete here,
// far fewer than 78, yet the two at indexes 78 and 79 are left out.
TEST_F(KestrelClientController, FilesBeyondTheSeventyEighthAreNeverReported) {
    Engine engine(dir_.File("data"));
    ASSERT_TRUE(engine.Init());
    CKnownFileManager* manager = CKnownFileManager::Current();
    std::vector<CKnownFile*> files;
    for (uint8_t n = 0; n < 80; ++n) {
        uint8_t hash[16] = {1};
        // Only the last byte differs, which is enough to make 80 distinct files.
        hash[15] = n;
        auto created = manager->CreateNew(dir_.File("f" + std::to_string(n)), hash, 1);
        ASSERT_TRUE(created);
        created->WaitAllocation();
        // The raw pointers are used after created has left scope, so they rely on the manager
        // keeping the files it was given.
        files.push_back(created.get());
        ASSERT_TRUE(manager->Add(created, true));
    }
    // Complete: the first file and the two beyond the limit.
    for (size_t n : {0, 78, 79}) files[n]->Part(0)->SetState(kPartComplete);
    uint64_t id = 0;
    ASSERT_TRUE(engine.Run(id));
    ASSERT_TRUE(engine.servers().WaitFor(EngineServers::kPeerSource, 64, 1, 20000));
    auto report = engine.servers().Received(EngineServers::kPeerSource, 64)[0];
    // Index 0 is within the limit and complete. Indexes 1 to 77 are within it but have no complete
    // part.
    EXPECT_EQ(report.U16(10), 1);
    EXPECT_EQ(report.RecordSize(), 12u + 16u);
    EXPECT_EQ(report.Bytes(12, 16),
              std::string(reinterpret_cast<const char*>(files[0]->GetHash()), 16));
}

// Start is broken at three successive points, and each block checks that nothing beyond its
// failing step was sent. A block ends its engine before the next one starts.
TEST_F(KestrelClientController, RunFailsWhenRegistrationOrTheServerListFails) {
    {
        Engine refused(dir_.File("refused"));
        // An id of 0 in the answer means that registration was refused, so 0 can never be a valid
        // client id.
        refused.servers().SetClientId(0);
        uint64_t id = 0;
        EXPECT_FALSE(refused.Start(id));
        EXPECT_EQ(id, 0u);
        // Record 2 asks for the server list, which is pointless without an id.
        EXPECT_TRUE(refused.servers().Received(EngineServers::kRegister, 2).empty());
        EXPECT_NE(Log().find("server return failed\n"), std::string::npos);
    }
    {
        Engine emptyList(dir_.File("empty"));
        emptyList.servers().SetServerList({});
        uint64_t id = 0;
        EXPECT_FALSE(emptyList.Start(id));
        // The id is handed to the caller before the list is fetched, so a false result does not
        // mean that the id is unset.
        EXPECT_NE(id, 0u);  // registration itself worked
        EXPECT_TRUE(emptyList.servers().Received(EngineServers::kLogin, 16).empty());
    }
    {
        Engine silent(dir_.File("silent"));
        silent.servers().SetMode(EngineServers::kRegister, 0, Mode::kSilent);
        uint64_t id = 0;
        EXPECT_FALSE(silent.Start(id));
        // The first request and one repetition, after which the engine gives up.
        EXPECT_EQ(silent.servers().Received(EngineServers::kRegister, 0).size(),
                  2u);  // one re-send
        EXPECT_NE(Log().find("register response failed\n"), std::string::npos);
    }
}

TEST_F(KestrelClientController, StopDoesNotWaitForTimeOuts) {
    // Undoes the short times of SetUp. With 50 ms for a second, a Stop that waited for a time-out
    // would hardly be noticed. The port has to be set again because Reset restores that too.
    EngineTuning::Reset();  // ten-second time-outs and a twenty-second keep-alive interval
    EngineTuning::SetServicePort(0);
    Engine engine(dir_.File("data"));
    // Keeps the control thread waiting for an answer at the moment Stop is called.
    engine.servers().SetMode(EngineServers::kLogin, 32, Mode::kSilent);
    uint64_t id = 0;
    ASSERT_TRUE(engine.Start(id));
    ASSERT_TRUE(engine.servers().WaitFor(EngineServers::kLogin, 32, 1, 10000));
    // Now the keep-alive thread is past its first record as well, so Stop has to interrupt both
    // threads in the middle of their work.
    ASSERT_TRUE(engine.servers().WaitFor(EngineServers::kLogin, 20, 1, 10000));
    engine.core().Stop();
    // Checked without polling: when Stop returns, both threads must already have ended.
    EXPECT_TRUE(engine.core().Controller()->KeepAliveEnded());
    EXPECT_TRUE(engine.core().Controller()->ControlEnded());
    // Neither the unanswered test nor the keep-alive was sent a second time.
    EXPECT_EQ(engine.servers().Received(EngineServers::kLogin, 32).size(), 1u);
    EXPECT_EQ(engine.servers().Received(EngineServers::kLogin, 20).size(), 1u);
}

}  // namespace
