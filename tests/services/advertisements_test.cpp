// Advertisements: the game-info service's AdInfo reply through the service thread, the pictures
// from the stand-in's web site, and the list handed to the main window.

#include "services/advertisements.h"

#include "common/asynthread.h"
#include "common/debuglog.h"
#include "platform/codepage.h"
#include "servicefixture.h"
#include "services/mainwindowport.h"
#include "services/servicemessages.h"
#include "standin/gameinfosite.h"
#include "testports.h"

#include <filesystem>
#include <mutex>

using testsupport::ReadFile;

namespace {

// Follows an advertisement from the service's answer to the message in the main window. A test
// scripts the AdInfo reply with AnswerAds, then calls DownloadAdvertisements or DownloadAd, which
// ask the service thread, parse the picture lines, fetch the pictures from site_ into the program
// folder and send the list to window_. The outcome is read back from the returned items, the
// recorded messages, the files under dir_ and the site's own list of requests. The AdContent tests
// at the end call the two parsers directly and need no thread.
class AdTest : public servicetest::ServiceThreadTest {
protected:
    void SetUp() override {
        ServiceThreadTest::SetUp();
        std::filesystem::create_directories(dir_.File("data/img"));
        SetDebugLogFolder(dir_.path());
        ASSERT_TRUE(site_.Start());
        web_.gameInfoSite = site_.Url("");
        web_.programFolder = dir_.path();
        web_.mainWindow = &window_;
        // Comes last: if the site does not start, the ASSERT leaves SetUp before this line and the
        // test body is skipped.
        StartThread();
    }
    // The game-info service answers the advertisement request with this kind and document.
    void AnswerAds(uint32_t kind, const std::string& xml) {
        // kind and xml are captured by value because the answer is built when a request arrives,
        // after this function has returned.
        gameInfo_.SetAnswer(1028, [kind, xml](const standin::ServiceRequest&) {
            return standin::MessageWriter().U16(1029).U16(1000).U32(kind).TextTail(1, xml).str();
        });
    }
    // Joins the debug logs that lie directly in the folder; directory_iterator does not go down
    // into data/.
    std::string LogText() const {
        std::string text;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            if (entry.path().string().find(".debug.txt") != std::string::npos)
                text += ReadFile(entry.path().string());
        }
        return text;
    }

    // Must stay above gameInfoSite_, which is built from it: members are constructed in the order
    // they are declared.
    standin::HttpServer site_;
    standin::GameInfoSite gameInfoSite_{site_};
    WebSettings web_;
    testports::MainWindow window_;

    // The lists the main window was sent, each with wParam 1.
    std::vector<AdItemList> Lists() const {
        std::vector<AdItemList> lists;
        for (const auto& m : window_.With(WM_AD_UPDATED)) {
            EXPECT_EQ(m.wParam, 1u);
            lists.push_back(m.ads);
        }
        return lists;
    }
};

TEST_F(AdTest, PictureAdvertisementsAreFetchedAndHandedOver) {
    AnswerAds(1, "<AdInfo><AdContent>PIC:" + site_.Url("/ad/old.jpg") +
                     "|http://x/old</AdContent><AdContent>PIC:" + site_.Url("/ad/1.jpg") +
                     "|http://127.0.0.1/a1\nno picture here\nPIC:" + site_.Url("/ad/nolink.jpg") +
                     "\nPIC:" + site_.Url("/ad/404.jpg") + "|http://127.0.0.1/a2\r\n" +
                     "PIC:" + site_.Url("/ad/") + "..|http://evil\n</AdContent></AdInfo>");
    gameInfoSite_.ScriptAnswer("/ad/404.jpg", 404, "missing");

    // By the time this returns, the pictures have been tried and the list has been sent, so the
    // checks below need no waiting.
    AdItemList items = DownloadAdvertisements(*thread_, web_);

    // The last AdContent counts; a line without "|" and a URL without a file name are skipped;
    // a picture that did not come still makes an item.
    const AdItemList expected{{u"http://127.0.0.1/a1", u"data/img/1.jpg"},
                              {u"http://127.0.0.1/a2", u"data/img/404.jpg"}};
    // An ASSERT, because the loop below indexes items by the length of expected.
    ASSERT_EQ(items.size(), 2u);
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(items[i].link, expected[i].link);
        EXPECT_EQ(items[i].pictureFile, expected[i].pictureFile);
    }
    ASSERT_EQ(Lists().size(), 1u);
    EXPECT_EQ(Lists()[0].size(), 2u);
    EXPECT_EQ(ReadFile(dir_.File("data/img/1.jpg")),
              standin::GameInfoSite::PictureBytes("/ad/1.jpg"));
    EXPECT_FALSE(std::filesystem::exists(dir_.File("data/img/404.jpg")));
    // No request at the site shows that these lines were dropped while parsing, not after a failed
    // fetch.
    EXPECT_TRUE(site_.RequestsFor("/ad/old.jpg").empty());
    EXPECT_TRUE(site_.RequestsFor("/ad/nolink.jpg").empty());

    const std::string log = LogText();
    const size_t start = log.find("CCommonThread::OnDownloadAd");
    const size_t success = log.find("CCommonThread::GetAd Success");
    const size_t finish = log.find("CCommonThread::GetAd Finish");
    // Only finish needs this check. A missing text gives npos, the largest size_t, so a missing
    // start or success would already fail its own "less than" below.
    ASSERT_NE(finish, std::string::npos);
    EXPECT_LT(start, success);
    EXPECT_LT(success, finish);
}

