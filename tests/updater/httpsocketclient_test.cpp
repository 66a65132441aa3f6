/*
 * Exercises the socket client against a local test server, apart from the request text, which is
 * compared directly. A request runs as Connect, Get, ReceiveHead, then ReceiveBody, with the same
 * body string handed to both receiving calls. The failure cases use no server, or one that has
 * already been stopped.
 */
#include "httpsocketclient.h"

#include "standin/httpserver.h"

#include <gtest/gtest.h>

namespace {

using standin::HttpFault;
using standin::HttpResponse;
using standin::HttpServer;
using updater::HttpSocketClient;

TEST(HttpSocketClient, BuildsTheRequestText) {
    EXPECT_EQ(HttpSocketClient::BuildRequest("up.example", "/GetVersion.ashx?SoftID=1", -1, -1),
              "GET /GetVersion.ashx?SoftID=1 HTTP/1.1\r\nHost: up.example\r\nAccept: */*\r\n"
              "Pragma: no-cache\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n");
    // Both ends of a range are inclusive, so 1000-4999 asks for 4000 bytes. The host is written
    // with its port, just as it was passed in.
    EXPECT_EQ(HttpSocketClient::BuildRequest("127.0.0.1:8080", "/p.zip", 1000, 4999),
              "GET /p.zip HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nAccept: */*\r\n"
              "Pragma: no-cache\r\nCache-Control: no-cache\r\nRange: bytes=1000-4999\r\n"
              "Connection: close\r\n\r\n");
    // Half a range is no range.
    EXPECT_EQ(HttpSocketClient::BuildRequest("h", "/", 5, -1),
              HttpSocketClient::BuildRequest("h", "/", -1, -1));
}

TEST(HttpSocketClient, ReadsAHeadThatArrivesApartFromItsBody) {
    HttpServer server;
    ASSERT_TRUE(server.Start());
    server.ServeFile("/f", "0123456789");
    server.ScriptFault("/f", HttpFault::HeadApart());

    HttpSocketClient client;
    ASSERT_EQ(client.Connect(server.HostPort()), 0);
    // Offsets 2 to 5 inclusive select four bytes of the ten, "2345", which is why ReceiveBody is
    // told to expect 4.
    ASSERT_EQ(client.Get("/f", 2, 5), 0);
    std::string head, body;
    ASSERT_TRUE(client.ReceiveHead(head, body));
    EXPECT_EQ(head.rfind("HTTP/1.1 206 ", 0), 0u);
    EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n");
    ASSERT_TRUE(client.ReceiveBody(body, 4, head.size(), 1024, 1));
    EXPECT_EQ(body, "2345");
    EXPECT_EQ(server.Requests().at(0).Header("Range"), "bytes=2-5");
}

TEST(HttpSocketClient, RefusesAHeadOf1024BytesOrMore) {
    HttpServer server;
    ASSERT_TRUE(server.Start());
    // The two pads bracket the limit: 900 plus the other header lines stays below 1024, while 1100
    // exceeds it alone.
    for (size_t pad : {900u, 1100u}) {
        SCOPED_TRACE(pad);
        // The pad is captured by value because the route stays registered after this pass of the
        // loop has ended.
        server.Route("/h", [pad](const auto&) {
            HttpResponse r = HttpResponse::Text(200, "body");
            r.headers.emplace_back("X-Pad", std::string(pad, 'p'));
            return r;
        });
        HttpSocketClient client;
        ASSERT_EQ(client.Connect(server.HostPort()), 0);
        ASSERT_EQ(client.Get("/h"), 0);
        std::string head, body;
        EXPECT_EQ(client.ReceiveHead(head, body), pad < 1000);
    }
}

TEST(HttpSocketClient, FailsPlainlyWithoutAServer) {
    HttpServer gone;
    ASSERT_TRUE(gone.Start());
    const std::string address = gone.HostPort();
    // Starting and then stopping a server yields a well-formed address on which nothing listens
    // any more.
    gone.Stop();

    HttpSocketClient client;
    char buffer[16];
    EXPECT_EQ(client.Receive(buffer, sizeof buffer), -1);  // nothing open
    EXPECT_EQ(client.Connect("127.0.0.1:notaport"), -1);
    EXPECT_EQ(client.Connect(""), -1);
    // A refused connection shows up at once or at the request.
    EXPECT_TRUE(client.Connect(address) != 0 || client.Get("/") != 0);
}

}  // namespace
