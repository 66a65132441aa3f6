// The game-info packages against the stand-in's game-info web site: real zips fetched, unpacked
// and deleted, and the messages that tell the main window.

#include "services/gamepackages.h"

#include "common/debuglog.h"
#include "eventually.h"
#include "platform/fileio.h"
#include "platform/messagethread.h"
#include "services/mainwindowport.h"
#include "services/servicemessages.h"
#include "standin/gameinfosite.h"
#include "tempdir.h"
#include "testports.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Runs the package downloads against a local HTTP server and compares three kinds of evidence: the
// files left under data/, the requests the server saw, and the messages the main window received.
// SetUp joins these through web_, which carries the site address, the program folder and the
// window into each download call. Game-list tests make that call directly, while feature-list
// tests go through RunScanConfigDownload, because a failed try comes back as a number to post
// again. Answers have to be scripted before the download starts. The countdown test at the end
// uses no server.
class PackageTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir_.File("data/img"));
        SetDebugLogFolder(dir_.path());
        // The address is read only after a successful start. A fatal failure here also makes
        // googletest skip the test body.
        ASSERT_TRUE(server_.Start());
        web_.gameInfoSite = server_.Url("");
        web_.programFolder = dir_.path();
        web_.mainWindow = &window_;
    }
    bool Exists(const std::string& relative) const {
        return std::filesystem::exists(dir_.File(relative));
    }
    size_t Fetches(const std::string& path) const { return server_.RequestsFor(path).size(); }
    // Joins every debug log in the program folder. Directory order is unspecified, so callers may
    // look for phrases or count them, but not rely on the order between files.
    std::string LogText() const {
        std::string text;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            if (entry.path().string().find(".debug.txt") != std::string::npos)
                text += ReadFile(entry.path().string());
        }
        return text;
    }
    // The search resumes one character after each hit, so overlapping matches count: "aa" occurs
    // twice in "aaa". A phrase is also counted inside longer ones that begin with it.
    static size_t Occurrences(const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }

    // Runs the feature-list handler on a message thread of its own, as the service thread
    // does, until the first message and every one it posts again are handled.
    void RunScanConfigDownload() {
        platform::MessageThread thread;
        std::atomic<int> pending{1};  // posted and not yet handled
        std::atomic<int> dropped{0};
        thread.SetDropHandler([&](const platform::ThreadMessage&) { ++dropped; });
        thread.Start([&](const platform::ThreadMessage& m) {
            if (m.message == WM_COMMON_DOWNLOADSCANCONFIG) {
                // A returned number is the parameter of the next message; an empty result ends the
                // chain.
                if (auto again = DownloadScanConfigPackage(web_, static_cast<intptr_t>(m.wParam))) {
                    // Counted before the current message is given up below, so one repeat takes
                    // pending through 1, 2, 1, 0. It cannot reach 0 while another fetch is still
                    // due.
                    ++pending;
                    thread.Post(WM_COMMON_DOWNLOADSCANCONFIG, *again);
                }
            }
            --pending;
        });
        ASSERT_TRUE(thread.Post(WM_COMMON_DOWNLOADSCANCONFIG, kScanConfigTries));
        // A plain expectation, so that a timeout still goes on to Stop. Both handlers hold pending
        // and dropped by reference, and these locals are destroyed before the thread, which was
        // declared first.
        EXPECT_TRUE(testsupport::Eventually([&] { return pending == 0; }, 60000));
        thread.Stop();
        EXPECT_EQ(pending, 0);
        EXPECT_EQ(dropped, 0);
    }

    TempDir dir_;
    standin::HttpServer server_;
    // Has to stay below server_: members are built in declaration order, and this one is
    // constructed from the server.
    standin::GameInfoSite site_{server_};
    testports::MainWindow window_;

    // How many messages the main window got; each is a post without parameters.
    size_t Total() const {
        const auto messages = window_.messages();
        for (const auto& m : messages) {
            EXPECT_FALSE(m.sent) << m.message;
            EXPECT_EQ(m.wParam, 0u) << m.message;
            EXPECT_EQ(m.lParam, 0) << m.message;
        }
        return messages.size();
    }
    WebSettings web_;
};

TEST_F(PackageTest, GameListPackagesAreUnpackedAndDeleted) {
    EXPECT_TRUE(DownloadGameListPackages(web_));

    const auto catalogue = standin::SampleCatalogue::Default();
    // The expected text is built from the same catalogue and the same server address, since the
    // address is an input to the XML. The whole file is compared.
    EXPECT_EQ(ReadFile(dir_.File("data/Categorys.xml")),
              standin::GameInfoSite::CategorysXml(catalogue, server_.Url("")));
    EXPECT_EQ(ReadFile(dir_.File("data/GameHots.xml")),
              standin::GameInfoSite::GameHotsXml(catalogue, server_.Url("")));
    EXPECT_FALSE(Exists("data/Categorys.zip"));
    EXPECT_FALSE(Exists("data/GameHots.zip"));
    // Together with the total below, this shows that two packages lead to one message and that no
    // other kind was posted.
    EXPECT_EQ(window_.Count(WM_GAMELIST_UPDATED), 1u);
    EXPECT_EQ(Total(), 1u);
    const std::string log = LogText();
    EXPECT_NE(log.find("CCommonThread::OnDownloadGameList Categorys Success!"), std::string::npos);
    EXPECT_NE(log.find("CCommonThread::OnDownloadGameList GameHots Success!"), std::string::npos);
}

