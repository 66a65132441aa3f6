// The service thread's own sign-in, package, and game-start operations, driven through the thread
// against the stand-in's account site, game-info web site and datagram services.

#include "common/asynthread.h"
#include "common/checksum.h"
#include "platform/codepage.h"
#include "servicefixture.h"
#include "services/appmessages.h"
#include "services/dialogport.h"
#include "services/gameinfo.h"
#include "services/mainwindowport.h"
#include "services/rungamethread.h"
#include "services/runsteps.h"
#include "services/servicemessages.h"
#include "services/servicerecords.h"
#include "services/signin.h"
#include "standin/accountsite.h"
#include "standin/gameinfosite.h"
#include "testports.h"

#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <vector>

using servicetest::ServiceThreadTest;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

const std::string kZhangSan = platform::Cp936FromUtf8("张三");  // user 5001, as typed

class WiringTest : public ServiceThreadTest {
protected:
    void SetUp() override {
        ServiceThreadTest::SetUp();
        std::filesystem::create_directories(dir_.File("data/img"));
        ASSERT_TRUE(web_.Start());
        settings_ = Settings();
        settings_.accountSite = web_.Url("");
        settings_.gameInfoSite = web_.Url("");
        settings_.mainWindow = &window_;
        settings_.dialogs = &dialogs_;
    }
    void TearDown() override {
        StopRunGameThreads();  // before the ports go
        ServiceThreadTest::TearDown();
    }

    std::string UserInfoBlock() const {
        platform::SharedMemory block;
        if (!block.Open(settings_.userInfoBlock, false, kAnswerBlockSize) || !block.Map())
            return "<none>";
        const char* data = reinterpret_cast<const char*>(block.Data());
        return std::string(data, strnlen(data, kAnswerBlockSize));
    }
    bool Exists(const std::string& relative) const {
        return std::filesystem::exists(dir_.File(relative));
    }

    standin::HttpServer web_;
    standin::AccountSite account_{web_};
    standin::GameInfoSite site_{web_};
    testports::MainWindow window_;  // the main window and login panel in one
    testports::Dialogs dialogs_;
    CommonThreadSettings settings_;
};

// --- Sign-in -------------------------------------------------------------------------------------

TEST_F(WiringTest, SignInThroughTheThreadPublishesTheUser) {
    CCommonThread& thread = StartThread(settings_);
    // Nobody signed in yet: the block shows an empty record.
    ASSERT_TRUE(thread.WriteUserInfoShare());
    EXPECT_EQ(UserInfoBlock(), "0|||0|0|0|0|");

    ASSERT_TRUE(thread.Login(&window_, kZhangSan, "tovi-pass"));
    ASSERT_TRUE(Eventually([&] { return !window_.With(WM_LOGIN_RESULT).empty(); }));
    const testports::WindowMessage result = window_.With(WM_LOGIN_RESULT).at(0);
    EXPECT_EQ(result.wParam, static_cast<uintptr_t>(kLoginOk));
    EXPECT_EQ(result.text, u"登录成功!");
    EXPECT_EQ(account_.Checks().at(0).password, "tovi-pass");

    ASSERT_TRUE(thread.WriteUserInfoShare());
    const auto catalogue = standin::SampleCatalogue::Default();
    const standin::SampleUser* user = catalogue.User(5001);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(UserInfoBlock(),
              "5001|" + kZhangSan + "|" + web_.Url("/photo/5001.png") + "|" +
                  std::to_string(user->level) + "|" + std::to_string(user->onlineHours) + "|" +
                  std::to_string(user->points) + "|" +
                  std::to_string(user->downloadedGames.size()) + "|" + HexEncodeXor("tovi-pass"));
    EXPECT_EQ(thread.GetDownloadedGames(), user->downloadedGames);
}

TEST_F(WiringTest, AccountCheckCodesThroughTheThread) {
    struct Case {
        const char* name;
        const char* password;
        int code;
        int32_t userAfter;
    } cases[] = {
        {"player2", "wrong", kLoginBadPassword, 0},
        {"nobody", "pw2", kLoginBadUserName, 0},
        {"player2", "pw2", kLoginOk, 5002},
        {"nobody", "x", kLoginBadUserName, 5002},  // a refused check keeps the signed-in user
    };
    CCommonThread& thread = StartThread(settings_);
    for (const Case& c : cases) {
        EXPECT_EQ(thread.CheckLogin(c.name, c.password), c.code) << c.name << "/" << c.password;
        EXPECT_EQ(thread.GetUserId(), c.userAfter) << c.name << "/" << c.password;
    }
}

