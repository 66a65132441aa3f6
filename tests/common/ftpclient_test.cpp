// The FTP client against a real server (pyftpdlib) for the ordinary paths, and against a scripted
// server for what a real one will not do on request.

#include "common/ftpclient.h"
#include "common/debuglog.h"
#include "common/ftpfile.h"

#include "eventually.h"
#include "ftpserver.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using testsupport::FtpServer;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

std::string RandomBytes(size_t size, unsigned seed = 7) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& c : bytes) c = static_cast<char>(random());
    return bytes;
}

// Every test logs into a folder of its own, never into the current folder.
class FtpTest : public ::testing::Test {
protected:
    void SetUp() override {
        logFolder_ = temp_.File("log");
        ASSERT_EQ(::mkdir(logFolder_.c_str(), 0755), 0);
        SetDebugLogFolder(logFolder_);
    }
    void TearDown() override { SetDebugLogFolder(""); }

    std::string ReadLog() const {
        std::string log;
        for (const auto& entry : std::filesystem::directory_iterator(logFolder_)) {
            log += ReadFile(entry.path().string());
        }
        return log;
    }

    TempDir temp_;
    std::string logFolder_;
};
using FtpScripted = FtpTest;
using FtpReadReplyTest = FtpTest;

// A real server over a folder of its own.
class RealServerTest : public FtpTest {
protected:
    void SetUp() override {
        FtpTest::SetUp();
        root_ = temp_.File("srv");
        ASSERT_EQ(::mkdir(root_.c_str(), 0755), 0);
        server_ = std::make_unique<FtpServer>(root_);
        ASSERT_TRUE(server_->ok()) << "pyftpdlib did not start";
    }

    bool ConnectClient(CFtpClient& client, FtpProgressCallback callback = nullptr,
                       void* context = nullptr) {
        return client.Connect(server_->user(), server_->password(), "127.0.0.1", server_->port(),
                              callback, context);
    }

    std::string root_;
    std::unique_ptr<FtpServer> server_;
};

