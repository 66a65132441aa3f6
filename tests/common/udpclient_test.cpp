// The datagram client against the service stand-in on loopback, which reads the datagrams from
// their raw bytes and answers with whatever datagrams a test asks for.

#include "common/udpclient.h"
#include "common/checksum.h"

#include "standin/datagramservice.h"
#include "standin/servicedatagram.h"

#include "eventually.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using standin::DatagramService;
using standin::EncodeServiceDatagram;
using standin::EncodeServiceMessage;
using standin::ReplyWithMessage;
using standin::ServiceReply;
using standin::ServiceRequest;
using standin::WithBadCrc;

namespace {

std::string Pattern(size_t size, unsigned seed = 1) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 131 + seed * 7 + i / 251) % 256);
    return s;
}

class UdpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service_.Start());
        ASSERT_TRUE(client_.Connect("127.0.0.1", service_.port()));
    }

    // The stand-in answers every request with these datagrams.
    void AnswerWith(std::vector<std::string> datagrams) {
        service_.SetHandler([datagrams](const ServiceRequest&) {
            ServiceReply reply;
            reply.datagrams = datagrams;
            return reply;
        });
    }

    DatagramService service_;
    CUdpClient client_;
};

TEST_F(UdpClientTest, MessagesGoOutAsWholeDatagrams) {
    struct Case {
        size_t length;
        unsigned datagrams;
    };
    const Case cases[] = {{1, 1}, {1284, 1}, {1285, 2}, {2568, 2}, {2569, 3}};
    size_t requests = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string message = Pattern(c.length);
        const size_t before = service_.ReceivedDatagrams().size();
        const uint64_t id = client_.GetMessageId();
        ASSERT_TRUE(client_.Send(message.data(), message.size()));
        ASSERT_TRUE(service_.WaitForRequests(++requests, 5000));

        const auto raw = service_.ReceivedDatagrams();
        ASSERT_EQ(raw.size() - before, c.datagrams);
        std::string joined;
        for (unsigned i = 0; i < c.datagrams; ++i) {
            const std::string& d = raw[before + i];
            ASSERT_EQ(d.size(), 1300u);
            EXPECT_EQ(d[0], 1);
            EXPECT_EQ(d[1], 1);
            auto fragment = standin::DecodeServiceDatagram(d);
            ASSERT_TRUE(fragment);
            EXPECT_EQ(fragment->id, id);
            EXPECT_EQ(fragment->count, c.datagrams);
            EXPECT_EQ(fragment->index, i);
            joined += fragment->piece;
        }
        // The last piece is zero-filled to its full size.
        EXPECT_EQ(joined, message + std::string(c.datagrams * 1284 - c.length, '\0'));
    }
}

TEST_F(UdpClientTest, MessageIdsCountUpFromOne) {
    CUdpClient fresh;
    ASSERT_TRUE(fresh.Connect("127.0.0.1", service_.port()));
    EXPECT_EQ(fresh.GetMessageId(), 1u);
    ASSERT_TRUE(fresh.Send("a", 1));
    ASSERT_TRUE(fresh.Send("b", 1));
    ASSERT_TRUE(fresh.Send("c", 1, 77));  // an id of its own leaves the counter alone
    ASSERT_TRUE(service_.WaitForRequests(3, 5000));
    const auto requests = service_.Requests();
    EXPECT_EQ(requests[0].id, 1u);
    EXPECT_EQ(requests[1].id, 2u);
    EXPECT_EQ(requests[2].id, 77u);
    EXPECT_EQ(fresh.GetMessageId(), 3u);
    EXPECT_EQ(fresh.NextMessageId(), 3u);
    EXPECT_EQ(fresh.GetMessageId(), 4u);
}

