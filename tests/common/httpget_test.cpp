#include "common/httpget.h"
#include "freeport.h"
#include "loopbackserver.h"
#include "nginxserver.h"
#include "platform/codepage.h"
#include "tempdir.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform::Utf16FromUtf8;
using testsupport::LoopbackServer;
using testsupport::Pattern;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

std::u16string U(const std::string& utf8) {
    return Utf16FromUtf8(utf8);
}

std::set<std::string> FilesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename());
    return names;
}

// A server that answers every request with the same bytes and then closes the connection.
class CannedServer {
public:
    explicit CannedServer(std::string answer)
        : answer_(std::move(answer)), server_([this](int fd) {
              std::string head = testsupport::ReadHttpHead(fd);
              {
                  std::lock_guard<std::mutex> lock(mutex_);
                  lastRequest_ = head;
              }
              testsupport::SendAll(fd, answer_);
          }) {}
    std::u16string Url(const std::string& path) const { return U(server_.HttpUrl(path)); }
    std::string lastRequest() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lastRequest_;
    }
    uint16_t port() const { return server_.port(); }

private:
    std::string answer_;
    std::mutex mutex_;
    std::string lastRequest_;
    LoopbackServer server_;  // last: stopped before the members its handler uses
};

class HttpGetNginx : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = std::make_unique<testsupport::NginxServer>(root_.path());
        ASSERT_TRUE(server_->ok()) << server_->errorLog();
    }
    std::u16string Url(const std::string& path) const { return U(server_->Url(path)); }

    TempDir root_;   // what the server serves
    TempDir local_;  // where downloads go
    std::unique_ptr<testsupport::NginxServer> server_;
};

TEST_F(HttpGetNginx, TextInTheSystemCodePageDecodes) {
    const std::string utf8 = "欢迎光临 Tovi 游戏平台\r\n版本 9.3";
    WriteFile(root_.File("welcome.txt"), platform::Cp936FromUtf8(utf8));
    std::u16string text;
    ASSERT_TRUE(HttpGetText(Url("/welcome.txt"), text, 1000));
    EXPECT_EQ(text, U(utf8));

    // An empty body is a success that leaves the text as it was.
    WriteFile(root_.File("empty.txt"), "");
    text = u"kept";
    EXPECT_TRUE(HttpGetText(Url("/empty.txt"), text, 1000));
    EXPECT_EQ(text, u"kept");
}

TEST_F(HttpGetNginx, FileArrivesWholeAndReplacesTheOldOne) {
    const std::string body = Pattern(3 << 20, 1);
    WriteFile(root_.File("Categorys.zip"), body);
    WriteFile(local_.File("Categorys.zip"), "old");
    ASSERT_TRUE(HttpGetFile(Url("/Categorys.zip"), U(local_.File("Categorys.zip")), 1000));
    EXPECT_EQ(ReadFile(local_.File("Categorys.zip")), body);

    // A Chinese name is stored under its Unicode name; an empty body gives an empty file.
    WriteFile(root_.File("empty.bin"), "");
    ASSERT_TRUE(HttpGetFile(Url("/empty.bin"), U(local_.File("图片.png")), 1000));
    EXPECT_EQ(ReadFile(local_.File("图片.png")), "");
    EXPECT_EQ(FilesIn(local_.path()), (std::set<std::string>{"Categorys.zip", "图片.png"}))
        << "no temporary file is left behind";
}

TEST_F(HttpGetNginx, NotFoundFailsAndTouchesNoFile) {
    std::u16string text = u"kept";
    EXPECT_FALSE(HttpGetText(Url("/missing.txt"), text, 1000));
    EXPECT_EQ(text, u"kept");

    WriteFile(local_.File("existing.png"), "old picture");
    EXPECT_FALSE(HttpGetFile(Url("/missing.png"), U(local_.File("existing.png")), 1000));
    EXPECT_FALSE(HttpGetFile(Url("/missing.png"), U(local_.File("new.png")), 1000));
    EXPECT_EQ(ReadFile(local_.File("existing.png")), "old picture");
    EXPECT_EQ(FilesIn(local_.path()), std::set<std::string>{"existing.png"});
}

