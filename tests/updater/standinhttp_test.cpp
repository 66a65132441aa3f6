// The stand-in's HTTP server, which the update tests and later the platform's web sites rely
// on: routing, keep-alive, bodies, ranges and the scripted faults, seen from a plain socket.

#include "standin/httpserver.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {

using standin::HttpFault;
using standin::HttpRequest;
using standin::HttpResponse;
using standin::HttpServer;

// Drives a running HTTP server through plain loopback sockets, so the tests compare the raw bytes
// of each answer instead of what a client library makes of them. Most tests start a server of
// their own, set up its routes or faults, build a request with Get and pass it to Exchange, which
// opens a new connection and collects everything up to the close. Afterwards some of them also
// check the server's own record of requests and connections. The last test keeps its socket in
// hand, because it has to stop the server while a request is still unanswered.
int ConnectTo(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Bounds each recv, not the whole exchange: a server that neither answers nor closes makes
    // recv return -1 after 5 s, which ends the read loop.
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends the request and reads until the server closes (or 5 s pass).
std::string Exchange(uint16_t port, const std::string& request) {
    int fd = ConnectTo(port);
    // A text of its own, because an empty reply is what the fault tests expect from a connection
    // that was made but carried no bytes.
    if (fd < 0) return "no connection";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string reply;
    char block[4096];
    ssize_t n;
    while ((n = ::recv(fd, block, sizeof block, 0)) > 0) reply.append(block, n);
    ::close(fd);
    return reply;
}

// Asks for the close that Exchange reads up to; without it each call would last until the receive
// timeout. `extra` must be whole header lines, each with its own "\r\n".
std::string Get(const std::string& target, const std::string& extra = "") {
    return "GET " + target + " HTTP/1.1\r\nHost: x\r\n" + extra + "Connection: close\r\n\r\n";
}

TEST(StandinHttpServer, RoutesAndRecords) {
    HttpServer server;
    ASSERT_TRUE(server.Start());
    server.Route("/exact", [](const HttpRequest& r) {
        return HttpResponse::Text(200, "exact " + r.QueryParam("name").value_or("?"));
    });
    server.RoutePrefix("/img/",
                       [](const HttpRequest& r) { return HttpResponse::Text(200, r.path); });
    // "/img/big/2.png" matches both prefixes and must get this handler's answer.
    server.RoutePrefix("/img/big/",
                       [](const HttpRequest&) { return HttpResponse::Text(200, "big"); });

    // A reply starting with "HTTP/" is compared with the start of the answer, any other with its
    // end. In the first case "%20" and "+" both become spaces, so the body "exact a b c" has 11
    // bytes.
    struct Case {
        std::string target;
        std::string reply;
    };
    for (const auto& c : std::vector<Case>{
             {"/exact?name=a%20b+c&x=1",
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n"
              "Content-Length: 11\r\nConnection: close\r\n\r\nexact a b c"},
             {"/img/1.png", "/img/1.png"},
             {"/img/big/2.png", "big"},
             {"/nothing", "HTTP/1.1 404 Not Found"},
         }) {
        SCOPED_TRACE(c.target);
        std::string reply = Exchange(server.port(), Get(c.target));
        if (c.reply.rfind("HTTP/", 0) == 0)
            EXPECT_EQ(reply.substr(0, c.reply.size()), c.reply);
        else
            EXPECT_EQ(reply.substr(reply.size() - c.reply.size()), c.reply);
    }
    // The request answered with 404 is recorded too, hence four.
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].path, "/exact");
    EXPECT_EQ(requests[0].query, "name=a%20b+c&x=1");
    EXPECT_EQ(requests[0].Header("host"), "x");
    EXPECT_EQ(server.RequestsFor("/img/1.png").size(), 1u);
}

TEST(StandinHttpServer, KeepsConnectionsAliveAndReadsBodies) {
    HttpServer server;
    ASSERT_TRUE(server.Start());
    server.Route("/echo", [](const HttpRequest& r) { return HttpResponse::Text(200, r.body); });
    // Both requests leave in one send, so the server must use Content-Length 5 to find where the
    // second one begins.
    const std::string reply = Exchange(
        server.port(),
        "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello"
        "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nConnection: close\r\n\r\nbye");
    EXPECT_NE(reply.find("Content-Length: 5\r\n\r\nhello"), std::string::npos);
    EXPECT_NE(reply.find("Connection: close\r\n\r\nbye"), std::string::npos);
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(server.Requests().size(), 2u);
}

