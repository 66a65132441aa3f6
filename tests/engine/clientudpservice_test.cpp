// The UDP service: its port, the address it announces, and where received datagrams go.

#include "engine/src/clientudpservice.h"
#include "engine/src/basepackage.h"
#include "engine/src/clientrequestactionprocessor.h"
#include "engine/src/enginetuning.h"
#include "engine/src/peerrequestaction.h"
#include "engine/src/udpeventsocket.h"

#include "standin/engineservers.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace kestrel;
using standin::EngineRecord;
using standin::EngineServers;

namespace {

// A UDP socket bound to every local address on `port` (0: any); -1 when the port is taken.
int HoldPort(uint16_t port, uint16_t* bound = nullptr) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Zero-initialising leaves the address part at INADDR_ANY, which is what makes the port taken
    // on the wildcard address.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    socklen_t size = sizeof(address);
    // getsockname overwrites `address` with what was really bound, so after a request for port 0
    // it holds the number the kernel picked.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(fd);
        return -1;
    }
    if (bound) *bound = ntohs(address.sin_port);
    return fd;
}

// Records the commands of the requests it is given.
class Recorder : public CClientRequestReciver {
public:
    // The package is owned here and destroyed on return; its command byte is what remains for the
    // test to compare.
    void Receive(std::unique_ptr<CBasePackage> package) override {
        std::lock_guard<std::mutex> lock(mutex);
        commands.push_back(package->GetCommand());
        changed.notify_all();
    }
    // The predicate is tested before sleeping, so commands that arrived before this call count
    // too. Gives false if fewer than `n` have come after five seconds.
    bool WaitFor(size_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5),
                                [&] { return commands.size() >= n; });
    }
    // Guards `commands`, which is filled by the caller of Receive while the test waits in WaitFor.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<uint8_t> commands;
};

TEST(KestrelClientUdpService, TakesTheNextPortWhenItsPortIsHeld) {
    // A port whose successor is free too.
    int held = -1;
    uint16_t port = 0;
    for (int attempt = 0; attempt < 50 && held < 0; ++attempt) {
        held = HoldPort(0, &port);
        int next = HoldPort(static_cast<uint16_t>(port + 1));
        // Port 65535 has no successor: adding 1 wraps to 0 in the cast, and binding 0 succeeds on
        // some unrelated port, so the second bind alone would not reject it.
        if (next < 0 || port == 0xFFFF) {
            ::close(held);
            held = -1;
        } else {
            ::close(next);
        }
    }
    ASSERT_GE(held, 0);
    EngineTuning::SetServicePort(port);
    CClientUdpService service;
    ASSERT_TRUE(service.Create());
    ASSERT_TRUE(service.Start());
    // `held` is still open here, which forces the step: with 40000 held, the service has to report
    // 40001.
    EXPECT_EQ(service.GetLocalPort(), port + 1);
    EXPECT_FALSE(service.GetLocalIp().empty());
    service.Close();
    EXPECT_EQ(service.GetLocalPort(), 0);
    ::close(held);
    EngineTuning::Reset();
}

TEST(KestrelClientUdpService, RoutesRequestsToTheReceiverAndNothingElse) {
    // Port 0 lets the system choose, so the real number is read from the service after Start and
    // used as the target of the pushes.
    EngineTuning::SetServicePort(0);
    EngineServers servers;
    ASSERT_TRUE(servers.Start());
    CClientUdpService service;
    Recorder recorder;
    ASSERT_TRUE(service.Create());
    service.SetReceiver(&recorder);
    ASSERT_TRUE(service.Start());
    const uint16_t port = service.GetLocalPort();
    // Replies nobody waits for (36 and 40 are even but arrive unasked) are dropped quietly;
    // requests reach the receiver in order.
    for (uint8_t code : {36, 40, 21, 96, 48, 52})
        servers.Push(EngineServers::kLogin, "127.0.0.1", port, EngineRecord(code).U64(0).U64(0));
    // Three of the six codes are requests. The replies are pushed first, so one passed on by
    // mistake would stand ahead of 96 and spoil the comparison below.
    ASSERT_TRUE(recorder.WaitFor(3));
    // Closing comes before the comparison because `commands` is then read without its lock, and
    // before `recorder`, declared after the service, is destroyed.
    service.Close();
    EXPECT_EQ(recorder.commands, (std::vector<uint8_t>{96, 48, 52}));
    EngineTuning::Reset();
}

TEST(KestrelClientUdpService, SendsNothingBeforeItStarts) {
    CClientUdpService service;
    ASSERT_TRUE(service.Create());
    // The package gets content and a destination so that the missing Start is what the -1 below
    // shows. Its length is passed explicitly because the bytes contain zeros.
    CBasePackage package;
    package.Append("\0\0\0\0\0\1\0\0\0\0\0\x14\0", 13);
    package.SetAddress(CCommunicationAddr("127.0.0.1", 9));
    EXPECT_EQ(service.Send(&package), -1);
    EXPECT_EQ(service.Send(nullptr), -1);
}