TEST_F(RealServerTest, UploadArrivesByteExactUnderTheLocalFileName) {
    const std::string data = RandomBytes(100'000 + 37);  // not a whole number of pieces
    const std::string local = temp_.File("game.bin");
    WriteFile(local, data);

    CFtpClient client;
    ASSERT_TRUE(ConnectClient(client));
    EXPECT_EQ(client.UploadFile(local, "", 0, data.size()), data.size());
    EXPECT_EQ(ReadFile(root_ + "/game.bin"), data);
    EXPECT_EQ(client.Size("game.bin"), data.size());
}

TEST_F(RealServerTest, UploadFromAStartResumesWithRest) {
    const std::string data = RandomBytes(5000);
    const std::string local = temp_.File("part.bin");
    WriteFile(local, data);

    CFtpClient client;
    ASSERT_TRUE(ConnectClient(client));
    ASSERT_EQ(client.UploadFile(local, "remote.bin", 0, 100), 100u);
    ASSERT_EQ(ReadFile(root_ + "/remote.bin"), data.substr(0, 100));
    // Without REST the server would start the file again and hold only the tail.
    EXPECT_EQ(client.UploadFile(local, "remote.bin", 100, 0), data.size() - 100);
    EXPECT_EQ(ReadFile(root_ + "/remote.bin"), data);
}

TEST_F(RealServerTest, UploadRangesThatMoveNothing) {
    const std::string local = temp_.File("small.bin");
    WriteFile(local, RandomBytes(300));
    CFtpClient client;
    ASSERT_TRUE(ConnectClient(client));

    // Start 0 and end 0: the transfer runs, moves nothing, and leaves an empty remote file.
    EXPECT_EQ(client.UploadFile(local, "empty.bin", 0, 0), 0u);
    EXPECT_EQ(ReadFile(root_ + "/empty.bin"), "");
    // A start beyond the local length fails before anything is sent.
    EXPECT_EQ(client.UploadFile(local, "beyond.bin", 301, 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(root_ + "/beyond.bin"));
}

struct PassRecorder {
    std::vector<size_t> passes;
    std::string bytes;
    int stopAfter = -1;  // answer non-zero after this many passes
    static int Callback(void* context, const char* data, size_t length) {
        auto self = static_cast<PassRecorder*>(context);
        self->passes.push_back(length);
        self->bytes.append(data, length);
        return self->stopAfter >= 0 && static_cast<int>(self->passes.size()) >= self->stopAfter;
    }
};

// Passes move up to a chunk each and stop exactly at the end of the range, even where the server
// sends more; the callback sees every byte once, in order.
TEST_F(RealServerTest, DownloadPassesStopAtTheRangeEnd) {
    const size_t chunk = CFtpClient::kChunkSize;
    const std::string data = RandomBytes(2 * chunk + 1000);
    WriteFile(root_ + "/src.bin", data);

    for (uint64_t end : {uint64_t{128}, uint64_t{129}, uint64_t{300}, uint64_t{chunk + 5},
                         uint64_t{data.size()}}) {
        SCOPED_TRACE(end);
        PassRecorder recorder;
        CFtpClient client;
        ASSERT_TRUE(ConnectClient(client, &PassRecorder::Callback, &recorder));
        const std::string local = temp_.File("dl-" + std::to_string(end));
        common::CFtpFile target(local, common::kFtpFileWrite | common::kFtpFileBinary);
        ASSERT_TRUE(target.IsOpen());
        EXPECT_EQ(client.Download("src.bin", &target, 0, end), end);
        target.Close();
        EXPECT_EQ(ReadFile(local), data.substr(0, end));
        EXPECT_EQ(recorder.bytes, data.substr(0, end));
        for (size_t pass : recorder.passes) EXPECT_LE(pass, chunk);
        EXPECT_GE(recorder.passes.size(), (end + chunk - 1) / chunk);
    }
}

TEST_F(RealServerTest, DownloadFromAStartKeepsTheBytesBeforeIt) {
    const std::string data = RandomBytes(1000);
    WriteFile(root_ + "/src.bin", data);
    const std::string local = temp_.File("resume.bin");
    WriteFile(local, data.substr(0, 100));

    CFtpClient client;
    ASSERT_TRUE(ConnectClient(client));
    // An end of 0 means up to the remote size.
    EXPECT_EQ(client.DownloadFile("src.bin", local, 100, 0), 900u);
    EXPECT_EQ(ReadFile(local), data);
    // A start beyond the remote size fails; so does a missing file.
    EXPECT_EQ(client.DownloadFile("src.bin", temp_.File("x"), 1001, 0), 0u);
    EXPECT_EQ(client.DownloadFile("missing.bin", temp_.File("y"), 5, 0), 0u);
    EXPECT_EQ(client.Size("missing.bin"), 0u);
}

TEST_F(RealServerTest, ProgressCallbackStopsTheTransferAndTheRepliesAreStillRead) {
    const std::string data = RandomBytes(4 * CFtpClient::kChunkSize);
    WriteFile(root_ + "/src.bin", data);
    PassRecorder recorder;
    recorder.stopAfter = 1;
    CFtpClient client;
    ASSERT_TRUE(ConnectClient(client, &PassRecorder::Callback, &recorder));
    common::CFtpFile target(temp_.File("stop.bin"), common::kFtpFileWrite | common::kFtpFileBinary);
    uint64_t moved = client.Download("src.bin", &target, 0, data.size());
    EXPECT_GT(moved, 0u);
    EXPECT_LE(moved, CFtpClient::kChunkSize);
    // The control connection is still in step: the next command gets its own reply.
    EXPECT_EQ(client.Size("src.bin"), data.size());
}

TEST_F(RealServerTest, LogHoldsTheDialogueButNeverThePassword) {
    {
        CFtpClient client;
        ASSERT_TRUE(ConnectClient(client));
        client.Size("nothing.bin");
    }
    const std::string log = ReadLog();
    EXPECT_NE(log.find("USER " + server_->user()), std::string::npos);
    EXPECT_NE(log.find("PASS"), std::string::npos);
    EXPECT_NE(log.find("SIZE nothing.bin"), std::string::npos);
    EXPECT_NE(log.find("230 "), std::string::npos);  // replies too
    EXPECT_EQ(log.find(server_->password()), std::string::npos);
}

TEST_F(RealServerTest, WrongPasswordFailsTheConnect) {
    CFtpClient client;
    EXPECT_FALSE(client.Connect(server_->user(), "wrong", "127.0.0.1", server_->port()));
}

TEST_F(RealServerTest, ArgumentsThatWouldAddACommandAreRefused) {
    WriteFile(root_ + "/keep.bin", "keep");
    CFtpClient client;
    ASSERT_TRUE(ConnectClient(client));
    const std::string injected[] = {"keep.bin\r\nDELE keep.bin", "keep.bin\nDELE keep.bin",
                                    std::string("keep.bin\0DELE keep.bin", 22)};
    for (const std::string& name : injected) {
        EXPECT_EQ(client.Size(name), 0u);
        EXPECT_FALSE(client.Stor(name));
        EXPECT_FALSE(client.Type(name));
        EXPECT_EQ(client.DownloadFile(name, temp_.File("inj"), 0, 4), 0u);
        EXPECT_EQ(client.UploadFile(temp_.File("none"), name, 0, 4), 0u);
    }
    EXPECT_EQ(ReadFile(root_ + "/keep.bin"), "keep");
    EXPECT_EQ(client.Size("keep.bin"), 4u);  // nothing stray left on the control connection
}

TEST_F(FtpTest, StalledUploadToARealServerReturnsSoonAfterStop) {
    const std::string root = temp_.File("srv");
    ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
    // Reads 1 KiB a second: the upload stalls once the socket buffers are full.
    auto server = std::make_unique<FtpServer>(root, /*readLimit=*/1024);
    ASSERT_TRUE(server->ok());
    const std::string local = temp_.File("big.bin");
    WriteFile(local, RandomBytes(8 << 20));

    CFtpClient client;
    ASSERT_TRUE(client.Connect(server->user(), server->password(), "127.0.0.1", server->port()));
    auto upload = std::async(std::launch::async,
                             [&] { return client.UploadFile(local, "big.bin", 0, 8 << 20); });
    // The first bytes reach the server; the rest (hours at this rate) cannot.
    EXPECT_TRUE(testsupport::Eventually([&] {
        struct stat st {};
        return ::stat((root + "/big.bin").c_str(), &st) == 0 && st.st_size > 0;
    })) << "the upload never started";
    EXPECT_EQ(upload.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    client.Stop();
    // Generous: a stop that did not reach the stalled send would leave it for hours.
    const bool ended = upload.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(ended) << "Stop did not end the stalled upload";
    if (!ended) server.reset();  // ends the connection, so the test does not hang on the upload
    EXPECT_LT(upload.get(), uint64_t{8 << 20});
    if (server) {
        EXPECT_FALSE(
            client.Connect(server->user(), server->password(), "127.0.0.1", server->port()));
    }
}

// ---------------------------------------------------------------------------------------------
// A scripted server: one control connection, driven by the test's script on a thread of its own.

class ScriptedServer {
public:
    class Session {
    public:
        explicit Session(ScriptedServer& server, int control)
            : server_(server), control_(control) {}
        void Send(const std::string& text) {
            ::send(control_, text.data(), text.size(), MSG_NOSIGNAL);
        }
        // One line without its line end; empty when the client closed or nothing came in time.
        std::string ReadLine() {
            std::string line;
            char c;
            while (Readable(control_) && ::recv(control_, &c, 1, 0) == 1) {
                if (c == '\n') {
                    if (!line.empty() && line.back() == '\r') line.pop_back();
                    return line;
                }
                line += c;
            }
            return std::string();
        }
        // Reads a command and answers it; false when another command came.
        bool Expect(const std::string& verb, const std::string& answer) {
            std::string line = ReadLine();
            if (line.compare(0, verb.size(), verb) != 0) return false;
            Send(answer + "\r\n");
            return true;
        }
        bool Login() {
            Send("220 ready\r\n");
            return Expect("USER", "331 password please") && Expect("PASS", "230 in") &&
                   Expect("TYPE", "200 binary");
        }
        // Answers PASV with the given address bytes and the port of a new listener on loopback.
        // receiveBuffer > 0: the data connection's receive buffer, set on the listener so that
        // the connection starts with it (shrinking an open connection's window makes the kernel
        // drop queued data, and the sender's retransmissions back off for seconds).
        bool Passive(const std::string& addressBytes = "127,0,0,1", int receiveBuffer = 0) {
            uint16_t port = 0;
            int listener = server_.Listen(&port);
            if (listener >= 0 && receiveBuffer > 0)
                ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
            if (listener < 0 || ReadLine() != "PASV") return false;
            Send("227 Entering Passive Mode (" + addressBytes + "," + std::to_string(port >> 8) +
                 "," + std::to_string(port & 0xFF) + ")\r\n");
            data_ = server_.Accept(listener);
            return data_ >= 0;
        }
        int data() const { return data_; }
        void CloseData() { server_.CloseFd(data_); }
        // Waits until the client closes the control connection (or the server ends).
        void WaitForClose() {
            while (!ReadLine().empty()) {
            }
        }

    private:
        static bool Readable(int fd) {
            pollfd p{fd, POLLIN, 0};
            return ::poll(&p, 1, 10'000) == 1;
        }
        ScriptedServer& server_;
        int control_;
        int data_ = -1;
    };
    using Script = std::function<void(Session&)>;

    explicit ScriptedServer(Script script) {
        int listener = Listen(&port_);
        thread_ = std::thread([this, listener, script] {
            int control = Accept(listener);
            if (control < 0) return;
            Session session(*this, control);
            script(session);
        });
    }
    ~ScriptedServer() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
        }
        thread_.join();
        for (int fd : fds_) ::close(fd);
    }
    uint16_t port() const { return port_; }

    int Listen(uint16_t* port) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(fd, 4) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            if (fd >= 0) ::close(fd);
            return -1;
        }
        *port = ntohs(address.sin_port);
        Track(fd);
        return fd;
    }
    int Accept(int listener) {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 10'000) != 1) return -1;
        int fd = ::accept(listener, nullptr, nullptr);
        if (fd >= 0) Track(fd);
        return fd;
    }
    void CloseFd(int fd) { ::shutdown(fd, SHUT_RDWR); }

private:
    void Track(int fd) {
        std::lock_guard<std::mutex> lock(mutex_);
        fds_.push_back(fd);
        if (stopping_) ::shutdown(fd, SHUT_RDWR);
    }
    std::mutex mutex_;
    std::vector<int> fds_;
    bool stopping_ = false;
    uint16_t port_ = 0;
    std::thread thread_;
};