TEST_F(PackageTest, OnePackageIsEnoughForTheUpdate) {
    WriteFile(dir_.File("data/Categorys.xml"), "old categories");
    // Only one of the two packages fails, and the call still reports success, posts the update and
    // leaves the old categories in place.
    site_.ScriptAnswer("/gameInfo/Categorys.zip", 404, "<html>Not Found</html>");
    EXPECT_TRUE(DownloadGameListPackages(web_));
    EXPECT_EQ(ReadFile(dir_.File("data/Categorys.xml")), "old categories");
    EXPECT_TRUE(Exists("data/GameHots.xml"));
    EXPECT_FALSE(Exists("data/Categorys.zip"));
    EXPECT_EQ(window_.Count(WM_GAMELIST_UPDATED), 1u);
    EXPECT_EQ(Fetches("/gameInfo/Categorys.zip"), 1u);  // nothing is retried
}

TEST_F(PackageTest, AnUnreachableSiteChangesNothing) {
    WriteFile(dir_.File("data/Categorys.xml"), "old categories");
    WriteFile(dir_.File("data/GameHots.xml"), "old hot games");
    // Starting a second server and stopping it gives a well-formed address with nothing behind it.
    // The fixture's own server keeps running but is no longer the one web_ names.
    standin::HttpServer gone;
    ASSERT_TRUE(gone.Start());
    web_.gameInfoSite = gone.Url("");
    gone.Stop();

    EXPECT_FALSE(DownloadGameListPackages(web_));
    EXPECT_EQ(ReadFile(dir_.File("data/Categorys.xml")), "old categories");
    EXPECT_EQ(ReadFile(dir_.File("data/GameHots.xml")), "old hot games");
    EXPECT_EQ(Total(), 0u);
}

TEST_F(PackageTest, APageThatIsNoZipKeepsTheOldFile) {
    WriteFile(dir_.File("data/GameHots.xml"), "old hot games");
    site_.ScriptAnswer("/gameInfo/GameHots.zip", 200, "<html>maintenance</html>");
    // True even though the body cannot be unpacked: the result tells that the package was fetched,
    // not that the XML was replaced. The checks below cover the old file and the leftovers.
    EXPECT_TRUE(FetchPackage(web_, kHotGamePackage));
    EXPECT_EQ(ReadFile(dir_.File("data/GameHots.xml")), "old hot games");
    EXPECT_FALSE(Exists("data/GameHots.zip"));
    EXPECT_FALSE(Exists("data/GameHots.xml.new"));
}

TEST_F(PackageTest, FeatureListAfterA404ComesOnTheSecondFetch) {
    // Without a repeat count the scripted answer serves one request, so the second fetch gets the
    // real package.
    site_.ScriptAnswer("/gameInfo/Features.zip", 404, "<html>Not Found</html>");
    RunScanConfigDownload();

    EXPECT_EQ(Fetches("/gameInfo/Features.zip"), 2u);
    EXPECT_EQ(window_.Count(WM_SCANCONFIG_UPDATED), 1u);
    EXPECT_EQ(Total(), 1u);
    EXPECT_EQ(ReadFile(dir_.File("data/Features.xml")),
              standin::GameInfoSite::FeaturesXml(standin::SampleCatalogue::Default()));
    EXPECT_FALSE(Exists("data/Features.zip"));
    const std::string log = LogText();
    EXPECT_EQ(Occurrences(log, "CCommonThread::OnDownloadScanConfig Failed! 2"), 1u);
    EXPECT_EQ(Occurrences(log, "CCommonThread::OnDownloadScanConfig Success!"), 1u);
}

TEST_F(PackageTest, FeatureListThatKeepsFailingIsFetchedTwice) {
    // The repeat count is far above the expected two fetches, so an extra retry would meet another
    // 404 and show up in the fetch count.
    site_.ScriptAnswer("/gameInfo/Features.zip", 404, "<html>Not Found</html>", 100);
    RunScanConfigDownload();

    EXPECT_EQ(Fetches("/gameInfo/Features.zip"), 2u);
    EXPECT_EQ(Total(), 0u);
    EXPECT_FALSE(Exists("data/Features.xml"));
    const std::string log = LogText();
    // The shorter phrase is contained in the longer one, so a count of 1 for both means they
    // matched the same entry. The last failure therefore adds no further "Failed!" text.
    EXPECT_EQ(Occurrences(log, "CCommonThread::OnDownloadScanConfig Failed!"), 1u);
    EXPECT_EQ(Occurrences(log, "CCommonThread::OnDownloadScanConfig Failed! 2"), 1u);
}

TEST(ScanConfigTries, CountDownAsTheServiceThreadPostsThem) {
    // With no site at all every fetch fails at once: only the countdown is left to see.
    WebSettings web;
    web.gameInfoSite = "http://127.0.0.1:1";
    TempDir dir;
    web.programFolder = dir.path();
    // Each failure lowers the number by two: 3 gives 1, and 1 gives nothing, so a start at 3 means
    // two fetches. A start at 2 goes through 0 and also ends after two.
    EXPECT_EQ(DownloadScanConfigPackage(web, 3), std::optional<uintptr_t>(1));
    EXPECT_EQ(DownloadScanConfigPackage(web, 2), std::optional<uintptr_t>(0));
    EXPECT_EQ(DownloadScanConfigPackage(web, 1), std::nullopt);
    // Zero has to end the chain as well; taking two from it would wrap around in the unsigned
    // result.
    EXPECT_EQ(DownloadScanConfigPackage(web, 0), std::nullopt);
}

}  // namespace