TEST_F(UdpClientTest, SendRefusesWhatCannotBeFramed) {
    const std::string largest(255 * 1284, 'x');
    const std::string tooLarge(255 * 1284 + 1, 'x');
    EXPECT_FALSE(client_.Send("", 0));
    EXPECT_FALSE(client_.Send(nullptr, 5));
    EXPECT_FALSE(client_.Send(tooLarge.data(), tooLarge.size()));
    EXPECT_TRUE(client_.Send(largest.data(), largest.size()));
    ASSERT_TRUE(service_.WaitForRequests(1, 5000));
    EXPECT_EQ(service_.ReceivedDatagrams().size(), 255u);  // nothing of the refused ones
    EXPECT_EQ(service_.Requests()[0].message, largest);

    CUdpClient unconnected;
    EXPECT_FALSE(unconnected.Send("a", 1));
}

TEST_F(UdpClientTest, ReplyComesBackWithItsRequestId) {
    service_.SetHandler([](const ServiceRequest& request) {
        return ReplyWithMessage("reply to " + request.message.substr(0, 3), request.id);
    });
    const uint64_t id = client_.GetMessageId();
    ASSERT_TRUE(client_.Send("abc", 3));
    const char* data = nullptr;
    uint64_t replyId = 0;
    ASSERT_TRUE(client_.Receive(&data, &replyId, 5000));
    EXPECT_EQ(replyId, id);
    EXPECT_STREQ(data, "reply to abc");
}

TEST_F(UdpClientTest, LargeReplyIsCutToTheBuffer) {
    const std::string reply = Pattern(40 * 1024, 3);
    AnswerWith(EncodeServiceMessage(reply, 9));

    // Into the client's own buffer: its 32,768 bytes hold the head of the reply.
    ASSERT_TRUE(client_.Send("x", 1));
    const char* data = nullptr;
    uint64_t id = 0;
    ASSERT_TRUE(client_.Receive(&data, &id, 5000));
    EXPECT_EQ(id, 9u);
    EXPECT_EQ(std::string(data, 32768), reply.substr(0, 32768));

    // Into a caller's buffer of 1,000 bytes: nothing is written past it.
    std::string buffer(1000 + 64, '#');
    ASSERT_TRUE(client_.Send("x", 1));
    ASSERT_TRUE(client_.ReceiveInto(buffer.data(), 1000, &id, 5000));
    EXPECT_EQ(buffer.substr(0, 1000), reply.substr(0, 1000));
    EXPECT_EQ(buffer.substr(1000), std::string(64, '#'));
}