// Four ways to end without a list: another kind, another root element, content without a PIC line,
// and no AdContent at all. AnswerAds replaces the previous answer on each round.
TEST_F(AdTest, OtherKindsAndDocumentsSendNothing) {
    const std::string picture = "PIC:" + site_.Url("/ad/1.jpg") + "|http://127.0.0.1/a1";
    struct Case {
        uint32_t kind;
        std::string xml;
    } cases[] = {
        {2, "<AdInfo><AdContent>" + picture + "</AdContent></AdInfo>"},
        {1, "<Other><AdContent>" + picture + "</AdContent></Other>"},
        {1, "<AdInfo><AdContent>TEXT:hello</AdContent></AdInfo>"},
        {1, "<AdInfo></AdInfo>"},
    };
    for (const Case& c : cases) {
        AnswerAds(c.kind, c.xml);
        EXPECT_TRUE(DownloadAdvertisements(*thread_, web_).empty()) << c.xml;
    }
    // The window is not cleared between rounds, so this one check covers the four cases together.
    EXPECT_TRUE(Lists().empty());
    EXPECT_TRUE(site_.RequestsFor("/ad/1.jpg").empty());
}

TEST_F(AdTest, TheOneShotRunAsksTheServiceThread) {
    AnswerAds(1, "<AdInfo><AdContent>PIC:" + site_.Url("/ad/2.jpg") +
                     "|http://127.0.0.1/a2</AdContent></AdInfo>");
    ASSERT_TRUE(DownloadAd(*thread_, web_));
    // DownloadAd returns before the list exists, so the message has to be waited for.
    ASSERT_TRUE(Eventually([&] { return !Lists().empty(); }));
    // The list can arrive before the background run has ended; waiting here keeps that run from
    // outliving the fixture it works with.
    WaitForAsynThreads();
    EXPECT_EQ(Lists()[0].at(0).pictureFile, u"data/img/2.jpg");
    EXPECT_EQ(gameInfo_.RequestsWithCommand(1028).size(), 1u);
}

// An AdInfo without content gives an empty string, while another root or unreadable XML gives
// nullopt, so a caller can tell "no advertisements" from "not an advertisement document".
TEST(AdContent, TheLastAdContentOfAdInfoCounts) {
    EXPECT_EQ(AdContentOfXml("<AdInfo><AdContent>a</AdContent><X/><AdContent>b</AdContent>"
                             "</AdInfo>"),
              std::optional<std::string>("b"));
    EXPECT_EQ(AdContentOfXml("<AdInfo/>"), std::optional<std::string>(""));
    EXPECT_EQ(AdContentOfXml("<Other><AdContent>a</AdContent></Other>"), std::nullopt);
    EXPECT_EQ(AdContentOfXml("not xml"), std::nullopt);
    // The content is handed on as the code page 936 bytes it came in, not converted to UTF-8.
    const std::string chinese = platform::Cp936FromUtf8("PIC:http://h/广告.jpg|http://h/页");
    EXPECT_EQ(AdContentOfXml("<AdInfo><AdContent>" + chinese + "</AdContent></AdInfo>"),
              std::optional<std::string>(chinese));
}

// The first bar splits a line, so "PIC:u2|l|2" gives u2 and "l|2". The prefix must stand at the
// very start of the line in capitals, and a trailing carriage return is removed. An empty URL
// passes here.
TEST(AdContent, PictureLinesNeedTheirBar) {
    struct Case {
        std::string content;
        std::vector<std::pair<std::string, std::string>> lines;
    } cases[] = {
        {"PIC:u1|l1\nPIC:u2|l2", {{"u1", "l1"}, {"u2", "l2"}}},
        {"\nPIC:u1|l1\n\n", {{"u1", "l1"}}},
        {"PIC:u1|l1\r\nPIC:u2|l|2\r\n", {{"u1", "l1"}, {"u2", "l|2"}}},
        {"PIC:no bar\nPIC:u|l", {{"u", "l"}}},
        {"PIC:|l", {{"", "l"}}},
        {"TXT:a|b\npic:u|l\n PIC:u|l", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, std::string>> got;
        for (const AdLine& line : ParseAdContent(c.content))
            got.push_back({line.pictureUrl, line.link});
        EXPECT_EQ(got, c.lines) << c.content;
    }
}

}  // namespace
