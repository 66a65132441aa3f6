// The stream side of the event sockets, as the HTTP and FTP clients use it: states, blocking
// calls with time-outs, and a shutdown that frees a thread waiting in a receive.

#include "eventsocket.h"

#include "eventually.h"
#include "loopbackserver.h"

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <atomic>
#include <string>
#include <thread>

using namespace kestrel;

namespace {

TEST(KestrelEventSocket, RefusesCallsOutOfStateAndChangesNothing) {
    CEventSocket socket;
    EXPECT_EQ(socket.GetState(), CEventSocket::kClosed);
    EXPECT_FALSE(socket.Connect("127.0.0.1", 9));  // state 8
    EXPECT_EQ(socket.GetState(), CEventSocket::kClosed);

    ASSERT_TRUE(socket.Create(IPPROTO_TCP));
    EXPECT_EQ(socket.GetState(), CEventSocket::kCreated);
    EXPECT_FALSE(socket.Listen(1));  // state 2
    EXPECT_EQ(socket.GetState(), CEventSocket::kCreated);
    ASSERT_TRUE(socket.Bind("127.0.0.1", 0));
    EXPECT_FALSE(socket.Bind("127.0.0.1", 0));  // state 3
    EXPECT_EQ(socket.GetState(), CEventSocket::kBound);
    EXPECT_TRUE(socket.Listen(1));
    EXPECT_EQ(socket.GetState(), CEventSocket::kListening);
    socket.Close();
    EXPECT_EQ(socket.GetState(), CEventSocket::kClosed);
}

TEST(KestrelEventSocket, ConnectsSendsAndReceivesBlocking) {
    testsupport::LoopbackServer server([](int fd) {
        std::string line = testsupport::ReadUntil(fd, "\n");
        testsupport::SendAll(fd, "echo:" + line);
    });
    ASSERT_TRUE(server.ok());
    CEventSocket socket;
    ASSERT_TRUE(socket.Create(IPPROTO_TCP));
    ASSERT_TRUE(socket.Connect("127.0.0.1", server.port()));
    EXPECT_EQ(socket.GetState(), CEventSocket::kConnected);
    EXPECT_EQ(socket.PeerHost(), "127.0.0.1");
    ASSERT_TRUE(socket.SendAll("hi\n", 3));
    std::string got;
    char buffer[64];
    for (int n; (n = socket.Receive(buffer, sizeof(buffer))) > 0;) got.append(buffer, n);
    EXPECT_EQ(got, "echo:hi\n");
}

TEST(KestrelEventSocket, AFailedConnectLeavesStateSeven) {
    CEventSocket probe;
    ASSERT_TRUE(probe.Create(IPPROTO_TCP));
    ASSERT_TRUE(probe.Bind("127.0.0.1", 0));
    const uint16_t port = probe.LocalPort();  // bound, never listening: connections are refused
    CEventSocket socket;
    ASSERT_TRUE(socket.Create(IPPROTO_TCP));
    EXPECT_FALSE(socket.Connect("127.0.0.1", port));
    EXPECT_EQ(socket.GetState(), CEventSocket::kConnectFailed);
    EXPECT_FALSE(socket.Connect("not-an-address", port));
}

TEST(KestrelEventSocket, AReceiveTimesOutAndAShutdownEndsAWaitingReceive) {
    testsupport::LoopbackServer silent([](int fd) { testsupport::WaitForClose(fd); });
    ASSERT_TRUE(silent.ok());
    CEventSocket socket;
    ASSERT_TRUE(socket.Create(IPPROTO_TCP));
    ASSERT_TRUE(socket.SetReceiveTimeout(50));
    ASSERT_TRUE(socket.Connect("127.0.0.1", silent.port()));
    char buffer[16];
    EXPECT_EQ(socket.Receive(buffer, sizeof(buffer)), -1);
    EXPECT_TRUE(base_sock::IsTimeout(base_sock::LastError()));

    // Without a time-out the receive would wait for ever; the shutdown ends it.
    ASSERT_TRUE(socket.SetReceiveTimeout(0));
    std::atomic<int> result{1};
    std::thread reader([&] { result = socket.Receive(buffer, sizeof(buffer)); });
    EXPECT_TRUE(testsupport::Eventually([&] { return silent.connections() >= 1; }));
    // Whether the reader waits already or is about to: a shut-down socket ends its receive.
    socket.Shutdown();
    reader.join();
    EXPECT_EQ(result.load(), 0);
    socket.Close();
}

}  // namespace