TEST_F(UdpClientTest, BadCrcFailsTheReceiveAtOnce) {
    const auto good = EncodeServiceMessage("fine", 5);
    // The good copy right behind the bad one would complete the message if the bad one were
    // skipped; the receive must fail on the bad one instead, leaving the good one for later.
    AnswerWith({WithBadCrc(good[0]), good[0]});
    ASSERT_TRUE(client_.Send("x", 1));
    uint64_t id = 0;
    char buffer[64] = {};
    EXPECT_FALSE(client_.ReceiveInto(buffer, sizeof(buffer), &id, 10'000));
    EXPECT_TRUE(client_.ReceiveInto(buffer, sizeof(buffer), &id, 10'000));
    EXPECT_STREQ(buffer, "fine");
    EXPECT_TRUE(client_.IsConnected());
}

TEST_F(UdpClientTest, OnlyTheNextFragmentOfTheSameMessageIsTaken) {
    const std::string a = Pattern(2000, 1);
    const std::string b = Pattern(2000, 2);
    const auto fa = EncodeServiceMessage(a, 100);
    const auto fb = EncodeServiceMessage(b, 200);
    // A datagram of the 16 header bytes alone, with a valid CRC: index 0 of a 1-fragment message
    // whose piece is missing.
    std::string headerOnly(16, '\0');
    headerOnly[0] = headerOnly[1] = 1;
    headerOnly[6] = 100;  // id
    headerOnly[14] = 1;   // count
    const uint32_t crc = Crc32Update(headerOnly.data() + 6, 10);
    for (int i = 0; i < 4; ++i) headerOnly[2 + i] = static_cast<char>(crc >> (8 * i));
    XorWithTable(crc, headerOnly.data() + 6, 10);

    struct Case {
        const char* name;
        std::vector<std::string> datagrams;
        bool ok;
        uint64_t id;
        std::string message;
    };
    const Case cases[] = {
        {"in order", {fa[0], fa[1]}, true, 100, a},
        {"swapped", {fa[1], fa[0]}, false, 0, ""},
        {"swapped, then the second again", {fa[1], fa[0], fa[1]}, true, 100, a},
        {"repeated first fragment restarts", {fa[0], fa[0], fa[1]}, true, 100, a},
        {"a new first fragment gives up the old message",
         {fa[0], fb[0], fa[1], fb[1]},
         true,
         200,
         b},
        // Same id, forged count and index: once it would have been copied 200 pieces on, far
        // past the end of the buffer.
        {"forged index 200",
         {fa[0], EncodeServiceDatagram(100, 201, 200, Pattern(1284, 9)), fa[1]},
         true,
         100,
         a},
        {"same id, other count",
         {fa[0], EncodeServiceDatagram(100, 3, 1, "zz"), fa[1]},
         true,
         100,
         a},
        {"count 0", {EncodeServiceDatagram(100, 0, 0, "zz"), fa[0], fa[1]}, true, 100, a},
        {"header without a piece", {headerOnly, fa[0], fa[1]}, true, 100, a},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnswerWith(c.datagrams);
        ASSERT_TRUE(client_.Send("x", 1));
        std::vector<char> buffer(32768, '\0');
        uint64_t id = 0;
        EXPECT_EQ(client_.ReceiveInto(buffer.data(), buffer.size(), &id, c.ok ? 5000 : 300), c.ok);
        if (c.ok) {
            EXPECT_EQ(id, c.id);
            EXPECT_EQ(std::string(buffer.data(), c.message.size()), c.message);
        }
    }
}

TEST_F(UdpClientTest, NoReplyFailsAfterTheTimeOut) {
    ASSERT_TRUE(client_.Send("x", 1));  // the stand-in has no handler: it never answers
    const auto start = std::chrono::steady_clock::now();
    const char* data = nullptr;
    uint64_t id = 0;
    EXPECT_FALSE(client_.Receive(&data, &id, 500));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(450));
    EXPECT_LT(waited, std::chrono::seconds(5));  // bounded, not a speed target
    EXPECT_TRUE(client_.IsConnected());
}

TEST(UdpClient, RefusedSendDropsTheSocketAndReconnectingRecovers) {
    DatagramService service;
    ASSERT_TRUE(service.Start());
    const uint16_t port = service.port();
    service.Stop();  // nobody listens on the port now

    CUdpClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", port));
    ASSERT_TRUE(client.Send("x", 1));  // goes out; the port answers "unreachable"
    uint64_t id = 0;
    char buffer[16];
    EXPECT_FALSE(client.ReceiveInto(buffer, sizeof(buffer), &id, 5000));
    EXPECT_FALSE(client.IsConnected());
    EXPECT_FALSE(client.Send("x", 1));

    ASSERT_TRUE(service.Start(port));
    service.SetHandler([](const ServiceRequest& r) { return ReplyWithMessage("back", r.id); });
    ASSERT_TRUE(client.Reconnect());
    ASSERT_TRUE(client.Send("x", 1));
    ASSERT_TRUE(client.ReceiveInto(buffer, sizeof(buffer), &id, 5000));
    EXPECT_STREQ(buffer, "back");
}

TEST(UdpClient, UnknownHostLeavesTheClientUnconnected) {
    CUdpClient client;
    EXPECT_FALSE(client.Connect("no-such-host.invalid", 16300));
    EXPECT_FALSE(client.IsConnected());
    EXPECT_FALSE(client.Reconnect());
    char buffer[4];
    EXPECT_FALSE(client.ReceiveInto(buffer, sizeof(buffer), nullptr, 100));
}

// ---------------------------------------------------------------------------------------------

// Records the replies it is given.
class Recorder : public common::CUdpReplyHandler {
public:
    void OnReply(const char* message) override {
        std::lock_guard<std::mutex> lock(mutex_);
        replies_.emplace_back(message);
        changed_.notify_all();
    }
    bool WaitFor(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5),
                                 [&] { return replies_.size() >= count; });
    }
    std::vector<std::string> replies() {
        std::lock_guard<std::mutex> lock(mutex_);
        return replies_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> replies_;
};

TEST(UdpClientThread, RepliesReachTheirRequestsAndOlderOnesAreDropped) {
    DatagramService service;
    ASSERT_TRUE(service.Start());
    // Only requests whose text starts with "answer" get a reply, echoing the text.
    service.SetHandler([](const ServiceRequest& r) {
        if (r.message.compare(0, 6, "answer") != 0) return ServiceReply{};
        return ReplyWithMessage(r.message.c_str(), r.id);
    });

    Recorder all, first, second, third;
    CUdpClientThread client;
    ASSERT_TRUE(client.Connect("127.0.0.1", service.port()));
    client.SetHandler(&all);
    ASSERT_TRUE(client.Start());

    ASSERT_TRUE(client.SendRequest("silent", 7, &first));
    ASSERT_TRUE(client.SendRequest("answer 2", 9, &second));
    ASSERT_TRUE(second.WaitFor(1));
    ASSERT_TRUE(client.SendRequest("answer 3", 9, &third));
    ASSERT_TRUE(third.WaitFor(1));
    client.Stop();

    EXPECT_EQ(second.replies(), std::vector<std::string>{"answer 2"});
    EXPECT_EQ(third.replies(), std::vector<std::string>{"answer 3"});
    EXPECT_TRUE(first.replies().empty());  // dropped when the later reply came
    EXPECT_EQ(all.replies(), (std::vector<std::string>{"answer 2", "answer 3"}));
    EXPECT_FALSE(client.IsConnected());
}

TEST(UdpClientThread, WorkerReconnectsAfterARefusedSend) {
    DatagramService service;
    ASSERT_TRUE(service.Start());
    const uint16_t port = service.port();
    service.Stop();

    Recorder recorder;
    CUdpClientThread client;
    ASSERT_TRUE(client.Connect("127.0.0.1", port));
    ASSERT_TRUE(client.Start());
    ASSERT_TRUE(client.SendRequest("lost", 4, &recorder));  // refused: the worker drops the socket

    ASSERT_TRUE(service.Start(port));
    service.SetHandler([](const ServiceRequest& r) { return ReplyWithMessage("here", r.id); });
    // The worker connects a new socket by itself; requests then go through again.
    bool answered = false;
    for (int attempt = 0; attempt < 100 && !answered; ++attempt) {
        if (client.SendRequest("again", 5, &recorder)) {
            answered = recorder.WaitFor(1);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));  // not connected yet
        }
    }
    EXPECT_TRUE(answered);
    client.Stop();
}

