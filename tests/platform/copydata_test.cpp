/*
 * Runs CopyDataServer and CopyDataClient against each other over a Unix packet socket found by
 * window id. The fixture points XDG_RUNTIME_DIR at a temporary folder, so the sockets land there.
 * Requests go out either through the client or as hand-made packets through SendRaw, and the usual
 * handler answers a hash of what it received, so a damaged or swapped request shows up in the
 * result. A server given a dispatcher passes its calls to another thread, which OwnerThread or a
 * list of parked calls stands in for. The other cases cover refusal, time-outs, stopping and
 * leaks.
 */
#include "platform/copydata.h"

#include "childprocess.h"
#include "eventually.h"
#include "platform/messagethread.h"
#include "tempdir.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace platform;
using platformtest::HeldChild;
using platformtest::RunInChild;

namespace {

// The byte is read as unsigned char so that values above 0x7F are not sign-extended into the upper
// bits of the hash. An empty string gives the starting value.
uint64_t Fnv1a(const std::string& data) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : data) h = (h ^ c) * 1099511628211ull;
    return h;
}

// Pseudo-random bytes that depend only on the seed, so a failing case can be repeated. The added 1
// makes seed 0 start from state 1; from state 0 the xor-shift steps would yield nothing but zeros.
std::string Payload(size_t size, uint32_t seed) {
    std::string s(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (auto& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return s;
}

// Names with a leading dot are skipped, and a folder that cannot be opened counts as 0. On
// /proc/self/fd the descriptor held by opendir is itself counted, once in every call, so two
// counts can still be compared.
size_t CountEntries(const char* folder) {
    size_t n = 0;
    if (DIR* d = ::opendir(folder)) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++n;
        ::closedir(d);
    }
    return n;
}

// One raw request packet; sent by hand where a test needs a packet Send would never build.
std::string Packet(uint32_t kind, uint32_t code, uint32_t wParam, uint32_t length,
                   const std::string& payload) {
    // The header is four 32-bit fields, lowest byte first: kind at 0, code at 4, wParam at 8,
    // length at 12. A length of 5 becomes 05 00 00 00. The length is not derived from the payload,
    // so the two can be made to disagree.
    std::string p(16, '\0');
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<char>(kind >> (8 * i));
        p[4 + i] = static_cast<char>(code >> (8 * i));
        p[8 + i] = static_cast<char>(wParam >> (8 * i));
        p[12 + i] = static_cast<char>(length >> (8 * i));
    }
    return p + payload;
}

// Sends a raw packet and reads what comes back: the answer's size, 0 when the server closed the
// connection without one, -1 when it could not connect.
ssize_t SendRaw(const std::string& socketPath, const std::string& packet) {
    // SOCK_SEQPACKET keeps message borders, so one send is one request and one recv reads one
    // whole answer.
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    // A packet goes out whole or not at all, so ask for a 1 MiB send buffer before the largest
    // payloads are tried.
    int buffer = 1 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    ::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL);
    char answer[64];
    ssize_t n = ::recv(fd, answer, sizeof answer, 0);
    ::close(fd);
    // A failed recv, such as a reset connection, also counts as closed without an answer. That
    // leaves -1 for a failed connect alone.
    return n < 0 ? 0 : n;
}

class CopyDataTest : public ::testing::Test {
protected:
    // Must run before a server or client is used, since the socket's folder comes from this
    // variable.
    void SetUp() override { ::setenv("XDG_RUNTIME_DIR", tmp_.path().c_str(), 1); }
    std::string SocketPath(uint32_t id) const {
        return tmp_.path() + "/tovi/wnd." + std::to_string(id);
    }
    // A server whose handler counts its calls and answers the FNV hash of the payload.
    bool StartCounting(CopyDataServer& server, uint32_t windowId = 0) {
        // The empty dispatcher makes the handler run on the server's own thread. With windowId 0
        // the server takes the process id as its id.
        return server.Start(
            [this](const CopyDataRequest& r) {
                ++calls_;
                return static_cast<int64_t>(Fnv1a(r.payload) ^ r.code);
            },
            {}, windowId);
    }
    testsupport::TempDir tmp_;
    // Atomic because the server's thread counts while the test's thread reads.
    std::atomic<int> calls_{0};
};