TEST_F(WiringTest, StopWaitsForASignInInProgress) {
    CCommonThread& thread = StartThread(settings_);
    ASSERT_TRUE(thread.Login(&window_, kZhangSan, "tovi-pass"));
    // The sign-in thread uses the thread object and the panel: Stop may only answer once it is
    // over, whatever it managed before the thread quit.
    EXPECT_TRUE(thread.Stop());
    EXPECT_EQ(GetAsynThreadCount(), 0u);
    EXPECT_EQ(window_.With(WM_LOGIN_RESULT).size(), 1u);
}

// --- Packages ------------------------------------------------------------------------------------

TEST_F(WiringTest, GameListMessageUnpacksThePackages) {
    WriteFile(dir_.File("data/Categorys.xml"), "old categories");
    CCommonThread& thread = StartThread(settings_);
    ASSERT_TRUE(thread.DownloadGameList());
    ASSERT_TRUE(Eventually([&] { return !window_.With(WM_GAMELIST_UPDATED).empty(); }));

    const auto catalogue = standin::SampleCatalogue::Default();
    EXPECT_EQ(ReadFile(dir_.File("data/Categorys.xml")),
              standin::GameInfoSite::CategorysXml(catalogue, web_.Url("")));
    EXPECT_EQ(ReadFile(dir_.File("data/GameHots.xml")),
              standin::GameInfoSite::GameHotsXml(catalogue, web_.Url("")));
    EXPECT_FALSE(Exists("data/Categorys.zip"));
    EXPECT_FALSE(Exists("data/GameHots.zip"));
    EXPECT_EQ(window_.With(WM_GAMELIST_UPDATED).size(), 1u);
}

TEST_F(WiringTest, ScanConfigMessageTriesTwiceAtMost) {
    struct Case {
        int failures;    // answers that are no package before the site recovers
        size_t fetches;  // expected requests
        bool updated;    // WM_SCANCONFIG_UPDATED posted
    } cases[] = {
        {0, 1, true},
        {1, 2, true},   // the failed first try is posted again
        {2, 2, false},  // the second failure ends the download
    };
    CCommonThread& thread = StartThread(settings_);
    size_t fetchesBefore = 0;
    size_t listsBefore = 0;
    size_t updatesBefore = 0;
    for (const Case& c : cases) {
        std::filesystem::remove(dir_.File("data/Features.xml"));
        if (c.failures > 0)
            site_.ScriptAnswer("/gameInfo/Features.zip", 404, "<html>Not Found</html>", c.failures);
        ASSERT_TRUE(thread.DownloadScanConfig());
        ASSERT_TRUE(Eventually([&] {
            return web_.RequestsFor("/gameInfo/Features.zip").size() == fetchesBefore + c.fetches;
        })) << c.failures;
        // A game-list download queued now is handled after the feature list's last try.
        ASSERT_TRUE(thread.DownloadGameList());
        ASSERT_TRUE(Eventually(
            [&] { return window_.With(WM_GAMELIST_UPDATED).size() == listsBefore + 1; }));
        ++listsBefore;
        EXPECT_EQ(web_.RequestsFor("/gameInfo/Features.zip").size(), fetchesBefore + c.fetches)
            << c.failures;
        fetchesBefore += c.fetches;
        const size_t updates = window_.With(WM_SCANCONFIG_UPDATED).size();
        EXPECT_EQ(updates, updatesBefore + (c.updated ? 1 : 0)) << c.failures;
        updatesBefore = updates;
        EXPECT_EQ(Exists("data/Features.xml"), c.updated) << c.failures;
        if (c.updated) {
            EXPECT_EQ(ReadFile(dir_.File("data/Features.xml")),
                      standin::GameInfoSite::FeaturesXml(standin::SampleCatalogue::Default()));
        }
        EXPECT_FALSE(Exists("data/Features.zip"));
    }
}

