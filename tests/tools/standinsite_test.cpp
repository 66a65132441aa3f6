// The stand-in's web site as tovi-standin serves it: every page answers in Chinese with its
// charset declared, the catalogue takes the client's sort and view forms, download buttons
// carry each game's ZEF URL to the bridge, the account pages register and sign in for real, and
// the report pages record what they get.

#include "standinprocess.h"

#include "common/checksum.h"
#include "platform/codepage.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

using tooltest::HttpGet;
using tooltest::HttpReply;
using tooltest::StandinProcess;

class StandinSite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { standin_ = new StandinProcess; }
    // Deleting ends the child too: the destructor sends SIGTERM and waits for it.
    static void TearDownTestSuite() { delete standin_; }
    // A fatal failure in SetUp keeps the test body from running, so a failed start shows its
    // stderr text once per test instead of a row of empty replies.
    void SetUp() override { ASSERT_TRUE(standin_->ok()) << standin_->failure(); }

    static HttpReply Get(const std::string& target) {
        return HttpGet(standin_->Port("web-pages"), target);
    }
    // Built from the same port as Get, so an absolute address made from it belongs to the site
    // under test.
    static std::string Origin() {
        return "http://127.0.0.1:" + std::to_string(standin_->Port("web-pages"));
    }
    // The order in which the names appear in the text; names not found are left out.
    static std::vector<std::string> Order(const std::string& text,
                                          const std::vector<std::string>& names) {
        // The position comes first in the pair, so sorting the pairs sorts by place in the text.
        // For the text "b a" and the names a, b the pairs are (2, a) and (0, b), which gives b, a.
        std::vector<std::pair<size_t, std::string>> found;
        for (const auto& name : names)
            if (auto at = text.find(name); at != std::string::npos) found.push_back({at, name});
        std::sort(found.begin(), found.end());
        std::vector<std::string> order;
        for (auto& [at, name] : found) order.push_back(name);
        return order;
    }

    static StandinProcess* standin_;
};
StandinProcess* StandinSite::standin_ = nullptr;

TEST_F(StandinSite, EveryPageAnswersInChineseWithItsCharsetDeclared) {
    struct Case {
        std::string target;
        int status;
        std::string marker;
    };
    // A category that exists but holds no game answers 200 with a message, while an unknown
    // category or game answers 404. The 404 rows pass through the same checks, so error pages need
    // the charset and a readable text as well.
    const Case cases[] = {
        {"/", 200, "Tovi 迷你首页"},
        {"/official/", 200, "欢迎来到 Tovi 官方网站"},
        {"/help/", 200, "<h1>帮助反馈</h1>"},
        {"/forum/", 200, "Tovi 玩家论坛"},
        {"/GameSearch.aspx?category=1", 200, "游戏库 - 单机游戏"},
        {"/GameSearch.aspx?category=1021", 200, "游戏库 - 街头赛车"},
        {"/GameSearch.aspx?category=2", 200, "没有找到游戏"},
        {"/GameSearch.aspx?category=77", 404, "没有这个分类"},
        {"/DoloadModelPage.aspx", 200, "热门游戏排行"},
        {"/GameDetail.aspx?id=7", 200, "<h1>极速赛车</h1>"},
        {"/GameDetail.aspx?id=8", 404, "没有这款游戏"},
        {"/MyHome.aspx", 200, "<h1>我的主页</h1>"},
        {"/GetToviActivity.aspx", 200, "本周下载任意游戏"},
        {"/closeself.html", 200, "本页会关闭自己的窗口"},
        {"/v1/Register.Aspx", 200, "新用户奖励1000Tovi点"},
        {"/v1/FindPassword.aspx", 200, "找回密码"},
        {"/no-such-page.html", 404, "无法找到该网页"},
    };
    for (const Case& c : cases) {
        const HttpReply reply = Get(c.target);
        EXPECT_EQ(reply.status, c.status) << c.target;
        EXPECT_NE(reply.body.find(c.marker), std::string::npos) << c.target;
        // at() throws on a missing header, so count is asked first; a missing header then fails
        // this comparison and the loop goes on to the next page.
        EXPECT_EQ(reply.headers.count("content-type") ? reply.headers.at("content-type") : "",
                  "text/html; charset=utf-8")
            << c.target;
        EXPECT_NE(reply.body.find("<meta charset=\"utf-8\">"), std::string::npos) << c.target;
        // Nothing is fetched from elsewhere: every address a page names is on the site.
        EXPECT_EQ(reply.body.find("http://"), std::string::npos) << c.target;
        // Even the site's own origin written in full would fail here, so pages have to use
        // relative addresses.
        EXPECT_EQ(reply.body.find("https://"), std::string::npos) << c.target;
    }
}