// The owner's thread of the tests that use one: a message thread that runs the calls posted to
// it, as the GUI thread will.
struct OwnerThread {
    OwnerThread() {
        // Frees a call that was posted but is dropped unrun. It is set before Start so that it is
        // in place before the first message.
        thread.SetDropHandler([](const ThreadMessage& m) {
            delete reinterpret_cast<std::function<void()>*>(m.lParam);
        });
        thread.Start([](const ThreadMessage& m) {
            auto* call = reinterpret_cast<std::function<void()>*>(m.lParam);
            (*call)();
            delete call;
        });
    }
    CopyDataServer::Dispatcher Dispatcher() {
        return [this](std::function<void()> call) {
            // A message carries only integers, so the call is moved to the heap and its address
            // travels in lParam. Once Post succeeds the message thread owns it and deletes it
            // after running or dropping it; if Post fails it is deleted here, and false tells the
            // server that the call will not run.
            auto* boxed = new std::function<void()>(std::move(call));
            if (thread.Post(kUserMessage, 0, reinterpret_cast<intptr_t>(boxed))) return true;
            delete boxed;
            return false;
        };
    }
    MessageThread thread;
};

TEST_F(CopyDataTest, ThousandRoundTripsArriveIntactAndInOrder) {
    for (bool onOwnerThread : {false, true}) {
        SCOPED_TRACE(onOwnerThread ? "owner's thread" : "server's thread");
        // Declared before the server and so destroyed after it: the dispatcher keeps a pointer to
        // this object.
        OwnerThread owner;
        // These vectors need no lock. Send returns only after the handler has answered, so the
        // calls come one at a time, and the vectors are read after Stop.
        std::vector<CopyDataRequest> seen;
        std::vector<std::thread::id> threads;
        CopyDataServer server;
        ASSERT_TRUE(server.Start(
            [&](const CopyDataRequest& r) {
                seen.push_back(r);
                threads.push_back(std::this_thread::get_id());
                return static_cast<int64_t>(Fnv1a(r.payload) ^ r.code);
            },
            onOwnerThread ? owner.Dispatcher() : CopyDataServer::Dispatcher{}));
        EXPECT_EQ(server.WindowId(), static_cast<uint32_t>(::getpid()));

        constexpr uint32_t kCount = 1000;
        std::vector<std::string> sent;
        for (uint32_t i = 0; i < kCount; ++i) {
            // Covers both ends, an empty payload first and one of exactly the maximum last. The
            // sizes between are spread by the multiplier, and the modulus of maximum + 1 keeps
            // them within the bound.
            size_t size = i == 0            ? 0
                          : i == kCount - 1 ? kMaxCopyDataPayload
                                            : (i * 7919u) % (kMaxCopyDataPayload + 1);
            sent.push_back(Payload(size, i));
            uint32_t kind = i % 2 ? kWindowMessageKind : kCopyDataKind;
            int64_t result = 0;
            ASSERT_TRUE(CopyDataClient::Send(server.WindowId(), kind, 0x500 + i, ~i, sent.back(),
                                             2000, &result))
                << i << " errno " << errno;
            ASSERT_EQ(static_cast<uint64_t>(result), Fnv1a(sent.back()) ^ (0x500 + i)) << i;
        }
        server.Stop();

        ASSERT_EQ(seen.size(), kCount);
        for (uint32_t i = 0; i < kCount; ++i) {
            EXPECT_EQ(seen[i].kind, i % 2 ? kWindowMessageKind : kCopyDataKind);
            EXPECT_EQ(seen[i].code, 0x500 + i);
            EXPECT_EQ(seen[i].wParam, ~i);
            ASSERT_EQ(seen[i].payload, sent[i]) << i;
        }
        // The server does not tell its thread's id, so without an owner the first recorded id is
        // the reference. Either way it must not be the sending thread.
        const auto expected = onOwnerThread ? owner.thread.ThreadId() : threads.front();
        for (auto id : threads) EXPECT_EQ(id, expected);
        EXPECT_NE(expected, std::this_thread::get_id());
    }
}

TEST_F(CopyDataTest, ConcurrentSendersEachGetTheirOwnAnswer) {
    CopyDataServer server;
    ASSERT_TRUE(StartCounting(server));
    std::atomic<int> wrong{0};
    std::vector<std::thread> senders;
    for (uint32_t t = 0; t < 8; ++t) {
        // t is captured by value because the loop changes it while the thread runs.
        senders.emplace_back([&, t] {
            for (uint32_t i = 0; i < 50; ++i) {
                // Lengths differ between threads: thread 3 sends 300 to 349 bytes and thread 4
                // sends 400 to 449. An answer delivered to the wrong sender therefore fails the
                // hash check.
                std::string payload = Payload(100 * t + i, t * 1000 + i);
                int64_t result = 0;
                if (!CopyDataClient::Send(server.WindowId(), kCopyDataKind, t, i, payload, 10000,
                                          &result) ||
                    static_cast<uint64_t>(result) != (Fnv1a(payload) ^ t))
                    ++wrong;
            }
        });
    }
    for (auto& s : senders) s.join();
    EXPECT_EQ(wrong, 0);
    // 8 threads with 50 requests each, none lost and none handled twice.
    EXPECT_EQ(calls_, 400);
}