TEST_F(FtpScripted, ConnectNeedsGreeting220) {
    struct Case {
        const char* name;
        std::string greeting;  // empty: the server says nothing
        bool ok;
    };
    const Case cases[] = {
        {"no greeting", "", false},
        {"plain", "220 ready\r\n", true},
        {"continued", "220-welcome\r\n220-to the server\r\n220 ready\r\n", true},
        {"busy", "421 too many users\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server([&](ScriptedServer::Session& s) {
            if (c.greeting.empty()) return s.WaitForClose();
            s.Send(c.greeting);
            if (s.Expect("USER", "331 go on") && s.Expect("PASS", "230 in")) {
                s.Expect("TYPE", "200 binary");
            }
            s.WaitForClose();
        });
        CFtpClient client;
        client.SetTimeouts(2000, 300);
        EXPECT_EQ(client.Connect("u", "p", "127.0.0.1", server.port()), c.ok);
        if (c.ok) {
            EXPECT_STREQ(client.GetReply(), "200 binary\r");
        }
        client.Close();
    }
}

TEST_F(FtpScripted, RepliesAfterTheDataDecideTheResult) {
    struct Case {
        const char* name;
        size_t serverSends;  // of the 200 bytes asked for, before the data connection closes
        const char* finalReply;
        uint64_t expected;
    };
    const Case cases[] = {
        {"complete", 200, "226 done", 200},
        {"aborted counts what came", 200, "426 aborted", 200},
        {"cut data connection", 50, "426 connection closed", 50},
        {"storage exceeded", 200, "552 exceeded", 0},
    };
    const std::string data = RandomBytes(200);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server([&](ScriptedServer::Session& s) {
            if (!s.Login() || !s.Passive() || s.ReadLine() != "RETR file.bin") return;
            s.Send("150 sending\r\n");
            ::send(s.data(), data.data(), c.serverSends, MSG_NOSIGNAL);
            s.CloseData();
            s.Send(std::string(c.finalReply) + "\r\n");
            s.WaitForClose();
        });
        TempDir temp;
        CFtpClient client;
        client.SetTimeouts(2000, 2000);
        ASSERT_TRUE(client.Connect("u", "p", "127.0.0.1", server.port()));
        common::CFtpFile target(temp.File("out"), common::kFtpFileWrite | common::kFtpFileBinary);
        EXPECT_EQ(client.Download("file.bin", &target, 0, 200), c.expected);
        target.Close();
        EXPECT_EQ(ReadFile(temp.File("out")), data.substr(0, c.serverSends));
    }
}