TEST_F(StandinSite, CatalogueTakesTheSortAndViewFormsOfTheClient) {
    // The list serves twice: as the names to look for and, in this very order, as the expected
    // result of sorting by popularity.
    const std::vector<std::string> names = {"星际远征", "三国志", "极速赛车"};
    const HttpReply hot = Get("/GameSearch.aspx?category=100&action=hot");
    EXPECT_EQ(Order(hot.body, names), names);  // the catalogue's order of popularity
    EXPECT_NE(hot.body.find("当前排序：按人气，大图模式"), std::string::npos);
    EXPECT_NE(hot.body.find("<img src=\"/img/42/head.png\""), std::string::npos);

    const HttpReply byDate = Get("/GameSearch.aspx?category=100&action=date&model=simple");
    EXPECT_EQ(Order(byDate.body, names),
              (std::vector<std::string>{"三国志", "星际远征", "极速赛车"}));
    EXPECT_NE(byDate.body.find("当前排序：按时间，列表模式"), std::string::npos);
    EXPECT_NE(byDate.body.find("<table class=\"list\">"), std::string::npos);
    // The page's own links change one form and keep the other.
    EXPECT_NE(
        byDate.body.find("href=\"/GameSearch.aspx?category=100&amp;action=hot&amp;model=simple\""),
        std::string::npos);
    // The closing quote right after "date" matters: it shows that the link back to large pictures
    // carries no model at all. Without it the text would also match a link that goes on with
    // model=simple.
    EXPECT_NE(byDate.body.find("href=\"/GameSearch.aspx?category=100&amp;action=date\""),
              std::string::npos);

    const HttpReply search = Get("/GameSearch.aspx?key=%E8%B5%9B%E8%BD%A6");  // 赛车
    EXPECT_NE(search.body.find("搜索：赛车"), std::string::npos);
    // Order leaves out names it does not find, so a result of one name also proves that the other
    // two games are not on the page.
    EXPECT_EQ(Order(search.body, names), (std::vector<std::string>{"极速赛车"}));
    // A search text is shown as text, never as markup.
    const HttpReply hostile = Get("/GameSearch.aspx?key=%3Cscript%3Ealert(1)%3C/script%3E");
    // The tag is looked for together with its call, because a page may hold script tags of its
    // own.
    EXPECT_EQ(hostile.body.find("<script>alert(1)"), std::string::npos);
    EXPECT_NE(hostile.body.find("&lt;script&gt;alert(1)"), std::string::npos);
}

TEST_F(StandinSite, DownloadButtonsHandTheGamesZefUrlToTheBridge) {
    const HttpReply page = Get("/GameSearch.aspx?category=100");
    // The match keeps iterators into page.body, so the reply has to stay a named object for as
    // long as button is read.
    std::smatch button;
    ASSERT_TRUE(std::regex_search(
        page.body, button,
        std::regex("<button class=\"download\" data-id=\"42\" data-url=\"(ZEF://tovi-game-42\\.rar"
                   "&amp;[0-9]+&amp;[0-9a-f]{32}=)\" data-name=\"星际远征\" "
                   "onclick=\"toviDownload\\(this\\)\">")))
        << page.body;
    // The URL is the one the game's download is published under: its size is the archive's.
    const std::string archive = Get("/games/tovi-game-42.rar").body;
    // The ampersands on both sides make the whole number count: a size of 10 would not be found in
    // 110.
    EXPECT_NE(button[1].str().find("&amp;" + std::to_string(archive.size()) + "&amp;"),
              std::string::npos);
    // The page reaches ToviCom over QWebChannel when the client hosts it, and only then calls it.
    for (const std::string script :
         {"window.qt && window.qt.webChannelTransport", "qrc:///qtwebchannel/qwebchannel.js",
          "window.ToviCom = channel.objects.ToviCom", "com.AddDownloadTask(id, url)",
          "if (window.ToviCom)"})
        EXPECT_NE(page.body.find(script), std::string::npos) << script;
}

TEST_F(StandinSite, TheNoticeIsServedScrambledWithThePageKey) {
    // The body is hex text of scrambled CP936 bytes, so it is decoded first and converted to UTF-8
    // second, before it is compared with the literal.
    const HttpReply notice = Get("/Notice.aspx");
    ASSERT_EQ(notice.status, 200);
    // What the bridge's GetEncodePage makes of it.
    EXPECT_EQ(platform::Utf8FromCp936(HexDecodeXor(notice.body.c_str())),
              "今日公告：新游《星际远征》免费下载，登录即送100Tovi点。");
    EXPECT_NE(Get("/MyHome.aspx").body.find("com.GetEncodePage(location.origin + '/Notice.aspx'"),
              std::string::npos);
}

TEST_F(StandinSite, PagesOpenNewWindowsAndCloseThemselves) {
    const HttpReply official = Get("/official/");
    EXPECT_NE(official.body.find("<a href=\"/help/\" target=\"_blank\">"), std::string::npos);
    EXPECT_NE(official.body.find("window.open('/forum/')"), std::string::npos);
    // The target is the page that answers 404 in the page table, which gives a client a dead link
    // to follow.
    EXPECT_NE(official.body.find("href=\"/no-such-page.html\""), std::string::npos);
    EXPECT_NE(Get("/closeself.html").body.find("window.close()"), std::string::npos);
}

