// tovi-standin as the README's run command starts it, run as a child process on free ports: each
// service answers the client's own code (datagram client, login check, packages, pictures,
// reports, the update check), the sample game downloads through the real libkestrel.so from the
// ZEF URL its record names, installs from its RAR archive and runs by its run steps, and SIGTERM
// stops the program at once without leaving its temporary files behind.

#include "standinprocess.h"

#include "kestrelexports.h"

#include "common/checksum.h"
#include "common/ftpclient.h"
#include "common/ftpurl.h"
#include "common/udpclient.h"
#include "common/unzip.h"
#include "platform/codepage.h"
#include "platform/platformsettings.h"
#include "services/gameinfo.h"
#include "services/runsteps.h"
#include "standin/updatepackage.h"
#include "tempdir.h"
#include "transfer/core/rarextraction.h"

#include "packagesignature.h"
#include "updaterlibrary.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
using tooltest::HttpGet;
using tooltest::StandinProcess;

// Low byte first: 1011 is 0x03F3 and becomes the bytes F3 03. The casts keep only the low eight
// bits of each part.
std::string Le16(uint16_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8)};
}
// The low half goes first, so that all four bytes stand in little-endian order: 77 becomes 4D 00
// 00 00.
std::string Le32(uint32_t v) {
    return Le16(static_cast<uint16_t>(v)) + Le16(static_cast<uint16_t>(v >> 16));
}
// Bytes past the end of the string count as zero instead of being read, so a short reply gives a
// plausible number. Check the length first where that matters. The unsigned char cast keeps a byte
// of 0x80 or more from spreading its sign into the upper bits.
uint32_t Le32At(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4 && at + i < s.size(); ++i)
        v |= uint32_t(static_cast<unsigned char>(s[at + i])) << (8 * i);
    return v;
}

// One request and its reply through the client's datagram client; empty without a reply.
std::string AskService(uint16_t port, const std::string& message) {
    CUdpClient client;
    if (!client.Connect("127.0.0.1", port) || !client.Send(message.data(), message.size()))
        return {};
    // The buffer has the client's full receive size and is cut to the received length below, so
    // the size checks of the tests measure the reply and not the buffer.
    std::string reply(CUdpClient::kReceiveBufferSize, '\0');
    uint64_t id = 0;
    size_t received = 0;
    if (!client.ReceiveInto(reply.data(), reply.size(), &id, 5000, &received)) return {};
    reply.resize(received);
    return reply;
}

// Asks `done` at least once, then every 20 ms. The deadline is looked at only after a failed try,
// so a `done` that itself blocks can exceed the limit. The steady clock keeps changes of the
// system time out of it.
bool WaitFor(const std::function<bool()>& done, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// What `tovi-standin --print-config` prints for these options.
std::string PrintedConfig(const std::string& options) {
    // popen hands the line to the shell, so `options` may hold several options separated by
    // spaces, but must not hold characters that the shell interprets.
    const std::string command = TOVI_DIST_DIR "/tovi-standin --print-config " + options;
    std::FILE* out = ::popen(command.c_str(), "r");
    if (!out) return {};
    std::string text;
    char block[4096];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, out)) > 0) text.append(block, n);
    // Output counts only when the program ended with status 0; anything else gives an empty
    // string. pclose also collects the child.
    return ::pclose(out) == 0 ? text : std::string();
}