TEST_F(CopyDataTest, PeerOfAnotherUserIsRefused) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    CopyDataServer server;
    ASSERT_TRUE(StartCounting(server));
    // Only the uid check stands between the other user and the handler: open the folders.
    const std::string path = SocketPath(server.WindowId());
    // 0711 lets another user pass through the folders, and 0666 on the socket grants the write
    // permission that connect needs.
    ASSERT_EQ(::chmod(tmp_.path().c_str(), 0711), 0);
    ASSERT_EQ(::chmod((tmp_.path() + "/tovi").c_str(), 0711), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    const std::string packet = Packet(kCopyDataKind, 0x502, 0, 5, "hello");

    EXPECT_EQ(RunInChild([&] {
                  // The child reports through its exit code: 10 if it could not change user, 11 if
                  // it could not connect, otherwise the size of the answer. Only 0 proves that the
                  // server accepted the connection and then turned the peer away.
                  if (!platformtest::BecomeNobody()) return 10;
                  ssize_t n = SendRaw(path, packet);
                  return n < 0 ? 11 : static_cast<int>(n);  // 0: refused
              }),
              0);
    EXPECT_EQ(calls_, 0);
    // The same request from the user itself is answered.
    EXPECT_EQ(SendRaw(path, packet), 8);
    EXPECT_EQ(calls_, 1);
}

TEST_F(CopyDataTest, BadLengthsAreRefusedWithoutReachingTheHandler) {
    CopyDataServer server;
    ASSERT_TRUE(StartCounting(server));
    const std::string path = SocketPath(server.WindowId());
    const std::string big(kMaxCopyDataPayload + 1, 'x');
    struct Case {
        const char* what;
        std::string packet;
    };
    // The stated length has to match the bytes that arrive, in both directions. The truncated
    // header keeps 12 of its 16 bytes and so lacks just the length field.
    const Case cases[] = {
        {"over the bound", Packet(kCopyDataKind, 1, 0, big.size(), big)},
        {"huge length, no payload", Packet(kCopyDataKind, 1, 0, 0xFFFFFFFF, "")},
        {"shorter than its length", Packet(kCopyDataKind, 1, 0, 10, "12345")},
        {"longer than its length", Packet(kCopyDataKind, 1, 0, 5, "1234567890")},
        {"truncated header", Packet(kCopyDataKind, 1, 0, 0, "").substr(0, 12)},
        {"unknown kind", Packet(3, 1, 0, 2, "ab")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SendRaw(path, c.packet), 0);
    }
    EXPECT_EQ(calls_, 0);

    // The client refuses an over-long payload itself; the server still serves good requests.
    EXPECT_FALSE(CopyDataClient::Send(server.WindowId(), kCopyDataKind, 1, 0, big, 2000));
    EXPECT_EQ(errno, EMSGSIZE);
    EXPECT_EQ(calls_, 0);
    // 8 bytes is the size of an answer, one int64_t.
    EXPECT_EQ(SendRaw(path, Packet(kCopyDataKind, 1, 0, 2, "ab")), 8);
    EXPECT_EQ(calls_, 1);
}

TEST_F(CopyDataTest, DeadOrStuckWindowFailsWithinTheTimeOut) {
    // An id whose process has ended and left nothing behind.
    pid_t gone = ::fork();
    // _exit leaves at once, without running the exit handlers the child inherited from the test
    // program.
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    EXPECT_FALSE(CopyDataClient::Send(gone, kCopyDataKind, 1, 0, "x", 2000));
    EXPECT_EQ(errno, ENOENT);

    // A server in another process: stopped, it cannot answer; killed, it leaves its socket.
    HeldChild child([] {
        // Allocated on the heap so that the server lives on after this function returns; a local
        // one would stop before the parent could send to it.
        auto* server = new CopyDataServer;  // the child is killed with it running
        return server->Start([](const CopyDataRequest&) { return int64_t{42}; });
    });
    ASSERT_TRUE(child.ready());
    const uint32_t id = child.pid();
    int64_t result = 0;
    ASSERT_TRUE(CopyDataClient::Send(id, kCopyDataKind, 1, 0, "x", 2000, &result));
    EXPECT_EQ(result, 42);

    // The kernel still queues connections for a suspended process, so connecting works and only
    // the answer is missing. That makes this a time-out and not a refusal.
    ASSERT_TRUE(child.Suspend());
    EXPECT_FALSE(CopyDataClient::Send(id, kCopyDataKind, 1, 0, "x", 300));
    EXPECT_EQ(errno, ETIMEDOUT);
    child.Kill();
    struct stat st {};
    ASSERT_EQ(::stat(SocketPath(id).c_str(), &st), 0);
    EXPECT_FALSE(CopyDataClient::Send(id, kCopyDataKind, 1, 0, "x", 2000));
    // The socket file is still there but nobody listens, hence ECONNREFUSED. The id that never had
    // a socket gave ENOENT above.
    EXPECT_EQ(errno, ECONNREFUSED);

    // The dead server's socket is taken over by the next server of that id.
    CopyDataServer next;
    ASSERT_TRUE(StartCounting(next, id));
    EXPECT_TRUE(CopyDataClient::Send(id, kCopyDataKind, 1, 0, "x", 2000));

    // A live server whose owner never gets round to the call.
    std::vector<std::function<void()>> parked;
    std::mutex parkedMutex;
    CopyDataServer stuck;
    ASSERT_TRUE(stuck.Start([](const CopyDataRequest&) { return int64_t{1}; },
                            [&](std::function<void()> call) {
                                std::lock_guard lock(parkedMutex);
                                parked.push_back(std::move(call));
                                return true;
                            }));
    EXPECT_FALSE(CopyDataClient::Send(stuck.WindowId(), kCopyDataKind, 1, 0, "x", 300));
    EXPECT_EQ(errno, ETIMEDOUT);
    stuck.Stop();
}

