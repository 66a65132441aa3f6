// The engine through its exported interface only: the shipped library's symbols, and the calls
// through the test build of the library (the same exports plus the tests' tuning).

#include "kestrel.h"
#include "kestreltesthooks.h"

#include "standin/engineservers.h"
#include "tempdir.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

using testsupport::TempDir;

namespace {

// The check is made on the built library's dynamic symbol table, so a helper that leaks out or an
// export that goes missing fails here even when everything still compiles and links.
TEST(KestrelLibrary, ExportsTheCallInterfaceAndNothingElse) {
    // KESTREL_SO is a string literal joined into the command at compile time, and the single
    // quotes keep a path with spaces as one argument.
    std::FILE* p = ::popen("nm -D --defined-only '" KESTREL_SO "'", "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> symbols;
    char line[512];
    while (std::fgets(line, sizeof(line), p)) {
        std::string text(line);
        // With only line-end characters in the text, find_last_not_of gives npos, and npos + 1
        // wraps to 0, so the whole text is erased.
        text.erase(text.find_last_not_of("\r\n") + 1);
        // The symbol name is the last column of nm's output, so the text after the last space is
        // kept.
        symbols.insert(text.substr(text.rfind(' ') + 1));
    }
    // The pipe is read to its end before pclose, whose status is nonzero when nm fails, so a
    // failed listing isn't compared as if it were a real one.
    ASSERT_EQ(::pclose(p), 0);
    const std::set<std::string> expected = {
        "PPInit",
        "PPClose",
        "PPRun",
        "PPStop",
        "PPRediscoveryHandle",
        "PPRegister",
        "PPSetDownloadRetrictSpeed",
        "PPSetUploadRetrictSpeed",
        "PPRegisterNotifyCallback",
        "SetOption",
        "GetOption",
        "PPParseUrlDefaultFileName",
        "PPNewDownload",
        "PPRunDownload",
        "PPPauseDownload",
        "PPDeleteDownload",
        "PPGetAllResHandles",
        "PPGetDownloadFileName",
        "PPGetDownlaodFileSize",
        "PPGetDownloadFileSpeed",
        "PPGetResNum",
        "PPGetDownloadedCapability",
        "PPGetDownloadStatus",
    };
    // Comparing whole sets catches both directions: a new export must be added to the list above,
    // and a removed one must leave it.
    EXPECT_EQ(symbols, expected);
}

TEST(KestrelLibrary, TheShippedLibraryTakesNoSettingsFromTheEnvironment) {
    // Neither a variable of its own nor any lookup of one: no environment can change the
    // engine's time-outs or port.
    const std::string bytes = testsupport::ReadFile(KESTREL_SO);
    // An empty read would let the search below succeed without having looked at anything.
    ASSERT_GT(bytes.size(), 0u);
    EXPECT_EQ(bytes.find("KESTREL_TEST"), std::string::npos);
    std::FILE* p = ::popen("nm -D --undefined-only '" KESTREL_SO "'", "r");
    ASSERT_NE(p, nullptr);
    std::string imports;
    char line[512];
    while (std::fgets(line, sizeof(line), p)) imports += line;
    ASSERT_EQ(::pclose(p), 0);
    // The leading space ties the match to the start of a symbol name, so secure_getenv needs its
    // own search. A substring search also matches when nm adds a version suffix after the name.
    EXPECT_EQ(imports.find(" getenv"), std::string::npos) << imports;
    EXPECT_EQ(imports.find(" secure_getenv"), std::string::npos) << imports;
}

class KestrelExports : public ::testing::Test {
protected:
    // Runs before each test and leaves the engine uninitialised, so a test can still replace
    // reg.cfg or add files before it calls PPInit itself.
    void SetUp() override {
        // Short time-outs and any free port for the engine's UDP service.
        KestrelTestTune(20, 0);
        data_ = dir_.File("data");
        std::filesystem::create_directory(data_);
        testsupport::WriteFile(data_ + "/reg.cfg", "[REG_SERVER_UDP]\ndomain=127.0.0.1\n");
    }
    // Closes the engine even when a test stopped at a failed ASSERT. PPClose is therefore also
    // called with no PPInit before it, or a second time after a test's own close. The fixture's
    // members are destroyed after this, so dir_ outlives the engine.
    void TearDown() override { PPClose(); }
    TempDir dir_;
    std::string data_;
};

// The setters without a result and PPStop are only required to return. The others show their
// neutral answers: false, 0, or -1 for an option that can't be read.
TEST_F(KestrelExports, BeforeInitEveryCallAnswersNeutrally) {
    EXPECT_FALSE(SetOption(1, 5));
    EXPECT_EQ(GetOption(1), -1);
    EXPECT_EQ(PPGetDownloadStatus(0), 0);
    EXPECT_EQ(PPRegister(), 0u);
    EXPECT_EQ(PPRediscoveryHandle("ZEF://a&1&00112233445566778899aabbccddeeff="), 0u);
    uint64_t id = 5;
    EXPECT_FALSE(PPRun(&id));
    PPSetDownloadRetrictSpeed(10);
    PPStop();
}

TEST_F(KestrelExports, HandleZeroAndStaleHandlesAnswerZero) {
    const std::string hash = "00112233445566778899aabbccddeeff";
    const std::string url = "ZEF://game.rar&5&" + hash + "=";
    testsupport::WriteFile(data_ + "/game.rar", "12345");
    // A finished download is seeded on disk before PPInit. The size is eight bytes, lowest first,
    // then a checksum byte: 05, seven times 00, and the sum 05. The status is 06 followed by its
    // sum 06.
    testsupport::WriteFile(data_ + "/KnownFile.ini", "[" + hash + "]\npart=1\nname=" + data_ +
                                                         "/game.rar\nsize=050000000000000005\n"
                                                         "hash=" +
                                                         hash + "\nstatus=0606\n");
    ASSERT_TRUE(PPInit(data_.c_str(), "md4"));
    EXPECT_EQ(PPGetDownloadStatus(0), 0);
    EXPECT_EQ(PPGetDownlaodFileSize(0), 0u);
    EXPECT_EQ(PPGetDownloadFileSpeed(0), 0);
    EXPECT_EQ(PPGetDownloadedCapability(0), 0u);
    EXPECT_STREQ(PPGetDownloadFileName(0), "");
    EXPECT_FALSE(PPPauseDownload(0));
    EXPECT_FALSE(PPRunDownload(0, 1));
    EXPECT_FALSE(PPDeleteDownload(0, 1));

    PPHandle handle = PPRediscoveryHandle(url.c_str());
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(PPGetDownloadStatus(handle), 6);
    EXPECT_EQ(PPGetDownlaodFileSize(handle), 5u);
    EXPECT_EQ(std::string(PPGetDownloadFileName(handle)), data_ + "/game.rar");
    // The list must start zeroed because PPGetAllResHandles adds to what it holds. The second call
    // finds the same handle again under status 6, so the count goes from 1 to 2 with a duplicate.
    PPHandleList list{};
    PPGetAllResHandles(&list, 0);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.items[0], handle);
    PPGetAllResHandles(&list, 6);
    EXPECT_EQ(list.count, 2u);  // appended
    // The caller owns the array and releases it with free, once, after the last call that may
    // extend it.
    std::free(list.items);

    EXPECT_EQ(PPClose(), 0);
    EXPECT_EQ(PPGetDownloadStatus(handle), 0);
    ASSERT_TRUE(PPInit(data_.c_str(), "MD5"));
    EXPECT_EQ(PPGetDownloadStatus(handle), 0);  // stale: the restarted engine has new handles
    // The same URL finds the same stored record after the restart but gets a different handle, so
    // a handle kept by the host from before PPClose can't reach the new engine's download.
    PPHandle renewed = PPRediscoveryHandle(url.c_str());
    ASSERT_NE(renewed, 0u);
    EXPECT_NE(renewed, handle);
    EXPECT_TRUE(PPDeleteDownload(renewed, 0x100));  // only the low byte counts: keep the data
    EXPECT_EQ(PPGetDownloadStatus(renewed), 0);
    EXPECT_TRUE(std::filesystem::exists(data_ + "/game.rar"));
}

// A UDP port of this test's own that takes datagrams and never answers.
class SilentUdpPort {
public:
    // The port in the address stays 0, so the kernel picks a free one at bind, and getsockname
    // reads it back. If a step fails, port_ stays 0, which the test asserts against.
    SilentUdpPort() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~SilentUdpPort() {
        if (fd_ >= 0) ::close(fd_);
    }
    uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

TEST_F(KestrelExports, OptionsAreClampedAndWritten) {
    // The registration server is a port that never answers, whatever else runs on this machine.
    SilentUdpPort silent;
    // The socket must stay open until PPRun has returned: a bound socket queues the datagrams
    // silently, while a closed port could be answered with an ICMP refusal.
    ASSERT_NE(silent.port(), 0);
    testsupport::WriteFile(data_ + "/reg.cfg", "[REG_SERVER_UDP]\ndomain=127.0.0.1\nport=" +
                                                   std::to_string(silent.port()) + "\n");
    ASSERT_TRUE(PPInit(data_.c_str(), data_.c_str()));
    EXPECT_TRUE(SetOption(11, 3));
    uint64_t id = 0;
    EXPECT_FALSE(PPRun(&id));  // no registration server answers
    // Option 1 is held within 3 to 10: 0 is raised to 3 and 25 is lowered to 10, and SetOption
    // still returns true for both.
    EXPECT_TRUE(SetOption(1, 0));
    EXPECT_EQ(GetOption(1), 3);
    EXPECT_TRUE(SetOption(1, 25));
    EXPECT_EQ(GetOption(1), 10);
    EXPECT_TRUE(SetOption(4, -1));
    EXPECT_EQ(GetOption(4), 5);
    EXPECT_FALSE(SetOption(2, 100));
    EXPECT_EQ(GetOption(2), 0);
    EXPECT_EQ(GetOption(7), -1);
    PPSetUploadRetrictSpeed(70000);
    // The upload limit is read back as option 5 and keeps only its low 16 bits: 70000 - 65536 =
    // 4464.
    EXPECT_EQ(GetOption(5), 70000 & 0xFFFF);
    // The value set before the failed PPRun is still there, so a run that can't register doesn't
    // reset the options.
    EXPECT_EQ(GetOption(11), 3);
}

TEST_F(KestrelExports, RunRegistersAndLogsInWithTheServers) {
    standin::EngineServers servers;
    ASSERT_TRUE(servers.Start());
    ASSERT_TRUE(servers.WriteRegCfg(data_));
    servers.SetClientId(0x1122334455667788ull);
    // As the host drives it: the affiliate id before the run, the task limit after.
    ASSERT_TRUE(PPInit(data_.c_str(), "MD5"));
    EXPECT_TRUE(SetOption(11, 3));
    uint64_t id = 0;
    ASSERT_TRUE(PPRun(&id));
    EXPECT_EQ(id, 0x1122334455667788ull);
    EXPECT_TRUE(SetOption(1, 10));
    auto registration = servers.Received(standin::EngineServers::kRegister, 0);
    ASSERT_EQ(registration.size(), 1u);
    // Option 11 had to be set before PPRun: its value 3 is carried in the registration packet, as
    // the 16-bit field at offset 2.
    EXPECT_EQ(registration[0].U16(2), 3);
    auto logins = servers.Received(standin::EngineServers::kLogin, 16);
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].U64(21), id);
    // The id is stored in decimal, and 0x1122334455667788 is 1234605616436508552. The file is read
    // before PPStop, so the id must be on disk while the engine still runs.
    EXPECT_NE(testsupport::ReadFile(data_ + "/stat.ini").find("client_id=1234605616436508552"),
              std::string::npos);
    // The engine is stopped here and not left to TearDown, because servers is a local and is gone
    // by the time TearDown runs.
    PPStop();
    EXPECT_EQ(PPClose(), 0);
}

TEST_F(KestrelExports, ParsesTheFileNameOfAUrl) {
    char name[8];
    // The result is the full length of the name, 9 for "/file.zip" with its slash and without the
    // query. The eight-byte buffer gets the first seven characters and the terminator, so a result
    // not below the buffer size means the name was cut.
    EXPECT_EQ(PPParseUrlDefaultFileName("http://host/dir/file.zip?x=1", name, sizeof(name)), 9);
    EXPECT_STREQ(name, "/file.z");
    // The slashes after the scheme don't count as a path, so a URL with only a host has no name.
    EXPECT_EQ(PPParseUrlDefaultFileName("http://host", name, sizeof(name)), -1);
}

}  // namespace