// One tovi-standin for the tests of its services.
class StandinTool : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the tests share one process. The data
    // folder is given explicitly because the tests compare its files, such as reports.log and the
    // game archive, with what the services send.
    static void SetUpTestSuite() {
        data_ = new TempDir;
        standin_ = new StandinProcess({"--data", data_->File("platform")});
    }
    static void TearDownTestSuite() {
        // The process goes first: its destructor stops the program, which may use the data folder
        // until then.
        delete standin_;
        delete data_;
    }
    // A failed start is only recorded in the object. Checking it before each test reports the
    // cause instead of a row of failed requests to port 0.
    void SetUp() override { ASSERT_TRUE(standin_->ok()) << standin_->failure(); }

    // Gives 0 for a service that the program did not announce.
    static uint16_t Port(const std::string& service) { return standin_->Port(service); }
    static uint16_t Http() { return Port("web-pages"); }

    // The record of a game as the game-info service sends it (UTF-16 of its CP936 text).
    static std::u16string GameRecord(uint32_t id) {
        // The request is 12 bytes: two 16-bit numbers, a 32-bit zero and the game's id. In the
        // reply the type stands at byte 0, a byte that must be 1 at 8, the text's length at 9 and
        // 10 (low byte first) and the text from 11 on.
        const std::string reply =
            AskService(Port("game-info-service"), Le16(1011) + Le16(1000) + Le32(0) + Le32(id));
        // The size is tested first because the last condition reads byte 8 and the length needs
        // bytes 9 and 10. Other replies give an empty record, which is what the tests expect for
        // an unknown game.
        if (reply.size() < 11 || reply.substr(0, 2) != Le16(1012) || reply[8] != 1) return {};
        const size_t length =
            static_cast<unsigned char>(reply[9]) | static_cast<unsigned char>(reply[10]) << 8;
        // substr clips a length that reaches past the reply, and c_str() ends the text at its
        // first zero byte, so a terminator within the length does not get into the UTF-16 text.
        return platform::Utf16FromCp936(std::string(reply.substr(11, length).c_str()));
    }

    // Static because gtest makes a new fixture object for each test, while the process and its
    // folder have to outlive them.
    static TempDir* data_;
    static StandinProcess* standin_;
};
TempDir* StandinTool::data_ = nullptr;
StandinProcess* StandinTool::standin_ = nullptr;

TEST_F(StandinTool, ServesEveryServiceAtItsDefaultPortMovedByTheOffset) {
    // A service missing from the announcement has port 0 and fails here, as every expected port is
    // far above that: with offset 14000, web-pages is expected at 22080.
    for (const auto& [service, base] : tooltest::StandinBasePorts())
        EXPECT_EQ(Port(service), base + standin_->offset()) << service;
    EXPECT_EQ(standin_->dataFolder(), data_->File("platform"));
}

TEST_F(StandinTool, DatagramServicesAnswerFromTheSampleCatalogue) {
    GAMEINFO game;
    ASSERT_TRUE(ParseGameInfoText(GameRecord(42), &game, 42));
    EXPECT_EQ(game.CnName, u"星际远征");
    // The address must carry the moved port; a record with the fixed base port would send the
    // client to a site that is not there.
    EXPECT_EQ(game.Icon, platform::Utf16FromUtf8("http://127.0.0.1:" + std::to_string(Http()) +
                                                 "/img/42/icon.png"));
    // regex_match has to fit the whole text, so anything before or after the expected ZEF URL
    // fails too.
    EXPECT_TRUE(std::regex_match(platform::Utf8FromUtf16(game.ZefUrl),
                                 std::regex("ZEF://tovi-game-42\\.rar&[0-9]+&[0-9a-f]{32}=")))
        << platform::Utf8FromUtf16(game.ZefUrl);
    EXPECT_TRUE(GameRecord(999).empty());

    // The game's tools name a patch that the site serves.
    const std::string tools =
        AskService(Port("game-info-service"), Le16(1020) + Le16(1000) + Le32(0) + Le32(42));
    const std::string patch = "http://127.0.0.1:" + std::to_string(Http()) + "/tools/42.zip";
    EXPECT_NE(tools.find("<DownUrl>" + patch + "</DownUrl>"), std::string::npos);
    // These four bytes open a ZIP file's first entry. A failed request has an empty body and fails
    // the comparison as well.
    EXPECT_EQ(HttpGet(Http(), "/tools/42.zip").body.substr(0, 4), "PK\x03\x04");

    // Permission to download: free for anybody, 200 points more than user 5002 has.
    struct Case {
        uint32_t user, game, code;
    };
    for (const Case c : {Case{5001, 42, 0}, Case{5002, 1001, 2}, Case{5001, 12345, 1}}) {
        const std::string reply =
            AskService(Port("statistics-service"),
                       Le16(1015) + Le16(1000) + Le32(77) + Le32(c.user) + Le32(c.game));
        // The code fills bytes 12 to 15. Without this check a shorter reply would read as code 0,
        // the very answer that the first case expects.
        ASSERT_GE(reply.size(), 16u) << c.game;
        EXPECT_EQ(Le32At(reply, 12), c.code) << c.game;
    }

    // The event has 28 bytes, five 32-bit values and eight zero bytes; with the five bytes put
    // before it the datagram has 33.
    const std::string event =
        Le32(77) + Le32(9030716) + Le32(5001) + Le32(42) + Le32(1) + std::string(8, '\0');
    const std::string ack = AskService(Port("analysis-service"),
                                       Le16(1500) + Le16(1000) + std::string(1, '\1') + event);
    ASSERT_GE(ack.size(), 5u);
    // The acknowledgement repeats the request's type, whereas the game-info service answers with
    // the next number (1011 with 1012, 1024 with 1025).
    EXPECT_EQ(ack.substr(0, 2), Le16(1500));
    EXPECT_EQ(ack[4], 1);
}