TEST_F(StandinSite, RegistrationMakesAnAccountTheLoginCheckAccepts) {
    const std::string name = "%E6%96%B0%E7%8E%A9%E5%AE%B6";  // 新玩家
    const HttpReply made = Get("/v1/Register.Aspx?username=" + name + "&password=pw-9");
    ASSERT_EQ(made.status, 200);
    EXPECT_NE(made.body.find("注册成功"), std::string::npos);
    // The second attempt uses another password on purpose: the login checks below then show that
    // the refused registration did not replace the first one.
    const HttpReply again = Get("/v1/Register.Aspx?username=" + name + "&password=other");
    EXPECT_NE(again.body.find("用户名已被使用"), std::string::npos);
    EXPECT_NE(Get("/v1/Register.Aspx?username=&password=x").body.find("请填写用户名和密码"),
              std::string::npos);

    // Registration takes the password as it is, but the login check expects it encoded by
    // HexEncodeXor. State 0 means accepted, and state 4 is the answer to a wrong password.
    const HttpReply check =
        Get("/softapi/checklogin.aspx?username=" + name + "&password=" + HexEncodeXor("pw-9"));
    EXPECT_NE(check.body.find("<State>0</State>"), std::string::npos) << check.body;
    const HttpReply wrong =
        Get("/softapi/checklogin.aspx?username=" + name + "&password=" + HexEncodeXor("other"));
    EXPECT_NE(wrong.body.find("<State>4</State>"), std::string::npos) << wrong.body;
}

TEST_F(StandinSite, AccountSignInShowsTheSettingsOrGoesOnToAPageOfTheSite) {
    // Ends in "password=", so each request only appends the encoded password and, where needed,
    // the forward field.
    const std::string user = "/service/tovi/login.aspx?username=%E5%BC%A0%E4%B8%89&password=";
    const HttpReply settings = Get(user + HexEncodeXor("tovi-pass"));
    EXPECT_EQ(settings.status, 200);
    EXPECT_NE(settings.body.find("<h1>用户配置</h1>"), std::string::npos);
    EXPECT_NE(settings.body.find("用户编号：5001"), std::string::npos);

    EXPECT_NE(Get(user + HexEncodeXor("wrong")).body.find("用户名或密码错误"), std::string::npos);

    const std::string forum = Origin() + "/forum/";
    // The forward field holds a whole address in Base64. HttpGet hands back the redirect itself
    // and does not follow it, which is why 302 and the location can be checked.
    const HttpReply forward =
        Get(user + HexEncodeXor("tovi-pass") + "&forward=" + Base64Encode(forum.data(), -1));
    EXPECT_EQ(forward.status, 302);
    EXPECT_EQ(forward.headers.count("location") ? forward.headers.at("location") : "", forum);
    // Never on to another site.
    const std::string elsewhere = "http://example.com/";
    // The sign-in itself still succeeds; just the forward address is ignored, and the answer is
    // 200 as without one.
    const HttpReply stays =
        Get(user + HexEncodeXor("tovi-pass") + "&forward=" + Base64Encode(elsewhere.data(), -1));
    EXPECT_EQ(stays.status, 200);
    EXPECT_EQ(stays.headers.count("location"), 0u);
}

TEST_F(StandinSite, TheInstallReportIsCheckedAndRecorded) {
    // The record as the bridge builds it: check value, then PID and MAC scrambled from it.
    std::string record = std::string("\x70\x11", 2) + "00:1a:2b:3c:4d:5e";  // PID 70000 -> 4464
    // The check value is taken over the plain bytes and then used as the key of the scrambling, so
    // these two steps cannot change places.
    const uint32_t check = Crc32Update(record.data(), record.size());
    XorWithTable(check, record.data(), record.size());
    std::string full;
    // Lowest byte first: a check value of 0x11223344 is written as 44 33 22 11.
    for (int i = 0; i < 4; ++i) full += static_cast<char>(check >> (8 * i));
    full += record;
    std::string escaped;
    // Room for "%", two hex digits and the closing null.
    char hex[4];
    // As unsigned char a byte such as 0xF0 prints as F0; a negative char would widen to an int and
    // print more digits than the buffer holds.
    for (unsigned char c : full) {
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        escaped += hex;
    }
    EXPECT_EQ(Get("/service/tovisetup.aspx?" + escaped).status, 200);
    // The line comes from another process, hence the wait. A timeout gives nullopt, which equals
    // no text and so fails the test.
    EXPECT_EQ(standin_->WaitForLine("report install", 5000),
              "report install pid=4464 mac=00:1a:2b:3c:4d:5e");

    // The new digit differs from the old in either case: 0 becomes 1, anything else becomes 0. The
    // escape stays valid hex, so the record still decodes and fails on its check value.
    escaped[escaped.size() - 1] = escaped.back() == '0' ? '1' : '0';  // one bit of the MAC
    EXPECT_EQ(Get("/service/tovisetup.aspx?" + escaped).status, 400);
    EXPECT_EQ(standin_->WaitForLine("report install", 5000),
              "report install (a record that does not check)");
}

}  // namespace