TEST(StandinHttpServer, ServesByteRanges) {
    HttpServer server;
    ASSERT_TRUE(server.Start());
    server.ServeFile("/f", "0123456789");
    // An empty contentRange means the header must be absent. With 10 bytes, "-3" is the last three
    // (7-9), "8-100" is cut to 8-9, and "10-" starts past the end, so 416.
    struct Case {
        std::string range;
        std::string status;
        std::string contentRange;
        std::string body;
    };
    for (const auto& c : std::vector<Case>{
             {"bytes=2-5", "206", "bytes 2-5/10", "2345"},
             {"bytes=7-", "206", "bytes 7-9/10", "789"},
             {"bytes=8-100", "206", "bytes 8-9/10", "89"},
             {"bytes=-3", "206", "bytes 7-9/10", "789"},
             {"bytes=10-", "416", "bytes */10", ""},
             {"", "200", "", "0123456789"},
         }) {
        SCOPED_TRACE(c.range);
        std::string reply =
            Exchange(server.port(), Get("/f", c.range.empty() ? "" : "Range: " + c.range + "\r\n"));
        // "HTTP/1.1 " takes 9 characters; the status code follows.
        EXPECT_EQ(reply.substr(9, 3), c.status);
        EXPECT_EQ(reply.find("Content-Range: " + c.contentRange) != std::string::npos,
                  !c.contentRange.empty());
        EXPECT_EQ(reply.substr(reply.find("\r\n\r\n") + 4), c.body);
    }
}

TEST(StandinHttpServer, PlaysScriptedFaultsInOrder) {
    HttpServer server;
    ASSERT_TRUE(server.Start());
    server.ServeFile("/f", "0123456789");
    // Each request for "/f" uses up one fault, in the order scripted here.
    server.ScriptFault("/f", HttpFault::CutAfterBody(4));
    server.ScriptFault("/f", HttpFault::IgnoreRange());
    server.ScriptFault("/f", HttpFault::Dead());
    server.ScriptFault("/other", HttpFault::Dead(), -1);

    std::string cut = Exchange(server.port(), Get("/f"));
    // The header still promises all 10 bytes although only 4 follow.
    EXPECT_NE(cut.find("Content-Length: 10\r\n"), std::string::npos);
    EXPECT_EQ(cut.substr(cut.find("\r\n\r\n") + 4), "0123");
    std::string whole = Exchange(server.port(), Get("/f", "Range: bytes=4-\r\n"));
    EXPECT_EQ(whole.substr(0, 12), "HTTP/1.1 200");
    EXPECT_EQ(whole.substr(whole.find("\r\n\r\n") + 4), "0123456789");
    EXPECT_EQ(Exchange(server.port(), Get("/f")), "");
    EXPECT_EQ(Exchange(server.port(), Get("/f", "Range: bytes=4-\r\n")).substr(0, 12),
              "HTTP/1.1 206");  // the scripts are used up
    for (int i = 0; i < 2; ++i) EXPECT_EQ(Exchange(server.port(), Get("/other")), "");
    // Four for "/f" and two for "/other": faulted requests count as well.
    EXPECT_EQ(server.Requests().size(), 6u);
}

TEST(StandinHttpServer, StopEndsASilentConnection) {
    HttpServer server;
    ASSERT_TRUE(server.Start());
    server.ScriptFault("", HttpFault::Silent(), -1);
    int fd = ConnectTo(server.port());
    ASSERT_GE(fd, 0);
    const std::string request = Get("/anything");
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    // Without this wait, Stop could run before the server has read the request, and no silent
    // connection would be tested.
    ASSERT_TRUE(server.WaitForRequests(1, 5000));
    server.Stop();  // returns although the client still waits
    char c;
    // 0 is an orderly close by the server; a connection left open would time out with -1.
    EXPECT_EQ(::recv(fd, &c, 1, 0), 0);
    ::close(fd);
}

}  // namespace