TEST_F(StandinTool, UploadSlotsNameAnFtpServerThatTakesTheirAccount) {
    // The upload server is not in StandinBasePorts, so its port is known only from the
    // announcement; 0 means that none was announced.
    const uint16_t ftp = Port("upload-ftp");
    ASSERT_NE(ftp, 0) << "python3-pyftpdlib is installed by scripts/install-deps.sh";
    std::string request = Le16(1024) + Le16(1000) + Le32(1) + std::string(16, '\x5a') + Le32(4096) +
                          Le32(0) + std::string(1, '\1');
    // Each text follows its length in bytes, not characters: "game.rar" gets 08 00 and the Chinese
    // name, 12 bytes in UTF-8, gets 0C 00. The empty ones still take their two length bytes.
    for (const std::string text : {"game.rar", "星际远征", "", ""})
        request += Le16(static_cast<uint16_t>(text.size())) + text;
    const std::string reply = AskService(Port("game-info-service"), request);
    // The account text starts at byte 23, so the reply must be longer than that for substr to find
    // at least one byte of it.
    ASSERT_GT(reply.size(), 23u);
    ASSERT_EQ(reply.substr(0, 2), Le16(1025));
    const std::string account = reply.substr(23).c_str();
    std::string user, password, host;
    uint16_t port = 0;
    ASSERT_TRUE(ParseFtpAccount(account, user, password, host, port)) << account;
    EXPECT_EQ(host, "127.0.0.1");
    EXPECT_EQ(port, ftp);
    CFtpClient client;
    // Logs in with exactly what the reply named, so the slot and the FTP server have to agree on
    // the account.
    EXPECT_TRUE(client.Connect(user, password, host, port)) << client.GetReply();
    client.Close();
}