TEST_F(CopyDataTest, StopRefusesARequestTheOwnerNeverRan) {
    std::vector<std::function<void()>> parked;
    std::mutex parkedMutex;
    std::atomic<int> handled{0};
    // Held by pointer so that the test can destroy the server while a request is pending.
    auto server = std::make_unique<CopyDataServer>();
    ASSERT_TRUE(server->Start(
        [&](const CopyDataRequest&) {
            ++handled;
            return int64_t{1};
        },
        [&](std::function<void()> call) {
            std::lock_guard lock(parkedMutex);
            parked.push_back(std::move(call));
            return true;
        }));
    const uint32_t id = server->WindowId();
    bool sent = true;
    int error = 0;
    std::thread sender([&] {
        sent = CopyDataClient::Send(id, kCopyDataKind, 1, 0, "x", -1);  // no time-out
        // errno belongs to each thread, so it is copied here, before the sender ends.
        error = errno;
    });
    // Waits until the call is parked. Destroying the server earlier could fail the client while it
    // connects, which is a different case.
    EXPECT_TRUE(testsupport::Eventually([&] {
        std::lock_guard lock(parkedMutex);
        return !parked.empty();
    })) << "the request never reached the owner";
    server.reset();  // stops while the call waits; must neither hang nor leave the client waiting
    sender.join();
    EXPECT_FALSE(sent);
    EXPECT_EQ(error, ECONNRESET);
    EXPECT_EQ(parked.size(), 1u);
    // The server no longer exists at this point, so a parked call has to notice that without
    // touching it.
    for (auto& call : parked) call();  // the owner comes round late: nothing runs
    EXPECT_EQ(handled, 0);
}

TEST_F(CopyDataTest, StopJoinsItsThreadAndLeavesNoDescriptorOrSocket) {
    // Taken before a server exists; the block below ends before the counts are compared, so both
    // servers are destroyed by then.
    const size_t fds = CountEntries("/proc/self/fd");
    const size_t threads = CountEntries("/proc/self/task");
    {
        CopyDataServer server;
        ASSERT_TRUE(StartCounting(server));
        EXPECT_EQ(CountEntries("/proc/self/task"), threads + 1);
        CopyDataServer twin;  // a live server keeps its id
        // Both servers default to the process id, so the twin asks for an id in use. It must fail
        // without disturbing the first server, which goes on serving below.
        EXPECT_FALSE(twin.Start([](const CopyDataRequest&) { return int64_t{0}; }));
        EXPECT_EQ(errno, EADDRINUSE);
        // A good request, a refused packet and a send to an id with no socket, 20 times over, so
        // that a descriptor lost on one of these paths adds up in the final count.
        for (int i = 0; i < 20; ++i) {
            EXPECT_TRUE(CopyDataClient::Send(server.WindowId(), kCopyDataKind, 1, 0, "x", 2000));
            EXPECT_EQ(SendRaw(SocketPath(server.WindowId()), Packet(9, 0, 0, 0, "")), 0);
            EXPECT_FALSE(CopyDataClient::Send(server.WindowId() + 1, kCopyDataKind, 1, 0, "", 50));
        }
        server.Stop();
        struct stat st {};
        // The id can still be read after Stop, and its socket file must be gone.
        EXPECT_NE(::stat(SocketPath(server.WindowId()).c_str(), &st), 0);
        EXPECT_EQ(CountEntries("/proc/self/task"), threads);
        ASSERT_TRUE(StartCounting(server));  // and it starts again
        EXPECT_TRUE(CopyDataClient::Send(server.WindowId(), kCopyDataKind, 1, 0, "x", 2000));
    }
    EXPECT_EQ(CountEntries("/proc/self/fd"), fds);
    EXPECT_EQ(CountEntries("/proc/self/task"), threads);
}

}  // namespace