TEST(KestrelClientUdpService, AnnouncesTheAddressOtherComputersCanReach) {
    struct Case {
        const char* name;
        std::vector<LocalInterface> interfaces;
        std::vector<std::string> hostAddresses;
        std::string expected;
    };
    // The three flags are, in order, dial-up, up and loopback, as the cases below use them.
    const LocalInterface lo{"127.0.0.1", false, true, true};
    const LocalInterface lan{"192.168.1.5", false, true, false};
    const LocalInterface ppp{"10.64.1.2", true, true, false};
    const LocalInterface pppDown{"10.64.1.3", true, false, false};
    const Case cases[] = {
        {"an active dial-up link wins over the host name",
         {lo, lan, ppp},
         {"192.168.1.5"},
         "10.64.1.2"},
        {"a dial-up link that is down does not count",
         {lo, lan, pppDown},
         {"192.168.1.5"},
         "192.168.1.5"},
        {"the host name's first reachable address",
         {lo, lan},
         {"127.0.1.1", "192.168.7.7"},
         "192.168.7.7"},
        {"a host name on loopback gives way to an interface",
         {lo, lan},
         {"127.0.1.1"},
         "192.168.1.5"},
        {"a host name that does not resolve", {lo, lan}, {}, "192.168.1.5"},
        {"only loopback", {lo}, {"127.0.1.1"}, "127.0.1.1"},
        {"nothing at all", {}, {}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CClientUdpService::ChooseLocalAddress(c.interfaces, c.hostAddresses), c.expected)
            << c.name;
}

// A processor that records being asked and takes the package when told to.
class Part : public CClientRequestActionProcessor {
public:
    Part(std::vector<char>& log, char name, bool takes) : log_(log), name_(name), takes_(takes) {}
    // Logs before answering, so a part that refuses the package shows up as well.
    bool HandlePackage(CBasePackage*) override {
        log_.push_back(name_);
        return takes_;
    }

private:
    // Shared by the three parts of a case, so the order of its letters is the order in which they
    // were asked.
    std::vector<char>& log_;
    char name_;
    bool takes_;
};

TEST(KestrelPeerRequestAction, OffersEachRequestInOrderUntilOnePartTakesIt) {
    struct Case {
        bool controller, download, upload;
        std::string asked;
    };
    // In the second case the controller refuses and the download part accepts, so upload is not
    // asked and the log reads "cd". When all refuse, the log is still "cdu": each is asked once.
    const Case cases[] = {
        {true, true, true, "c"},
        {false, true, true, "cd"},
        {false, false, true, "cdu"},
        {false, false, false, "cdu"},
    };
    for (const auto& c : cases) {
        std::vector<char> log;
        Part controller(log, 'c', c.controller), download(log, 'd', c.download),
            upload(log, 'u', c.upload);
        CPeerRequestAction router;
        router.SetController(&controller);
        router.SetDownload(&download);
        router.SetUpload(&upload);
        // The router asks its parts within this call, so the log can be compared straight after it
        // without waiting.
        router.Receive(std::make_unique<CBasePackage>());
        EXPECT_EQ(std::string(log.begin(), log.end()), c.asked);
    }
    CPeerRequestAction empty;  // no parts: the request is dropped
    // No expectation follows: the check is that the call returns with none of the three parts set.
    empty.Receive(std::make_unique<CBasePackage>());
}

TEST(KestrelUdpEventSocket, OpensOnlyAfterStartupAndReportsEachDatagram) {
    CUdpEventSocket socket;
    EXPECT_FALSE(socket.Open("127.0.0.1", 0));  // no network start
    ASSERT_TRUE(socket.Startup());
    struct Seen {
        std::mutex mutex;
        std::condition_variable changed;
        int reads = 0;
    } seen;
    // User data and callback are set before Open, so they are in place for the first datagram.
    socket.SetUserData(&seen);
    // The lambda captures nothing and reaches the counter through `data`, the pointer given to
    // SetUserData.
    socket.SetCallback([](CEventSocket* s, int code, void* data) {
        auto* seen = static_cast<Seen*>(data);
        if (code != CEventSocket::kCodeRead) return;
        char buffer[64];
        // Takes the datagram off the socket. The test counts read events, so content and sender
        // are not kept.
        s->ReceiveFrom(buffer, sizeof(buffer), nullptr, nullptr);
        std::lock_guard<std::mutex> lock(seen->mutex);
        ++seen->reads;
        seen->changed.notify_all();
    });
    ASSERT_TRUE(socket.Open("127.0.0.1", 0));
    EXPECT_EQ(socket.GetState(), CEventSocket::kBound);
    EXPECT_EQ(socket.GetHost(), "127.0.0.1");
    EXPECT_FALSE(socket.Bind("", 0));  // only a created socket binds
    // The socket sends to itself: LocalPort gives the number the system chose for port 0.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(socket.SendTo("ping", 4, "127.0.0.1", socket.LocalPort()), 4);
    {
        std::unique_lock<std::mutex> lock(seen.mutex);
        // The count must equal 3, so one event standing for two datagrams would leave it at 2 and
        // time out.
        EXPECT_TRUE(
            seen.changed.wait_for(lock, std::chrono::seconds(5), [&] { return seen.reads == 3; }));
    }
    // `seen` is declared after the socket and destroyed before it, so the socket is closed while
    // the callback's data still exists.
    socket.Close();
    EXPECT_EQ(socket.GetState(), CEventSocket::kClosed);
    socket.StopEventThread();  // a second stop does nothing
    EXPECT_EQ(socket.SendTo("ping", 4, "127.0.0.1", 9), -1);
}

}  // namespace