// Holds the worker inside its reply handler until the test lets it go (or a minute passes, so a
// failing test cannot hang).
class StuckHandler : public common::CUdpReplyHandler {
public:
    void OnReply(const char*) override {
        std::unique_lock<std::mutex> lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::minutes(1), [&] { return released_; });
    }
    bool WaitEntered() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return entered_; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool released_ = false;
};

TEST(UdpClientThread, StopAndConnectGiveUpOnAWorkerThatDoesNotEnd) {
    DatagramService service;
    ASSERT_TRUE(service.Start());
    service.SetHandler([](const ServiceRequest& r) { return ReplyWithMessage("reply", r.id); });
    StuckHandler stuck;
    Recorder recorder, after;
    {
        CUdpClientThread client;
        ASSERT_TRUE(client.Connect("127.0.0.1", service.port()));
        client.SetHandler(&stuck);
        ASSERT_TRUE(client.Start());
        ASSERT_TRUE(client.SendRequest("x", 1, &recorder));
        ASSERT_TRUE(stuck.WaitEntered());

        // Far beyond the bound: a Stop that waited for the worker without one would still wait.
        auto stop = std::async(std::launch::async, [&] { client.Stop(); });
        const bool stopReturned =
            stop.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        EXPECT_TRUE(stopReturned) << "Stop waited for a hung worker without a limit";
        if (stopReturned) {
            EXPECT_FALSE(client.IsConnected());
            auto connect = std::async(std::launch::async,
                                      [&] { return client.Connect("127.0.0.1", service.port()); });
            const bool connectReturned =
                connect.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
            EXPECT_TRUE(connectReturned) << "Connect waited for a hung worker without a limit";
            stuck.Release();
            if (connectReturned) {
                EXPECT_FALSE(connect.get()) << "no new socket while the old worker may still read";
            }
        }
        stuck.Release();  // lets a Stop or Connect that is still waiting return

        // Once the worker has ended the client works again.
        client.SetHandler(nullptr);
        ASSERT_TRUE(client.Connect("127.0.0.1", service.port()));
        ASSERT_TRUE(client.Start());
        ASSERT_TRUE(client.SendRequest("again", 6, &after));
        EXPECT_TRUE(after.WaitFor(1));
    }  // the destructor stops the worker
    EXPECT_EQ(after.replies(), std::vector<std::string>{"reply"});
}

