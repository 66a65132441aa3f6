// The engine's HTTP client: how it reads URLs, the request it sends, how it reads a response head,
// and HEAD against real nginx and a scripted server.

#include "p2shttpclient.h"

#include "loopbackserver.h"
#include "nginxserver.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <string>

using namespace kestrel;

namespace {

// Runs each URL through a fresh client and compares the split fields. A missing port reads as 80,
// and the scheme is matched without case and written back in lower case. An empty path becomes
// "/index.html", while "/a/" stays as it is and only its file name falls back to index.html. The
// file name leaves out the query, and the referer ends before the path's last slash. Ports 0,
// 99999 (above the 16-bit limit of 65535) and "8x" refuse the whole URL.
TEST(KestrelHttpClient, ReadsUrlsIntoHostPortPathAndFileName) {
    struct Case {
        std::string url;
        bool ok;
        std::string host;
        uint16_t port;
        std::string path, file, referer;
    };
    const Case cases[] = {
        {"http://example.com:8080", true, "example.com", 8080, "/index.html", "index.html",
         "http://example.com:8080"},
        {"HTTP://10.1.2.3/dir/game.rar?x=1", true, "10.1.2.3", 80, "/dir/game.rar?x=1", "game.rar",
         "http://10.1.2.3/dir"},
        {"http://h:81/a/", true, "h", 81, "/a/", "index.html", "http://h:81/a"},
        {"ftp://h/a", false, "", 0, "", "", ""},
        {"http://", false, "", 0, "", "", ""},
        {"http://:80/a", false, "", 0, "", "", ""},
        {"http://h:0/a", false, "", 0, "", "", ""},
        {"http://h:99999/a", false, "", 0, "", "", ""},
        {"http://h:8x/a", false, "", 0, "", "", ""},
        // A name as it is written: blanks, UTF-8 and control bytes go on the request line as
        // %XX (a line break there could start a header of its own); "%XX" already there stays.
        {"http://h/a b", true, "h", 80, "/a%20b", "a%20b", "http://h"},
        {"http://h/d/\xE6\xB5\x8B \xE8\xAF\x95.bin", true, "h", 80, "/d/%E6%B5%8B%20%E8%AF%95.bin",
         "%E6%B5%8B%20%E8%AF%95.bin", "http://h/d"},
        {"http://h/d/%E6%B5%8B%20%E8%AF%95.bin", true, "h", 80, "/d/%E6%B5%8B%20%E8%AF%95.bin",
         "%E6%B5%8B%20%E8%AF%95.bin", "http://h/d"},
        {"http://h/a\r\nX-Evil: 1", true, "h", 80, "/a%0D%0AX-Evil:%201", "a%0D%0AX-Evil:%201",
         "http://h"},
        {"http://h/100%/a\x01", true, "h", 80, "/100%25/a%01", "a%01", "http://h/100%25"},
        {"http://h x/a", false, "", 0, "", "", ""},  // the host field is not a name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        CP2SHttpClient client;
        ASSERT_EQ(client.SetUrl(c.url), c.ok);
        // A refused URL is checked for the refusal alone, so the empty fields in its table row are
        // never compared.
        if (!c.ok) continue;
        EXPECT_EQ(client.GetHost(), c.host);
        EXPECT_EQ(client.GetPort(), c.port);
        EXPECT_EQ(client.GetPath(), c.path);
        EXPECT_EQ(client.GetFileName(), c.file);
        EXPECT_EQ(client.GetReferer(), c.referer);
    }
}

// Resolves each location against one fixed address, from full URLs down to a bare name. Blanks
// around the location and a "#part" are dropped: " /top.bin#part " leads to "/top.bin" on the same
// host and port.
TEST(KestrelHttpClient, FollowsALocationFromTheCurrentAddress) {
    struct Case {
        std::string location;
        std::string url;  // empty: not followed
    };
    const Case cases[] = {
        {"http://10.0.0.9:81/x/y.bin", "http://10.0.0.9:81/x/y.bin"},
        {"HTTP://other/y.bin", "http://other/y.bin"},
        {"//other:82/y.bin", "http://other:82/y.bin"},
        {"/top.bin", "http://h:8080/top.bin"},
        {"y.bin", "http://h:8080/d/e/y.bin"},
        {"sub/y.bin?v=2", "http://h:8080/d/e/sub/y.bin?v=2"},
        {" /top.bin#part ", "http://h:8080/top.bin"},
        {"/\xE6\xB5\x8B.bin", "http://h:8080/%E6%B5%8B.bin"},
        {"https://other/y.bin", ""},
        {"ftp://other/y.bin", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        CP2SHttpClient client;
        // The base carries a query to show that it plays no part in the result: "y.bin" replaces
        // everything after "/d/e/", "?q=1" included.
        ASSERT_TRUE(client.SetUrl("http://h:8080/d/e/x.bin?q=1"));
        EXPECT_EQ(client.FollowLocation(c.location), !c.url.empty());
        // A location that is not followed must leave the client on its old address, query and all.
        EXPECT_EQ(client.Url(), c.url.empty() ? "http://h:8080/d/e/x.bin?q=1" : c.url);
    }
    for (int code : {301, 302, 303, 307, 308}) EXPECT_TRUE(CP2SHttpClient::IsRedirect(code));
    // Being in the 3xx range is not enough: 300, 304 and 305 do not count as redirects.
    for (int code : {200, 206, 300, 304, 305, 404}) EXPECT_FALSE(CP2SHttpClient::IsRedirect(code));
}

TEST(KestrelHttpClient, AsksForAByteRangeOnlyWhenGivenOne) {
    CP2SHttpClient client;
    ASSERT_TRUE(client.SetUrl("http://127.0.0.1:8080/d/f.bin"));
    // The arguments are an offset and a length, while the header names the last byte inclusively:
    // 0 + 184320 - 1 = 184319. Comparing the whole text also fixes the header order and the
    // closing blank line.
    EXPECT_EQ(client.BuildGet(0, 184320),
              "GET /d/f.bin HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nAccept: */*\r\n"
              "Cache-Control: no-cache\r\nPragma: no-cache\r\nReferer: http://127.0.0.1:8080/d\r\n"
              "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; )\r\n"
              "Connection: close\r\nRange: bytes=0-184319\r\n\r\n");
    // A length of 0 means no range, so the request asks for the whole file.
    EXPECT_EQ(client.BuildGet(0, 0).find("Range:"), std::string::npos);
    // Away from the start the sum is 9728000 + 921600 - 1 = 10649599.
    EXPECT_NE(client.BuildGet(9728000, 921600).find("\r\nRange: bytes=9728000-10649599\r\n"),
              std::string::npos);
    // Port 80 is left out of the Host header, whereas 8080 was written above.
    ASSERT_TRUE(client.SetUrl("http://h/x"));
    EXPECT_NE(client.BuildGet(0, 1).find("\r\nHost: h\r\n"), std::string::npos);
}

TEST(KestrelHttpClient, ReadsStatusAndHeadersOfAHead) {
    std::string head;
    // These 17 bytes end the status line only; a head is complete once a blank line follows.
    EXPECT_FALSE(CP2SHttpClient::HeadComplete("HTTP/1.1 200 OK\r\n", 17, head));
    const std::string text =
        "HTTP/1.1 206 Partial\r\ncontent-range: bytes 5-9/10\r\n"
        "Location: http://x/y\r\n\r\nBODY";
    ASSERT_TRUE(CP2SHttpClient::HeadComplete(text.data(), static_cast<int>(text.size()), head));
    // The head keeps its closing blank line and leaves out the four body bytes that arrived with
    // it.
    EXPECT_EQ(head, text.substr(0, text.size() - 4));

    struct StatusCase {
        std::string head;
        int answer, code;
    };
    // The answer and the code are separate results: 206 and 404 answer -1 yet still deliver their
    // code, and the code itself is -1 only when the line cannot be read.
    const StatusCase statuses[] = {
        {"HTTP/1.1 200 OK\r\n\r\n", 0, 200},
        {"HTTP/1.1 302 Found\r\n\r\n", 0, 302},
        {"HTTP/1.1 206 Partial Content\r\n\r\n", -1, 206},  // callers accept 206 by the code
        {"HTTP/1.1 404 Not Found\r\n\r\n", -1, 404},
        {"HTTP/1.1 200\r\n\r\n", -1, -1},  // a single space
        {"garbage", -1, -1},
    };
    for (const auto& s : statuses) {
        SCOPED_TRACE(s.head);
        // Starts at a value no case expects, so a code left unwritten would show.
        int code = 0;
        EXPECT_EQ(CP2SHttpClient::ParseStatus(s.head, static_cast<int>(s.head.size()), code),
                  s.answer);
        EXPECT_EQ(code, s.code);
    }

    std::string value;
    EXPECT_TRUE(CP2SHttpClient::HeaderValue(head, "Location: ", value));
    EXPECT_EQ(value, "http://x/y");
    // The name matches "content-range" without regard to case. The value starts right after the
    // text searched for, so leaving the blank out of the name keeps it in the value.
    EXPECT_TRUE(CP2SHttpClient::HeaderValue(head, "Content-Range:", value));
    EXPECT_EQ(value, " bytes 5-9/10");
    EXPECT_FALSE(CP2SHttpClient::HeaderValue(head, "Set-Cookie: ", value));
    // A name inside another header's value is not that header.
    EXPECT_FALSE(CP2SHttpClient::HeaderValue("HTTP/1.1 200 OK\r\nX: Location: a\r\n\r\n",
                                             "Location: ", value));
    // A value without a line end after it is not taken, since it may be cut short.
    EXPECT_FALSE(CP2SHttpClient::HeaderValue("HTTP/1.1 302 x\r\nLocation: a", "Location: ", value));
}

TEST(KestrelHttpClient, HeadIsGoodOnlyForStatus200) {
    testsupport::TempDir root;
    testsupport::WriteFile(root.File("f.bin"), "data");
    testsupport::NginxServer nginx(root.path(), "    location = /moved { return 302 /f.bin; }");
    ASSERT_TRUE(nginx.ok()) << nginx.errorLog();
    struct Case {
        std::string url;
        int answer;
    };
    // "/moved" points at a file that exists, so following it would end in 200; the -1 shows that
    // Head does not follow redirects, although ParseStatus answers 0 for a 302.
    for (const Case& c : {Case{nginx.Url("/f.bin"), 0}, Case{nginx.Url("/missing"), -1},
                          Case{nginx.Url("/moved"), -1}}) {
        SCOPED_TRACE(c.url);
        CP2SHttpClient client;
        ASSERT_TRUE(client.SetUrl(c.url));
        EXPECT_EQ(client.Head(), c.answer);
    }
    // Names are looked up.
    CP2SHttpClient named;
    ASSERT_TRUE(named.SetUrl("http://localhost:" + std::to_string(nginx.port()) + "/f.bin"));
    EXPECT_EQ(named.Head(), 0);
}

TEST(KestrelHttpClient, AHeadThatNeverEndsFailsWithoutOverrunning) {
    // Sends a good status line and 3000 bytes without a blank line, then holds the connection
    // open, so the client has to give up without the server closing first.
    testsupport::LoopbackServer endless([](int fd) {
        testsupport::ReadHttpHead(fd);
        testsupport::SendAll(fd, "HTTP/1.1 200 OK\r\n" + std::string(3000, 'x'));
        testsupport::WaitForClose(fd);
    });
    ASSERT_TRUE(endless.ok());
    CP2SHttpClient client;
    ASSERT_TRUE(client.SetUrl(endless.HttpUrl("/a")));
    ASSERT_GT(client.Get(0, 0), 0);
    std::string head, extra;
    EXPECT_EQ(client.ReadHead(head, extra), -1);
    // Ends the connection the server's handler is still waiting on.
    client.Close();
}

}  // namespace
