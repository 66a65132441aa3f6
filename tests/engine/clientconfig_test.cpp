/*
 * Exercises the client settings, which are loaded from reg.cfg and stat.ini in one folder, changed
 * through numbered options and written back to stat.ini. The fixture puts a registration server
 * into a fresh folder, a test adds stat.ini where it needs one, and Load then turns both files
 * into public fields and a server list. Values are checked twice where persistence matters: in the
 * object that was changed and in a second object or a plain IniFile reading the same folder. The
 * last test covers the server list shared between threads.
 */
#include "engine/src/clientconfig.h"
#include "engine/src/inifile.h"

#include "tempdir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace kestrel;
using testsupport::TempDir;

namespace {

class KestrelClientConfigTest : public ::testing::Test {
protected:
    // Only reg.cfg is written here, so a test that does not call Stat loads with stat.ini absent.
    void SetUp() override {
        // A dotted address: no name lookup.
        testsupport::WriteFile(dir_.File("reg.cfg"),
                               "[REG_SERVER_UDP]\ndomain=10.1.2.3\nport=7000\n");
    }
    // Takes bare key=value lines and puts them under the section the settings read. Call it before
    // Load, since the file has no effect on an object already loaded.
    void Stat(const std::string& text) {
        testsupport::WriteFile(dir_.File("stat.ini"), "[CONTROLLER]\n" + text);
    }
    TempDir dir_;
};

TEST_F(KestrelClientConfigTest, WithoutStatIniTheDefaultsHold) {
    CClientConfig config;
    ASSERT_TRUE(config.Load(dir_.path()));
    EXPECT_EQ(config.maxTaskNum, 5);
    EXPECT_EQ(config.keepAliveTime, 20);
    EXPECT_EQ(config.clientId, 0u);
    EXPECT_EQ(config.unionId, 0);
    EXPECT_EQ(config.maxConnection, 30);
    EXPECT_EQ(config.maxUploadNum, 5);
    EXPECT_EQ(config.maxUpSpeed, 20);
    EXPECT_EQ(config.peerIdleTime, 15);
    auto reg = config.FindServer(kServerRegister);
    ASSERT_TRUE(reg);
    EXPECT_EQ(reg->host, "10.1.2.3");
    EXPECT_EQ(reg->port, 7000);
}

// The width is applied before the check for zero: 256 becomes 0 in a byte and then falls back to
// 20, while -1 becomes 255, is not zero and stays. Task limits end up within 3 to 10. An upload
// limit of 3 is kept although 0 and -1 give 5, so 5 is a fallback there and not a lower bound.
TEST_F(KestrelClientConfigTest, ValuesAreHeldInTheirWidthAndZeroIntervalsMeanTheDefault) {
    struct Case {
        const char* keepAlive;
        int expectedKeepAlive;
        const char* taskNum;
        int expectedTaskNum;
        const char* uploadNum;
        int expectedUploadNum;
    };
    // The task and upload limits are clamped at load as SetOption clamps them: an upload limit
    // of 0 would silently stop all serving.
    const Case cases[] = {
        {"300", 44, "7", 7, "3", 3},    // 300 held in a byte is 44
        {"0", 20, "25", 10, "0", 5},    // 0 would be a busy loop
        {"256", 20, "0", 3, "25", 10},  // 256 truncates to 0
        {"-1", 255, "-4", 3, "-1", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keepAlive);
        // The file is replaced on each pass, and a new config below it keeps values of the
        // previous case from showing through.
        Stat(std::string("keep_alive_time=") + c.keepAlive + "\nmax_task_num=" + c.taskNum +
             "\nmax_upload_num=" + c.uploadNum + "\nunion_id=70000\n");
        CClientConfig config;
        config.Load(dir_.path());
        EXPECT_EQ(config.keepAliveTime, c.expectedKeepAlive);
        EXPECT_EQ(config.maxTaskNum, c.expectedTaskNum);
        EXPECT_EQ(config.maxUploadNum, c.expectedUploadNum);
        // 70000 does not fit 16 bits; 70000 - 65536 leaves 4464.
        EXPECT_EQ(config.unionId, 70000 & 0xFFFF);
    }
}

TEST_F(KestrelClientConfigTest, SetOptionClampsWritesAndSurvivesAReload) {
    CClientConfig config;
    config.Load(dir_.path());
    struct Case {
        int id, value;
        bool result;
        int stored;
    };
    // Rows run in order against one object, so the last accepted value of an id is what the file
    // must hold afterwards: 7 for id 1, 8 for id 4 and 1234 for id 11. A clamped value still
    // counts as success. Ids 2, 3 and 5 can be read but not set here, so their stored column is
    // the value from loading.
    const Case cases[] = {
        {1, 0, true, 3},   {1, 25, true, 10}, {1, 7, true, 7},        {4, -1, true, 5},
        {4, 11, true, 10}, {4, 8, true, 8},   {11, 1234, true, 1234}, {2, 100, false, 0},
        {3, 1, false, 30}, {5, 9, false, 20},
    };
    for (const auto& c : cases) {
        // Packs id and value into one number for the failure message, e.g. id 4 with 11 shows as
        // 4011.
        SCOPED_TRACE(c.id * 1000 + c.value);
        EXPECT_EQ(config.SetOption(c.id, c.value), c.result);
        EXPECT_EQ(config.GetOption(c.id), c.stored);
    }
    // Ids without an option read as -1, which differs from a refused write, where the old value is
    // still returned.
    EXPECT_EQ(config.GetOption(7), -1);
    EXPECT_EQ(config.GetOption(0), -1);

    // Reads the file through a separate object, so a value that was changed in memory alone would
    // be noticed.
    IniFile stat(dir_.File("stat.ini"));
    EXPECT_EQ(stat.ReadInt("CONTROLLER", "max_task_num", -1), 7);
    EXPECT_EQ(stat.ReadInt("CONTROLLER", "max_upload_num", -1), 8);
    EXPECT_EQ(stat.ReadInt("CONTROLLER", "union_id", -1), 1234);
    EXPECT_EQ(stat.ReadInt("CONTROLLER", "max_dl_speed", -1), -1);  // never written

    CClientConfig again;
    again.Load(dir_.path());
    EXPECT_EQ(again.maxTaskNum, 7);
    EXPECT_EQ(again.unionId, 1234);
}

TEST_F(KestrelClientConfigTest, AFailedWriteLeavesTheValueInMemory) {
    CClientConfig config;
    // The folder does not exist, so there is no place for stat.ini and the write must fail. The
    // option keeps the default 5 rather than showing an 8 that a restart would lose.
    config.Load(dir_.File("no-such-folder"));
    EXPECT_FALSE(config.SetOption(1, 8));
    EXPECT_EQ(config.GetOption(1), 5);
}

TEST_F(KestrelClientConfigTest, ClientIdRoundTripsAllSixtyFourBits) {
    CClientConfig config;
    config.Load(dir_.path());
    ASSERT_TRUE(config.WriteUInt64("CONTROLLER", "client_id", 18446744073709551615ull));
    // All 64 bits are set, which a signed read shows as -1. The second load proves that the
    // unsigned value comes back from the same text.
    EXPECT_EQ(IniFile(dir_.File("stat.ini")).ReadInt64("CONTROLLER", "client_id"), -1);
    CClientConfig again;
    again.Load(dir_.path());
    EXPECT_EQ(again.clientId, 18446744073709551615ull);
}

TEST_F(KestrelClientConfigTest, RegistrationServerAcceptsHostAndPort) {
    // A port inside domain wins over the port key: 40123 is used and 6456 is ignored.
    testsupport::WriteFile(dir_.File("reg.cfg"),
                           "[REG_SERVER_UDP]\ndomain=127.0.0.1:40123\nport=6456\n");
    CClientConfig config;
    config.Load(dir_.path());
    auto reg = config.FindServer(kServerRegister);
    ASSERT_TRUE(reg);
    EXPECT_EQ(reg->host, "127.0.0.1");
    EXPECT_EQ(reg->port, 40123);

    // With neither a port in domain nor a port key, 6456 is the fallback.
    testsupport::WriteFile(dir_.File("reg.cfg"), "[REG_SERVER_UDP]\ndomain=localhost\n");
    CClientConfig named;
    named.Load(dir_.path());
    EXPECT_EQ(named.FindServer(kServerRegister)->host, "127.0.0.1");  // looked up
    EXPECT_EQ(named.FindServer(kServerRegister)->port, 6456);
}

TEST_F(KestrelClientConfigTest, ServerLookupFindsTheFirstEntryOfAType) {
    CClientConfig config;
    config.Load(dir_.path());
    config.Load(dir_.path());  // a second load appends a second registration entry
    config.AddServer({kServerLogin, 1, "1.1.1.1"});
    config.AddServer({kServerLogin, 2, "2.2.2.2"});
    // Two registration entries from the two loads plus two login entries. Load does not clear the
    // list first, so a caller that wants a clean reload has to use ClearServers.
    EXPECT_EQ(config.Servers().size(), 4u);
    // Order of insertion decides: port 1 was added before port 2.
    EXPECT_EQ(config.FindServer(kServerLogin)->port, 1);
    EXPECT_FALSE(config.FindServer(kServerNatTest));
    config.ClearServers();
    EXPECT_TRUE(config.Servers().empty());
}

TEST_F(KestrelClientConfigTest, TheServerListTakesAppendsWhileOthersReadIt) {
    // The controller's threads append while download threads look servers up: every reader sees
    // whole entries, and no append is lost.
    CClientConfig config;
    config.Load(dir_.path());
    constexpr int kWriters = 4, kEach = 2000;
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&config, w] {
            for (int i = 0; i < kEach; ++i) {
                const uint16_t port = static_cast<uint16_t>(w * kEach + i);
                config.AddServer({kServerOwnLocal, port, "10.0.0." + std::to_string(port % 256)});
            }
        });
    }
    // Shared by the readers through a reference, so it has to outlive them; the joins below come
    // before it leaves scope.
    std::atomic<int> torn{0};
    for (int r = 0; r < 4; ++r) {
        threads.emplace_back([&config, &torn] {
            for (int i = 0; i < 200; ++i) {
                // No lock is taken around this loop, so it relies on Servers() giving a list that
                // a concurrent append cannot change.
                for (const PTS_SERVER& s : config.Servers())
                    if (s.type == kServerOwnLocal &&
                        s.host != "10.0.0." + std::to_string(s.port % 256))
                        ++torn;
                // An empty result is fine here, as a reader may run before the first append.
                if (auto first = config.FindServer(kServerOwnLocal); first && first->host.empty())
                    ++torn;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(torn.load(), 0);
    // 4 * 2000 appended entries and the registration entry from Load make 8001.
    EXPECT_EQ(config.Servers().size(), 1u + kWriters * kEach);
}

}  // namespace