TEST(HttpGet, OnlyAWholeBodyOfAPlainDecimalLengthCounts) {
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    struct Case {
        const char* what;
        std::string answer;
        bool succeeds;
    } cases[] = {
        {"good", ok + "Content-Length: 5\r\n\r\nhello", true},
        {"length with blanks", ok + "content-length:   5  \r\n\r\nhello", true},
        {"no length, body until close", ok + "Connection: close\r\n\r\nhello", false},
        {"chunked", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", false},
        {"short body", ok + "Content-Length: 100\r\n\r\nhello", false},
        {"hexadecimal length", ok + "Content-Length: 0x5\r\n\r\nhello", false},
        {"signed length", ok + "Content-Length: +5\r\n\r\nhello", false},
        {"length list", ok + "Content-Length: 5, 5\r\n\r\nhello", false},
        {"two lengths", ok + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello!", false},
        {"length over the limit", ok + "Content-Length: 99999999999\r\n\r\nhello", false},
        {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\n\r\nhello", false},
        {"server error", "HTTP/1.1 500 Oops\r\nContent-Length: 5\r\n\r\nhello", false},
        {"no answer", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CannedServer server(c.answer);
        std::u16string text = u"kept";
        EXPECT_EQ(HttpGetText(server.Url("/a"), text, 1000), c.succeeds);
        EXPECT_EQ(text, c.succeeds ? u"hello" : u"kept");

        TempDir local;
        WriteFile(local.File("target"), "old contents");
        EXPECT_EQ(HttpGetFile(server.Url("/a"), U(local.File("target")), 1000), c.succeeds);
        EXPECT_EQ(ReadFile(local.File("target")), c.succeeds ? "hello" : "old contents");
        EXPECT_EQ(FilesIn(local.path()), std::set<std::string>{"target"});
    }
}

TEST(HttpGet, RequestsCarryTheProgramNameAndPostSendsAnEmptyBody) {
    CannedServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    std::u16string text;
    ASSERT_TRUE(HttpGetText(server.Url("/softapi/checklogin.aspx?u=a&p=b"), text, 1000));
    const std::string get = server.lastRequest();
    EXPECT_EQ(get.substr(0, get.find("\r\n")), "GET /softapi/checklogin.aspx?u=a&p=b HTTP/1.1");
    EXPECT_NE(get.find("\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"),
              std::string::npos);
    EXPECT_NE(get.find("\r\nUser-Agent: common_httpget_test\r\n"), std::string::npos) << get;

    EXPECT_TRUE(HttpPostUrl(server.Url("/GameErrorCollect.aspx?id=7"), 1000));
    const std::string post = server.lastRequest();
    EXPECT_EQ(post.substr(0, post.find("\r\n")), "POST /GameErrorCollect.aspx?id=7 HTTP/1.1");
    EXPECT_NE(post.find("\r\nContent-Length: 0\r\n"), std::string::npos) << post;

    CannedServer failing("HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n");
    EXPECT_FALSE(HttpPostUrl(failing.Url("/GameErrorCollect.aspx"), 1000));
}

// Answers /hop/N with a redirect to /hop/N-1, /hop/0 with a body, /away with a redirect to the
// address in `elsewhere`.
class RedirectServer {
public:
    explicit RedirectServer(std::string elsewhere)
        : elsewhere_(std::move(elsewhere)), server_([this](int fd) { Answer(fd); }) {}
    std::u16string Url(const std::string& path) const { return U(server_.HttpUrl(path)); }

private:
    void Answer(int fd) {
        std::string head = testsupport::ReadHttpHead(fd);
        std::string path = head.substr(4, head.find(' ', 4) - 4);
        std::string location;
        if (path == "/away") {
            location = elsewhere_;
        } else if (path.rfind("/hop/", 0) == 0 && path != "/hop/0") {
            location = "/hop/" + std::to_string(std::stoi(path.substr(5)) - 1);
        }
        if (location.empty())
            testsupport::SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\narrived");
        else
            testsupport::SendAll(fd, "HTTP/1.1 302 Found\r\nLocation: " + location +
                                         "\r\nContent-Length: 0\r\n\r\n");
    }

    std::string elsewhere_;
    LoopbackServer server_;
};

TEST(HttpGet, FollowsUpToFiveRedirectsAndOnlyToHttp) {
    TempDir local;
    const std::string secret = local.File("secret.txt");
    WriteFile(secret, "local secret");
    RedirectServer server("file://" + secret);
    struct Case {
        std::u16string url;
        bool succeeds;
    } cases[] = {
        {server.Url("/hop/5"), true},      {server.Url("/hop/6"), false},
        {server.Url("/away"), false},      {U("file://" + secret), false},
        {U("ftp://127.0.0.1:1/x"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::Utf8FromUtf16(c.url));
        std::u16string text = u"kept";
        EXPECT_EQ(HttpGetText(c.url, text, 1000), c.succeeds);
        EXPECT_EQ(text, c.succeeds ? u"arrived" : u"kept");
        EXPECT_EQ(HttpGetFile(c.url, U(local.File("out")), 1000), c.succeeds);
        EXPECT_EQ(fs::exists(local.File("out")), c.succeeds);
        fs::remove(local.File("out"));
    }
}

TEST(HttpGet, WithoutRedirectsARedirectFails) {
    RedirectServer server("http://127.0.0.1:1/");
    HttpLimits limits;
    limits.maxRedirects = 0;
    std::u16string text = u"kept";
    EXPECT_TRUE(HttpGetText(server.Url("/hop/0"), text, limits));
    EXPECT_EQ(text, u"arrived");
    text = u"kept";
    EXPECT_FALSE(HttpGetText(server.Url("/hop/1"), text, limits));
    EXPECT_EQ(text, u"kept");
}

TEST(HttpGet, StalledTransfersEnd) {
    struct Case {
        const char* what;
        std::string sent;  // before the server falls silent without closing
    } cases[] = {
        {"silent after the request", ""},
        {"stalled in the body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackServer server([&](int fd) {
            testsupport::ReadHttpHead(fd);
            testsupport::SendAll(fd, c.sent);
            testsupport::WaitForClose(fd);
        });
        HttpLimits limits;
        limits.stallSeconds = 1;
        std::u16string text = u"kept";
        EXPECT_FALSE(HttpGetText(U(server.HttpUrl("/slow")), text, limits));
        EXPECT_EQ(text, u"kept");

        TempDir local;
        WriteFile(local.File("target"), "old contents");
        EXPECT_FALSE(HttpGetFile(U(server.HttpUrl("/slow")), U(local.File("target")), limits));
        EXPECT_EQ(ReadFile(local.File("target")), "old contents");
        EXPECT_EQ(FilesIn(local.path()), std::set<std::string>{"target"});
    }
}

TEST(HttpGet, UnreachableServersFail) {
    // Nobody listens on a port that was just free.
    const uint16_t closed = testsupport::PickFreePort();
    std::u16string text = u"kept";
    EXPECT_FALSE(HttpGetText(U("http://127.0.0.1:" + std::to_string(closed) + "/"), text, 1000));

    // A listener whose accept queue is full never completes a handshake: only the connect
    // time-out ends the attempt.
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 2; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        fillers.push_back(fd);
    }
    HttpLimits limits;
    limits.connectTimeoutMs = 200;
    EXPECT_FALSE(HttpGetText(U("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/"),
                             text, limits));
    EXPECT_EQ(text, u"kept");
    for (int fd : fillers) ::close(fd);
    ::close(listener);
}

}  // namespace