// The threads of this process now.
size_t ThreadCount() {
    size_t count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (dirent* entry = ::readdir(tasks))
            if (entry->d_name[0] != '.') ++count;
        ::closedir(tasks);
    }
    return count;
}

TEST(UdpClientThread, TheDestructorKeepsStopsBoundAndAHungWorkerEndsWithoutItsOwner) {
    DatagramService service;
    ASSERT_TRUE(service.Start());
    service.SetHandler([](const ServiceRequest& r) { return ReplyWithMessage("reply", r.id); });
    StuckHandler stuck;
    auto pending = std::make_unique<Recorder>();
    const size_t threadsBefore = ThreadCount();
    auto client = std::make_unique<CUdpClientThread>();
    ASSERT_TRUE(client->Connect("127.0.0.1", service.port()));
    client->SetHandler(&stuck);
    ASSERT_TRUE(client->Start());
    ASSERT_TRUE(client->SendRequest("x", 1, pending.get()));
    ASSERT_TRUE(stuck.WaitEntered());

    // The worker hangs in the handler: the destructor returns after its bound, not with it.
    auto destroyed = std::async(std::launch::async, [&] { client.reset(); });
    const bool returned = destroyed.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the destructor waited for a hung worker without a limit";
    // The owner of the pending request is gone too; the worker, let go, calls nothing more and
    // touches nothing of the destroyed client (the sanitizers watch that).
    if (returned) pending.reset();
    EXPECT_GT(ThreadCount(), threadsBefore) << "the hung worker is still there";
    stuck.Release();
    if (!returned) destroyed.wait();
    // Let go, the worker leaves the handler and ends by itself.
    EXPECT_TRUE(testsupport::Eventually([&] { return ThreadCount() == threadsBefore; }))
        << "the worker did not end after the handler returned";
}

TEST(UdpClientThread, SendRequestWithoutASocketRecordsNothing) {
    Recorder recorder;
    CUdpClientThread client;
    EXPECT_FALSE(client.SendRequest("x", 1, &recorder));
    EXPECT_FALSE(client.SendRequest("", 0, &recorder));
    client.Stop();  // stopping a client that never started is harmless
    EXPECT_TRUE(recorder.replies().empty());
}

}  // namespace