TEST_F(FtpScripted, DataConnectionGoesToTheControlPeerWhateverPasvSays) {
    const std::string data = RandomBytes(500);
    ScriptedServer server([&](ScriptedServer::Session& s) {
        // A reply naming another host must not send the client there.
        if (!s.Login() || !s.Passive("10,255,255,1") || s.ReadLine() != "RETR file.bin") return;
        s.Send("150 sending\r\n");
        ::send(s.data(), data.data(), data.size(), MSG_NOSIGNAL);
        s.CloseData();
        s.Send("226 done\r\n");
        s.WaitForClose();
    });
    CFtpClient client;
    client.SetTimeouts(1000, 2000);
    ASSERT_TRUE(client.Connect("u", "p", "127.0.0.1", server.port()));
    EXPECT_EQ(client.DownloadFile("file.bin", temp_.File("out"), 0, data.size()), data.size());
    EXPECT_EQ(ReadFile(temp_.File("out")), data);
}

// A server that takes its data in small sips fills the socket's buffers: a pass then sends only
// part of a chunk, and the rest must follow in later passes, once and in order.
TEST_F(FtpScripted, UploadToASlowReaderSendsTheRestOfEachChunkLater) {
    const std::string data = RandomBytes(6 << 20);
    std::promise<std::string> arrived;
    ScriptedServer server([&](ScriptedServer::Session& s) {
        if (!s.Login() || !s.Passive("127,0,0,1", 16384) || s.ReadLine() != "STOR slow.bin")
            return;
        s.Send("150 go ahead\r\n");
        std::string received;
        char buffer[16384];
        size_t sinceRest = 0;
        for (;;) {
            pollfd p{s.data(), POLLIN, 0};
            if (::poll(&p, 1, 10'000) != 1) break;
            ssize_t n = ::recv(s.data(), buffer, sizeof buffer, 0);
            if (n <= 0) break;
            received.append(buffer, static_cast<size_t>(n));
            // A rest after each sip of a buffer's worth, however the bytes come: a rest per recv
            // makes the reader crawl on a loaded machine, where recvs return a few bytes each.
            sinceRest += static_cast<size_t>(n);
            if (sinceRest >= sizeof buffer) {
                sinceRest = 0;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        arrived.set_value(std::move(received));
        s.Send("226 stored\r\n");
        s.WaitForClose();
    });
    const std::string local = temp_.File("slow.bin");
    WriteFile(local, data);
    PassRecorder recorder;
    CFtpClient client;
    client.SetTimeouts(2000, 20'000);
    ASSERT_TRUE(
        client.Connect("u", "p", "127.0.0.1", server.port(), &PassRecorder::Callback, &recorder));
    EXPECT_EQ(client.UploadFile(local, "", 0, data.size()), data.size());
    auto received = arrived.get_future();
    ASSERT_EQ(received.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(received.get() == data);  // not EXPECT_EQ: 6 MiB would flood a failure message
    EXPECT_TRUE(recorder.bytes == data);
    for (size_t pass : recorder.passes) EXPECT_LE(pass, CFtpClient::kChunkSize);
}

TEST_F(FtpScripted, StopEndsAStalledDownloadAndItsReplyWait) {
    std::promise<void> dataOpen;
    ScriptedServer server([&](ScriptedServer::Session& s) {
        if (!s.Login() || !s.Passive() || s.ReadLine() != "RETR file.bin") return;
        dataOpen.set_value();
        s.WaitForClose();  // sends nothing, answers nothing
    });
    CFtpClient client;
    ASSERT_TRUE(client.Connect("u", "p", "127.0.0.1", server.port()));
    auto download = std::async(std::launch::async, [&] {
        return client.DownloadFile("file.bin", temp_.File("out"), 0, 1000);
    });
    // The client has sent RETR over its open data connection and now waits, whether or not it
    // has reached its wait yet: Stop shuts both sockets, so the wait ends either way.
    EXPECT_EQ(dataOpen.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    client.Stop();
    EXPECT_EQ(download.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(download.get(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Reply reading on a plain socket pair.

TEST_F(FtpReadReplyTest, ReadsToTheLastLineOfAReply) {
    struct Case {
        const char* name;
        std::string input;
        size_t size;
        int code;
        const char* buffer;  // what the buffer holds afterwards; null: not checked
    };
    const Case cases[] = {
        {"one line", "200 ok\r\n", 64, 200, "200 ok\r"},
        {"continued", "220-a\r\n220-b\r\n220 c\r\n", 64, 220, "220 c\r"},
        {"NUL ends a line", std::string("150 x\0", 6), 64, 150, "150 x"},
        {"no number", "abc def\r\n", 64, 0, "abc def\r"},
        {"just fits", "200 12345\r\n", 11, 200, "200 12345\r"},
        {"too long", "200 123456\r\n", 11, -1, nullptr},
        {"too long over lines", "200-123\r\n200 456\r\n", 12, -1, nullptr},
        {"peer closed mid-reply", "220-a\r\n", 64, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        ASSERT_EQ(::send(pair[1], c.input.data(), c.input.size(), 0),
                  static_cast<ssize_t>(c.input.size()));
        ::shutdown(pair[1], SHUT_WR);
        std::vector<char> buffer(c.size, 'x');
        EXPECT_EQ(FtpReadReply(pair[0], buffer.data(), buffer.size(), 1000), c.code);
        if (c.buffer) {
            EXPECT_STREQ(buffer.data(), c.buffer);
        }
        ::close(pair[0]);
        ::close(pair[1]);
    }
}

TEST_F(FtpReadReplyTest, ReadTextStopsAtNulOrSize) {
    struct Case {
        std::string input;
        size_t size;
        size_t count;
        std::string read;
    };
    const Case cases[] = {
        {std::string("abc\0def", 7), 16, 4, std::string("abc\0", 4)},
        {"abcdef", 3, 3, "abc"},
        {"ab", 16, 0, ""},  // the peer closed before a NUL: a receive failure
    };
    for (const Case& c : cases) {
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        ::send(pair[1], c.input.data(), c.input.size(), 0);
        ::shutdown(pair[1], SHUT_WR);
        std::string buffer(c.size, '\0');
        const size_t count = FtpReadText(pair[0], buffer.data(), buffer.size(), 1000);
        EXPECT_EQ(count, c.count);
        if (c.count > 0) {
            EXPECT_EQ(buffer.substr(0, count), c.read);
        }
        ::close(pair[0]);
        ::close(pair[1]);
    }
}

TEST_F(FtpReadReplyTest, SilentPeerTimesOut) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    char buffer[64];
    EXPECT_EQ(FtpReadReply(pair[0], buffer, sizeof(buffer), 100), 0);
    EXPECT_EQ(FtpReadReply(-1, buffer, sizeof(buffer), 100), 0);
    ::close(pair[0]);
    ::close(pair[1]);
}

}  // namespace
