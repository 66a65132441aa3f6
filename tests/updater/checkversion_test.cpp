#include "updatefixture.h"

#include "standin/httpserver.h"

#include "platform/fileio.h"

namespace {

using namespace updatetest;
using standin::HttpFault;
using standin::HttpResponse;

class CheckVersionTest : public UpdateFixture {};

// Takes the version as text, so a case can send values such as 0 or -5 as easily as a normal
// number.
std::string VersionXml(const std::string& version) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><Return><Version>" + version +
           "</Version></Return>";
}

// A reply written out by hand: the status line, Content-Length when asked, the body.
HttpResponse Raw(const std::string& statusLine, const std::string& body, bool withLength) {
    std::string head = statusLine + "\r\n";
    // The length counts body bytes only. Without this header, the closing of the connection is
    // what marks the end of the body.
    if (withLength) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return HttpResponse::Raw(head + "Connection: close\r\n\r\n" + body);
}

TEST_F(CheckVersionTest, AnswersForEachKindOfReply) {
    struct Case {
        const char* name;
        std::optional<HttpResponse> reply;  // nullopt: the server's version 500
        // nullopt: the request is answered without a fault.
        std::optional<HttpFault> fault;
        int expected;
    };
    // 4 + 1200 + 3 = 1207 characters, so with <Return> in front the Version element starts at byte
    // 1215, beyond the first 1024.
    const std::string big = "<!--" + std::string(1200, 'x') + "-->";
    const std::vector<Case> cases = {
        {"newer", std::nullopt, std::nullopt, 1},
        {"same", HttpResponse::Text(200, VersionXml("400")), std::nullopt, 0},
        {"older", HttpResponse::Text(200, VersionXml("300")), std::nullopt, 0x10000003},
        {"error status", HttpResponse::Text(500, "oops"), std::nullopt, -1},
        {"partial status", Raw("HTTP/1.1 206 Partial Content", VersionXml("500"), true),
         std::nullopt, -1},
        {"version 0", HttpResponse::Text(200, VersionXml("0")), std::nullopt, -1},
        {"negative", HttpResponse::Text(200, VersionXml("-5")), std::nullopt, -1},
        {"no Version element", HttpResponse::Text(200, "<Return><V>9</V></Return>"), std::nullopt,
         -1},
        {"reply over 1024 bytes",
         HttpResponse::Text(200, "<Return>" + big + "<Version>500</Version></Return>"),
         std::nullopt, -1},
        {"no Content-Length, closed after the body",
         Raw("HTTP/1.1 200 OK", VersionXml("500"), false), std::nullopt, 1},
        {"head in a block of its own", std::nullopt, HttpFault::HeadApart(), 1},
        {"silence", std::nullopt, HttpFault::Silent(), -1},
        {"dead", std::nullopt, HttpFault::Dead(), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The client passes 400 as its own version, so an untouched server answer of 500 gives 1.
        updates->SetLatestVersion(500);
        updates->SetVersionResponse(c.reply);
        // The rows share one server, so a fault scripted for one row must not be left for the
        // next.
        site.ClearFaults();
        if (c.fault) site.ScriptFault("/GetVersion.ashx", *c.fault);
        auto& lib = Library();
        EXPECT_EQ(lib.CheckVersion(1, 7, 400, 42, nullptr, 9, nullptr, nullptr), c.expected);
    }
}

TEST_F(CheckVersionTest, FailsWhenNoServerListens) {
    // Starting and stopping a real server yields a well-formed address whose port was just
    // released. The address is read before Stop.
    standin::HttpServer gone;
    ASSERT_TRUE(gone.Start());
    const std::string address = gone.HostPort();
    gone.Stop();
    WriteSettings(address, std::string(standin::kTestUpdateSigningPublicKey));
    EXPECT_EQ(Library().CheckVersion(1, 7, 400, 42, nullptr, 9, nullptr, nullptr), -1);
}

TEST_F(CheckVersionTest, SendsTheQueryAndReportsEveryStep) {
    updates->SetLatestVersion(9030717);
    auto& lib = Library();
    // The client ID is the largest unsigned 64-bit value; handled as signed, it would appear as -1
    // in the query and the log.
    ASSERT_EQ(lib.CheckVersion(1, 7, 9030716, 18446744073709551615ull, nullptr, 9, nullptr,
                               &RecordStatus),
              1);

    auto requests = site.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The whole head is compared, so header order and spacing count too. The current version is
    // not part of the query.
    EXPECT_EQ(requests[0].head,
              "GET /GetVersion.ashx?SoftID=1&UnionID=7&ClientID=18446744073709551615 "
              "HTTP/1.1\r\nHost: " +
                  site.HostPort() +
                  "\r\nAccept: */*\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n"
                  "Connection: close\r\n\r\n");

    // Compared as a whole: a missing, repeated or reordered step fails the test.
    const std::vector<Status> expected = {{"正在检测更新.", 5},    {"正在检测更新.", 8},
                                          {"正在检测更新...", 9},  {"正在检测更新...", 10},
                                          {"正在检测更新...", 11}, {"正在检测更新...", 13},
                                          {"正在检测更新...", 14}, {"正在检测更新...", 15},
                                          {"正在检测更新...", 16}, {"正在检测更新...", 17}};
    EXPECT_EQ(g_statuses, expected);
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].code, UPDATE_EVENT_CHECK);
    // The middle field is the version the caller passed in, not the newer 9030717.
    EXPECT_EQ(g_events[0].fields, (std::vector<int32_t>{0, 9030716, 0}));

    // The log is written in code page 936 and is converted so that it can be searched for the
    // UTF-8 literals below.
    const std::string log =
        platform::Utf8FromCp936(testsupport::ReadFile(tmp.File("Updater_Dll_Output.txt")));
    for (const char* line :
         {"\r\n软件ID：1；联盟ID：7；当前版本号：9030716；客户端ID：18446744073709551615",
          "\r\n获取最新版本", "\r\n    获取最新版本成功", "\r\n检查是否需要更新",
          "\r\n    需要更新", "<Version>9030717</Version>"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(CheckVersionTest, AFailedQueryDoesNotReuseAnEarlierAnswer) {
    updates->SetLatestVersion(500);
    auto& lib = Library();
    // This success comes first so that there is an answer to reuse: a stale 500 would make the
    // second call return 1 instead of -1.
    ASSERT_EQ(lib.CheckVersion(1, 7, 400, 42, nullptr, 9, nullptr, nullptr), 1);
    site.ScriptFault("/GetVersion.ashx", HttpFault::Dead());
    EXPECT_EQ(lib.CheckVersion(1, 7, 400, 42, nullptr, 9, nullptr, nullptr), -1);
}

}  // namespace