TEST_F(StandinTool, WebSitesServeTheLoginCheckPackagesPicturesAndReports) {
    const std::string password = HexEncodeXor("tovi-pass");
    const auto login = HttpGet(
        Http(), "/softapi/checklogin.aspx?username=%E5%BC%A0%E4%B8%89&password=" + password);
    ASSERT_EQ(login.status, 200);
    // Status 200 says only that the page answered; the outcome of the login is in the body.
    EXPECT_NE(login.body.find("<State>0</State>"), std::string::npos) << login.body;
    EXPECT_NE(login.body.find("<UserId>5001</UserId>"), std::string::npos) << login.body;

    // The hot-game package names the site where it runs.
    TempDir work;
    const auto package = HttpGet(Http(), "/gameInfo/GameHots.zip");
    ASSERT_EQ(package.status, 200);
    // The client's unzip function works on files, so the body goes to disk first.
    WriteFile(work.File("hots.zip"), package.body);
    ASSERT_TRUE(UnzipOneFile(work.File("hots.zip"), "GameHots.xml", work.File("hots.xml"), nullptr,
                             nullptr, nullptr));
    EXPECT_NE(ReadFile(work.File("hots.xml"))
                  .find("http://127.0.0.1:" + std::to_string(Http()) + "/GameDetail.aspx?id=42"),
              std::string::npos);

    // Pictures are PNG images of the size their kind has.
    struct Picture {
        std::string path;
        uint32_t width, height;
    };
    for (const auto& p : {Picture{"/img/42/icon.png", 48, 48}, Picture{"/img/7/head.png", 200, 150},
                          Picture{"/ad/1.png", 400, 80}, Picture{"/photo/5001.png", 64, 64}}) {
        const auto picture = HttpGet(Http(), p.path);
        ASSERT_EQ(picture.status, 200) << p.path;
        // HttpGet stores header names in lower case, hence this key. A missing header makes at()
        // throw, which fails the test.
        EXPECT_EQ(picture.headers.at("content-type"), "image/png") << p.path;
        // In a PNG file the width is at bytes 16 to 19 and the height at 20 to 23, after the
        // signature and the length and type of the first chunk. The check keeps be32 inside the
        // body.
        ASSERT_GT(picture.body.size(), 24u) << p.path;
        EXPECT_EQ(picture.body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << p.path;
        // PNG numbers have the high byte first, so Le32At cannot read them: 00 00 00 30 is 48.
        auto be32 = [&](size_t at) {
            uint32_t v = 0;
            for (size_t i = 0; i < 4; ++i)
                v = v << 8 | static_cast<unsigned char>(picture.body[at + i]);
            return v;
        };
        EXPECT_EQ(be32(16), p.width) << p.path;
        EXPECT_EQ(be32(20), p.height) << p.path;
    }

    // A game-error report is printed and kept in the data folder, its description decoded.
    const auto report = HttpGet(
        Http(),
        "/GameErrorCollect.aspx?game_id=42&bug_type=3&bug_info=%E9%BB%91%E5%B1%8F&os=8&dx=0");
    ASSERT_EQ(report.status, 200);
    // Other lines may be printed before the report; WaitForLine drops them and gives up after five
    // seconds.
    const auto line = standin_->WaitForLine("report game-error", 5000);
    ASSERT_TRUE(line.has_value());
    // The query has bug_info before os and dx, but the printed line puts the free text last.
    EXPECT_EQ(*line, "report game-error game_id=42 bug_type=3 os=8 dx=0 bug_info=黑屏");
    EXPECT_NE(ReadFile(data_->File("platform/reports.log")).find("bug_info=黑屏"),
              std::string::npos);
}

TEST_F(StandinTool, TheSampleGameDownloadsThroughTheEngineInstallsAndRuns) {
    // The engine's test build: the shipped exports, short engine seconds, a free UDP port.
    enginetest::KestrelExports kestrel;
    ASSERT_TRUE(kestrel.Load(KESTREL_TESTING_SO)) << ::dlerror();
    ASSERT_NE(kestrel.KestrelTestTune, nullptr);
    kestrel.KestrelTestTune(20, 0);
    TempDir work;
    const std::string engineData = work.File("data");
    fs::create_directories(engineData);
    // The engine's settings as the stand-in prints them for its ports.
    const std::string config = PrintedConfig("--port-offset " + std::to_string(standin_->offset()));
    // PrintedConfig gives an empty string when the program fails; this stops the test before the
    // engine is started with such settings.
    ASSERT_NE(config.find("[CHECK_SERVER]"), std::string::npos) << config;
    WriteFile(engineData + "/reg.cfg", config);

    GAMEINFO game;
    ASSERT_TRUE(ParseGameInfoText(GameRecord(42), &game, 42));
    // The engine takes the URL and the path as CP936 bytes, while the test opens the same archive
    // by its UTF-8 name.
    const std::string zefUrl = platform::Cp936FromUtf16(game.ZefUrl);
    const std::string archive = work.File("星际远征.rar");
    ASSERT_TRUE(kestrel.PPInit(engineData.c_str(), "MD5"));
    uint64_t engineId = 0;
    ASSERT_TRUE(kestrel.PPRun(&engineId));
    const PPHandle handle =
        kestrel.PPNewDownload(zefUrl.c_str(), platform::Cp936FromUtf8(archive).c_str(), 1);
    ASSERT_NE(handle, 0u) << zefUrl;
    uint8_t status = 0;
    // The result is not asserted here: after a timeout or a failed download the engine must still
    // be stopped and closed. The status is judged after that, where 6 is the success and 7 only
    // ends the wait early.
    WaitFor(
        [&] {
            status = kestrel.PPGetDownloadStatus(handle);
            return status == 6 || status == 7;
        },
        120);
    kestrel.PPStop();
    kestrel.PPClose();
    ASSERT_EQ(status, 6);
    const std::string downloaded = ReadFile(archive);
    // The download is compared with the site's copy, with the size in the game's record and with
    // the file in the data folder, so that all four have to agree.
    EXPECT_EQ(downloaded, HttpGet(Http(), "/games/tovi-game-42.rar").body);
    EXPECT_EQ(game.FileSize, downloaded.size());
    EXPECT_EQ(downloaded, ReadFile(data_->File("platform/games/tovi-game-42.rar")));

    // Installed as the client installs it, and started by its run steps: the first start runs
    // the set-up step, waited for, then the game; the second only the game.
    const std::string folder = work.File("games/星际远征") + "/";
    ASSERT_EQ(
        transfer::ExtractRarArchive(platform::Cp936FromUtf8(archive).c_str(),
                                    platform::Cp936FromUtf8(folder).c_str(), nullptr, nullptr),
        0);
    // The steps of the sample game write into this folder. Its name reaches them through the
    // environment, which the started processes inherit, so it has to be set before the first
    // start.
    const std::string marks = work.File("marks");
    fs::create_directories(marks);
    ::setenv("TOVI_SAMPLE_GAME_MARKS", marks.c_str(), 1);
    const std::string runFile = platform::Cp936FromUtf8(folder) + kRunStepFileName;
    for (int start = 0; start < 2; ++start) {
        // The steps are read from the file anew for each start, so the second start knows of the
        // first only through what WriteRunTimes stored.
        std::vector<RUNSTEP> steps(static_cast<size_t>(ReadRunStepCount(runFile)));
        ASSERT_EQ(steps.size(), 2u);
        ASSERT_TRUE(ReadRunSteps(runFile, steps));
        ASSERT_TRUE(RunStepsUsable(steps));
        RunStepLaunch launch;
        ASSERT_TRUE(StartRunStep(platform::Cp936FromUtf8(folder), steps, launch));
        // Without saving the run times the set-up step would still count as not run, and the
        // second start would add another "42 setup" line.
        ASSERT_TRUE(WriteRunTimes(runFile, steps));
        ASSERT_TRUE(launch.process.has_value());
        ReleaseRunStepProcess(launch);
        // The file grows over both starts, so the second expectation holds the two lines of the
        // first and one more "42 play".
        const std::string expected =
            start == 0 ? "42 setup\n42 play\n" : "42 setup\n42 play\n42 play\n";
        // The steps run in processes of their own after StartRunStep has returned, so the text is
        // polled for up to ten seconds.
        EXPECT_TRUE(WaitFor([&] { return ReadFile(marks + "/ran-42.txt") == expected; }, 10))
            << ReadFile(marks + "/ran-42.txt");
    }
    ::unsetenv("TOVI_SAMPLE_GAME_MARKS");
}

// The client's update check (the updater's own code) against a stand-in, configured by the
// platform.ini that the stand-in prints.
int CheckForUpdate(const StandinProcess& standin, bool offerUpdate, const TempDir& work) {
    const std::string config = PrintedConfig("--port-offset " + std::to_string(standin.offset()) +
                                             (offerUpdate ? " --offer-update" : ""));
    WriteFile(work.File("platform.ini"), config);
    // The settings file is set for the whole test process. It has to be named before the library
    // checks the version, and is set back afterwards so that later tests do not read this one.
    platform::SetPlatformSettingsFile(work.File("platform.ini"));
    updater::UpdaterEnvironment environment;
    environment.programPath = work.File("Tovi");
    environment.logFolder = work.path();
    updater::UpdaterLibrary library(environment);
    // 9030716 is the version the check starts from. The two tests show the results: 0 when nothing
    // newer is offered, 1 when 9030717 is.
    const int result = library.CheckVersion(1, 7, 9030716, 42, nullptr, 9, nullptr, nullptr);
    platform::SetPlatformSettingsFile("");
    return result;
}

TEST_F(StandinTool, OffersNoNewerVersionUnlessAsked) {
    TempDir work;
    EXPECT_EQ(CheckForUpdate(*standin_, false, work), 0);
    const auto packages =
        HttpGet(Http(), "/GetPackages.ashx?SoftID=1&StartVersion=9030716&EndVersion=9030717");
    // Needed before the next check, as the empty body of a failed request would contain no update
    // item either.
    ASSERT_EQ(packages.status, 200);
    EXPECT_EQ(packages.body.find("<UpdateItem>"), std::string::npos) << packages.body;
}

TEST(StandinToolUpdate, WithTheOptionOffersASignedPackageOfTheNextVersion) {
    // The option is given at the start of the program, and the suite's shared process runs without
    // it, so this test needs a process of its own.
    StandinProcess standin({"--offer-update"});
    ASSERT_TRUE(standin.ok()) << standin.failure();
    TempDir work;
    EXPECT_EQ(CheckForUpdate(standin, true, work), 1);

    const uint16_t http = standin.Port("update-server");
    const auto list =
        HttpGet(http, "/GetPackages.ashx?SoftID=1&StartVersion=9030716&EndVersion=9030717");
    std::smatch found;
    // The groups are the file size, the port, the path and the signature up to the next "<".
    // `found` points into list.body, so `list` has to live as long as the groups are used.
    ASSERT_TRUE(std::regex_search(
        list.body, found,
        std::regex("<Version>9030717</Version><FileSize>([0-9]+)</FileSize><Packages><Url>"
                   "http://127\\.0\\.0\\.1:([0-9]+)(/[^<]+)</Url></Packages><Signature>([^<]+)")))
        << list.body;
    EXPECT_EQ(std::stoi(found[2]), http);
    const auto package = HttpGet(http, found[3]);
    ASSERT_EQ(package.status, 200);
    WriteFile(work.File("package.zip"), package.body);
    // Size and signature come from the list and the bytes from the download, so the test fails if
    // the list describes another package than the one served.
    EXPECT_TRUE(updater::VerifyPackageFile(work.File("package.zip"), 9030717,
                                           static_cast<uint32_t>(std::stoul(found[1])),
                                           found[4].str(), standin::kTestUpdateSigningPublicKey));
    // Only a client that trusts the test key takes it: the printed settings name that key.
    EXPECT_NE(PrintedConfig("--offer-update")
                  .find("UpdateSigningKey=" + std::string(standin::kTestUpdateSigningPublicKey)),
              std::string::npos);
    EXPECT_EQ(PrintedConfig("").find("UpdateSigningKey"), std::string::npos);
}

TEST(StandinToolStop, SigtermStopsItPromptlyAndRemovesItsTemporaryFolder) {
    // Started without --data, so the program makes its own temporary folder, whose name is read
    // from the announcement.
    StandinProcess standin;
    ASSERT_TRUE(standin.ok()) << standin.failure();
    const std::string folder = standin.dataFolder();
    ASSERT_FALSE(folder.empty());
    // Shows that the folder holds files, so the later check covers the removal of a filled folder
    // and not of one that never existed.
    ASSERT_TRUE(fs::exists(folder + "/games/tovi-game-42.rar"));
    // A client still connected to a site must not hold the stop up.
    tooltest::HttpReply reply = HttpGet(standin.Port("web-pages"), "/gameInfo/Categorys.zip");
    ASSERT_EQ(reply.status, 200);

    const auto begin = std::chrono::steady_clock::now();
    // Waits longer than the two seconds allowed below, so that a stop that is merely slow is
    // reported with its status and time.
    const auto status = standin.Terminate(5000);
    const auto took = std::chrono::steady_clock::now() - begin;
    ASSERT_TRUE(status.has_value());
    // Status 0 shows that the program handled the signal; a process killed by SIGTERM would give
    // 128 + 15 = 143.
    EXPECT_EQ(*status, 0);
    EXPECT_LT(took, std::chrono::seconds(2));
    EXPECT_FALSE(fs::exists(folder));
    // Its ports are free again.
    EXPECT_EQ(HttpGet(standin.Port("web-pages"), "/").status, 0);
}

TEST(StandinToolOptions, RefusesWhatItDoesNotKnow) {
    // Two options lack their value, one value is no number, 60000 would move port 8080 to 68080,
    // past 65535, and the last option does not exist.
    for (const std::string options :
         {"--port-offset", "--port-offset x", "--port-offset 60000", "--data", "--frobnicate"}) {
        const std::string command = TOVI_DIST_DIR "/tovi-standin " + options + " 2>/dev/null";
        std::FILE* out = ::popen(command.c_str(), "r");
        ASSERT_NE(out, nullptr);
        const int status = ::pclose(out);
        // pclose returns a status in the format of wait, so it has to be unpacked before it is
        // compared.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 64) << options;
    }
}

}  // namespace