// --- Game starts ---------------------------------------------------------------------------------

class RunGameWiringTest : public WiringTest {
protected:
    // A game folder whose one step is a script that writes its argument into run.log.
    std::string GameFolder(const std::string& name) {
        const std::string folder = dir_.File(name) + "/";
        std::filesystem::create_directories(folder);
        WriteFile(folder + "game.sh", "#!/bin/sh\necho \"$1\" >> run.log\n");
        ::chmod((folder + "game.sh").c_str(), 0755);
        EXPECT_TRUE(CreateRunStepFile("game.sh", folder + kRunStepFileName));
        return folder;
    }
    static std::string Log(const std::string& folder) {
        return std::filesystem::exists(folder + "run.log") ? ReadFile(folder + "run.log")
                                                           : std::string();
    }
    // The 1016 reports the statistics service got, as {engine user, user, game}.
    std::vector<std::vector<uint32_t>> RunReports() const {
        std::vector<std::vector<uint32_t>> reports;
        for (const auto& r : stat_.RequestsWithCommand(kCmdRunReport)) {
            reports.push_back({standin::U32At(r.message, 4), standin::U32At(r.message, 8),
                               standin::U32At(r.message, 12)});
        }
        return reports;
    }
};

TEST_F(RunGameWiringTest, RunGameStartsTheGameAndReportsCatalogueGames) {
    CCommonThread& thread = StartThread(settings_);
    SignIn(5001);
    const std::string added = GameFolder("added");
    const std::string catalogue = GameFolder("catalogue");
    // A hand-added game first: no run report for it.
    ASSERT_TRUE(thread.RunGame(kFirstHandAddedGameId + 3, "added", 77, added));
    ASSERT_TRUE(thread.RunGame(42, platform::Cp936FromUtf8("森林"), 77, catalogue));

    ASSERT_TRUE(Eventually([&] { return Log(added) == "\n" && Log(catalogue) == "\n"; }))
        << Log(added) << "|" << Log(catalogue);
    ASSERT_TRUE(Eventually([&] { return !RunReports().empty(); }));
    // Send-only reports from one socket arrive in order: the added game's would be first.
    EXPECT_EQ(RunReports(), (std::vector<std::vector<uint32_t>>{{77, 5001, 42}}));
    EXPECT_EQ(dialogs_.boxes().size(), 0u);
    // Each game hid the main window while it ran and brought it back.
    ASSERT_TRUE(Eventually([&] { return window_.With(WM_MAINWND_SHOW).size() == 4; }));
}

TEST_F(RunGameWiringTest, ADamagedGameTellsTheUser) {
    CCommonThread& thread = StartThread(settings_);
    SignIn(5001);
    const std::string damaged = dir_.File("damaged") + "/";
    std::filesystem::create_directories(damaged);  // no run file
    const std::string good = GameFolder("good");
    ASSERT_TRUE(thread.RunGame(42, "damaged", 77, damaged));
    ASSERT_TRUE(thread.RunGame(7, "good", 78, good));

    ASSERT_TRUE(Eventually([&] { return Log(good) == "\n" && RunReports().size() == 2; }));
    EXPECT_EQ(dialogs_.boxes().size(), 1u);
    // The run report goes once the game's thread is running, before it knows how the start went.
    EXPECT_EQ(RunReports(), (std::vector<std::vector<uint32_t>>{{77, 5001, 42}, {78, 5001, 7}}));
}

TEST_F(RunGameWiringTest, NoGameThreadWithoutTheDialogs) {
    settings_.dialogs = nullptr;
    CCommonThread& thread = StartThread(settings_);
    SignIn(5001);
    const std::string folder = GameFolder("game");
    ASSERT_TRUE(thread.RunGame(42, "game", 77, folder));
    // A game-info request queued behind the game start returns once the start was handled; an
    // online report sent after it reaches the statistics service after any run report.
    std::string text;
    EXPECT_EQ(thread.GetGameInfo(42, text), 1);
    thread.ReportOnline();
    ASSERT_TRUE(Eventually([&] { return !stat_.RequestsWithCommand(kCmdOnline).empty(); }));
    EXPECT_TRUE(RunReports().empty());
    EXPECT_EQ(Log(folder), "");
}

}  // namespace
