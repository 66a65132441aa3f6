// The engine's FTP client: its reply and passive-address parsers, a scripted server for the
// cases a real server does not show, and pyftpdlib for a real retrieve with REST.

#include "p2sftpclient.h"

#include "ftpserver.h"
#include "loopbackserver.h"
#include "tempdir.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace kestrel;

namespace {

TEST(KestrelFtpClient, ParsesRepliesLineByLine) {
    struct Case {
        std::string text;
        int code;
        size_t consumed;
    };
    const Case cases[] = {
        {"220 ready\r\n", 220, 11},
        {"220-first\r\n220 last\r\n", 220, 21},
        {"220-first\r\n", 0, 0},                 // the last line has not come yet
        {"220 rea", 0, 0},                       // no line end yet
        {"22", 0, 0},                            // fewer than 4 characters
        {"220-first\r\nnot digits\r\n", -1, 0},  // a continuation must begin with digits
        {"hello\r\n", -1, 0},
        {"  150 go\r\n226 done\r\n", 150, 10},  // one reply at a time; the next one stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        size_t consumed = 0;
        EXPECT_EQ(CP2SFtpClient::ParseReply(c.text, consumed), c.code);
        if (c.code > 0) {
            EXPECT_EQ(consumed, c.consumed);
        }
    }
}

TEST(KestrelFtpClient, ReadsThePassiveAddress) {
    struct Case {
        std::string text;
        bool ok;
        std::string host;
        uint16_t port;
    };
    const Case cases[] = {
        {"227 Entering Passive Mode (192,168,1,20,19,137).", true, "192.168.1.20", 5001},
        {"227 =127,0,0,1,4,1", true, "127.0.0.1", 1025},
        {"227 ok 1,2 then (10,0,0,1,0,21)", true, "10.0.0.1", 21},  // a short run is passed over
        {"227 no numbers", false, "", 0},
        {"227 (1000,2000,3000,4000,0,21)", false, "", 0},  // host text over 15 characters
        {"227 (1,2,3,4,12345678,1)", false, "", 0},
        {"227 (1,2,3,4,300,1)", false, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string host;
        uint16_t port = 0;
        ASSERT_EQ(CP2SFtpClient::ParsePassive(c.text, host, port), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
    }
}

// A listening socket on 127.0.0.1 for a scripted data connection.
struct DataListener {
    int fd = -1;
    uint16_t port = 0;
    DataListener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(fd, 1);
        socklen_t size = sizeof(address);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
    }
    ~DataListener() { ::close(fd); }
};

// A scripted FTP server: answers each command by the table, records what it got.
using Answers = std::vector<std::pair<std::string, std::string>>;

class ScriptedFtp {
public:
    // `answers` maps a command word to its reply ("" = no answer at all).
    explicit ScriptedFtp(Answers answers, std::string data = {})
        : answers_(std::move(answers)),
          data_(std::move(data)),
          server_([this](int fd) { Serve(fd); }) {}
    uint16_t port() const { return server_.port(); }
    uint16_t dataPort() const { return listener_.port; }
    // The answer to this command word comes only after the wait, as servers answer a wrong
    // password.  Set before the client connects.
    void HoldAnswer(const std::string& word, std::chrono::milliseconds wait) {
        heldWord_ = word;
        hold_ = wait;
    }
    std::vector<std::string> Commands() {
        std::lock_guard<std::mutex> guard(lock_);
        return commands_;
    }

private:
    void Serve(int fd) {
        // The greeting arrives in two pieces.
        testsupport::SendAll(fd, "220-Welcome\r\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        testsupport::SendAll(fd, "220 ready\r\n");
        for (;;) {
            std::string line = testsupport::ReadUntil(fd, "\r\n");
            if (line.size() < 2) return;
            {
                std::lock_guard<std::mutex> guard(lock_);
                commands_.push_back(line.substr(0, line.size() - 2));
            }
            const std::string word = line.substr(0, line.find_first_of(" \r"));
            std::string reply = "500 unknown\r\n";
            for (const auto& [command, answer] : answers_)
                if (command == word) reply = answer;
            if (word == "PASV") {
                reply = "227 Entering Passive Mode (10,255,255,1," +
                        std::to_string(listener_.port / 256) + "," +
                        std::to_string(listener_.port % 256) + ")\r\n";
            }
            if (word == heldWord_) std::this_thread::sleep_for(hold_);
            if (!reply.empty()) testsupport::SendAll(fd, reply);
            if (word == "RETR") {
                int data = ::accept(listener_.fd, nullptr, nullptr);
                testsupport::SendAll(data, data_);
                ::close(data);
                testsupport::SendAll(fd, "226 done\r\n");
            }
        }
    }

    std::vector<std::pair<std::string, std::string>> answers_;
    std::string data_;
    std::string heldWord_;
    std::chrono::milliseconds hold_{0};
    DataListener listener_;
    std::mutex lock_;
    std::vector<std::string> commands_;
    testsupport::LoopbackServer server_;
};

TEST(KestrelFtpClient, LogsInRetrievesFromTheControlHostAndSendsRestOnlyForAnOffset) {
    const std::vector<std::pair<std::string, std::string>> answers = {
        {"USER", "331 password\r\n"},   {"PASS", "230 in\r\n"}, {"TYPE", "200 binary\r\n"},
        {"REST", "350 restarting\r\n"}, {"RETR", "150 go\r\n"}, {"QUIT", "221 bye\r\n"}};
    for (uint64_t offset : {uint64_t{0}, uint64_t{184320}}) {
        SCOPED_TRACE(offset);
        ScriptedFtp server(answers, "file bytes");
        CP2SFtpClient client;
        ASSERT_TRUE(client.Login("127.0.0.1", "tovi", "pw", server.port()));
        // The reply names 10.255.255.1, which nobody serves: the data connection must go to the
        // control connection's host instead.
        ASSERT_TRUE(client.Retrieve("dir/f.bin", CP2SFtpClient::kRetrieve, offset));
        std::string got;
        char buffer[64];
        for (int n; (n = client.ReceiveData(buffer, sizeof(buffer))) > 0;) got.append(buffer, n);
        EXPECT_EQ(got, "file bytes");
        EXPECT_TRUE(client.CloseData());
        EXPECT_TRUE(client.Quit());
        std::vector<std::string> expected = {"USER tovi", "PASS pw", "TYPE I", "PASV "};
        if (offset) expected.push_back("REST 184320");
        expected.push_back("RETR dir/f.bin");
        expected.push_back("QUIT ");
        EXPECT_EQ(server.Commands(), expected);
    }
}

TEST(KestrelFtpClient, AReplyThatNeverComesIsAFailure) {
    ScriptedFtp server(Answers{{"USER", "230 in\r\n"}, {"TYPE", ""}});
    CP2SFtpClient client;
    ASSERT_TRUE(client.Login("127.0.0.1", "anonymous", "", server.port()));
    EXPECT_FALSE(client.Retrieve("f.bin", CP2SFtpClient::kRetrieve, 0));
    EXPECT_EQ(server.Commands(), (std::vector<std::string>{"USER anonymous", "TYPE I"}));
}

// A refused password is told as the refusal it is (530, which ends the source for good) even
// when the server holds its answer past the time any other reply gets, as many servers do.
TEST(KestrelFtpClient, AWrongPasswordIsRefusedWhenTheServerHoldsItsAnswer) {
    ScriptedFtp server(Answers{{"USER", "331 password\r\n"}, {"PASS", "530 Login incorrect.\r\n"}});
    server.HoldAnswer("PASS", std::chrono::milliseconds(CP2SFtpClient::kControlTimeoutMs + 1500));
    CP2SFtpClient client;
    EXPECT_FALSE(client.Login("127.0.0.1", "tovi", "not-it", server.port()));
    EXPECT_EQ(client.LastReply().GetCode(), 530);
}

TEST(KestrelFtpClient, RefusesLinesThatCouldCarryAnotherCommand) {
    ScriptedFtp server(Answers{{"USER", "331 password\r\n"}, {"PASS", "230 in\r\n"}});
    CP2SFtpClient client;
    EXPECT_FALSE(client.Login("127.0.0.1", "tovi\r\nDELE x", "pw", server.port()));
    EXPECT_FALSE(client.Login("localhost", "tovi", "pw", server.port()));  // names not looked up
    ASSERT_TRUE(client.Login("127.0.0.1", "tovi", "pw", server.port()));
    EXPECT_EQ(client.Command("RETR a\r\nDELE b\r\n"), -1);
    EXPECT_FALSE(client.Retrieve("a\nDELE b", CP2SFtpClient::kRetrieve, 0));
    EXPECT_EQ(server.Commands(), (std::vector<std::string>{"USER tovi", "PASS pw"}));
}

TEST(KestrelFtpClient, RetrievesRangesFromARealServerOneAfterAnother) {
    testsupport::TempDir root;
    std::string content;
    for (int i = 0; i < 400000; ++i) content += static_cast<char>('a' + i % 26 + i / 9973 % 3);
    testsupport::WriteFile(root.File("game.bin"), content);
    testsupport::FtpServer ftp(root.path());
    ASSERT_TRUE(ftp.ok());
    CP2SFtpClient client;
    ASSERT_TRUE(client.Login("127.0.0.1", ftp.user(), ftp.password(), ftp.port()));
    // Each range ends early (the data connection is closed before the file's end) and the
    // control connection stays in step for the next one.
    for (uint64_t offset : {uint64_t{184320}, uint64_t{0}, uint64_t{368640}}) {
        SCOPED_TRACE(offset);
        ASSERT_TRUE(client.Retrieve("game.bin", CP2SFtpClient::kRetrieve, offset));
        std::string got;
        char buffer[4096];
        while (got.size() < 10000) {
            int n = client.ReceiveData(buffer, sizeof(buffer));
            if (n <= 0) break;
            got.append(buffer, n);
        }
        ASSERT_GE(got.size(), 10000u);
        EXPECT_EQ(got.substr(0, 10000), content.substr(offset, 10000));
        EXPECT_TRUE(client.CloseData());
    }
    // A file's size; a missing file has none, and the session stays in step after it.
    EXPECT_EQ(client.Size("game.bin"), std::optional<uint64_t>(content.size()));
    EXPECT_EQ(client.Size("none.bin"), std::nullopt);
    EXPECT_EQ(client.LastReply().GetCode(), 550);
    EXPECT_EQ(client.Size("game.bin"), std::optional<uint64_t>(content.size()));
    CP2SFtpClient wrong;
    EXPECT_FALSE(wrong.Login("127.0.0.1", ftp.user(), "not-it", ftp.port()));
    EXPECT_EQ(wrong.LastReply().GetCode(), 530);  // the reply it failed on
    EXPECT_TRUE(client.Quit());
}

}  // namespace
