// The URL sources of a download: the HTTP and FTP transfers against real servers and scripted
// answers, the source's retries and bundles, and the part-hash list fetch.

#include "enginetuning.h"
#include "p2sdownloadpeer.h"
#include "p2sfiledatatransferbyftp.h"
#include "parthashlist.h"
#include "socketfiledatatransferbyhttp.h"
#include "speedcounter.h"
#include "utility.h"

#include "eventually.h"
#include "ftpserver.h"
#include "loopbackserver.h"
#include "nginxserver.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace kestrel;
using testsupport::TempDir;

namespace {

std::string Content(size_t n) {
    std::string data(n, '\0');
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<char>(i * 131 + i / 4096);
    return data;
}

// Polls a transfer until it leaves "running"; a transfer still running after a minute fails the
// test (and answers kRunning) instead of hanging it.
int Finish(CSocketFileDataTransfer& transfer, int32_t& bytes) {
    int status = CSocketFileDataTransfer::kRunning;
    const bool ended = testsupport::Eventually(
        [&] { return (status = transfer.GetResult(&bytes)) != CSocketFileDataTransfer::kRunning; },
        60000);
    EXPECT_TRUE(ended) << "the transfer never ended";
    return status;
}

TEST(KestrelHttpTransfer, FetchesRangesFromNginx) {
    TempDir root;
    const std::string data = Content(3'000'000);
    testsupport::WriteFile(root.File("f.bin"), data);
    testsupport::NginxServer nginx(root.path());
    ASSERT_TRUE(nginx.ok()) << nginx.errorLog();
    CSocketFileDataTransferByHTTP transfer;
    ASSERT_EQ(transfer.Open(nginx.Url("/f.bin")), 0);
    for (uint64_t offset : {uint64_t{0}, uint64_t{184320}, uint64_t{2'700'000}}) {
        SCOPED_TRACE(offset);
        const int32_t length = offset == 2'700'000 ? 300'000 : 921'600;
        std::vector<uint8_t> buffer(length);
        ASSERT_GT(transfer.Start(buffer.data(), length, offset, true), 0);
        int32_t bytes = 0;
        EXPECT_EQ(Finish(transfer, bytes), CSocketFileDataTransfer::kDone);
        EXPECT_EQ(bytes, length);
        EXPECT_EQ(std::string(buffer.begin(), buffer.end()), data.substr(offset, length));
    }
    std::vector<uint8_t> small(1000);
    EXPECT_EQ(transfer.Start(small.data(), 1000, 5, false), 1000);  // on the caller's thread
    EXPECT_EQ(std::string(small.begin(), small.end()), data.substr(5, 1000));
    CSocketFileDataTransferByHTTP missing;
    EXPECT_EQ(missing.Open(nginx.Url("/none.bin")), -1);
}

// Answers by the request's path, as a server might.
void ScriptedHttp(int fd, const std::string& data, uint16_t port) {
    const std::string head = testsupport::ReadHttpHead(fd);
    const std::string path = head.substr(4, head.find(' ', 4) - 4);
    auto send = [fd](const std::string& status, const std::string& headers,
                     const std::string& body) {
        testsupport::SendAll(fd, "HTTP/1.1 " + status + "\r\n" + headers +
                                     "Content-Length: " + std::to_string(body.size()) +
                                     "\r\nConnection: close\r\n\r\n" + body);
    };
    const std::string self = "http://127.0.0.1:" + std::to_string(port);
    if (path == "/right206") {
        send("206 Partial Content", "Content-Range: bytes 1000-1999/5000\r\n",
             data.substr(1000, 1000));
    } else if (path == "/wrong206") {
        send("206 Partial Content", "Content-Range: bytes 0-999/5000\r\n", data.substr(0, 1000));
    } else if (path == "/bare206") {
        send("206 Partial Content", "", data.substr(1000, 1000));
    } else if (path == "/whole200") {
        send("200 OK", "", data);
    } else if (path == "/short") {
        send("206 Partial Content", "Content-Range: bytes 1000-1499/5000\r\n",
             data.substr(1000, 500));
    } else if (path == "/gone") {
        send("404 Not Found", "", "");
    } else if (path == "/to-right") {
        send("302 Found", "Location: " + self + "/right206\r\n", "");
    } else if (path == "/to-ftp") {
        send("302 Found", "Location: ftp://127.0.0.1/x\r\n", "");
    } else if (path.rfind("/hop", 0) == 0) {
        const int n = std::stoi(path.substr(4));
        send("302 Found",
             "Location: " + self + (n == 0 ? "/right206" : "/hop" + std::to_string(n - 1)) + "\r\n",
             "");
    } else if (path == "/noloc") {
        send("302 Found", "", "");
    } else if (path == "/to-https") {
        send("302 Found", "Location: https://127.0.0.1/right206\r\n", "");
    } else if (path.rfind("/code", 0) == 0) {
        send(path.substr(5) + " Trouble", "", "");
    } else if (path == "/chunked") {
        testsupport::SendAll(fd,
                             "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: "
                             "close\r\n\r\n" +
                                 testsupport::ChunkedBody(data));
    } else if (path == "/badchunks") {
        testsupport::SendAll(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n" +
                                     data.substr(0, 16) + "XX" + data);
    } else if (path == "/gzip") {
        testsupport::SendAll(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n");
    }
}

TEST(KestrelHttpTransfer, KeepsOnlyBytesOfTheRangeAskedFor) {
    const std::string data = Content(5000);
    uint16_t port = 0;
    testsupport::LoopbackServer server([&](int fd) { ScriptedHttp(fd, data, port); });
    ASSERT_TRUE(server.ok());
    port = server.port();
    constexpr int kDone = CSocketFileDataTransfer::kDone;
    constexpr int kFailed = CSocketFileDataTransfer::kFailed;
    struct Case {
        std::string path;
        uint64_t offset;
        int status;
        int32_t bytes;
        bool refused = false;  // the answer says the source can never serve the file
        uint64_t size = 0;     // the file's size as the download knows it; 0: unknown
    };
    const Case cases[] = {
        {"/right206", 1000, kDone, 1000},
        {"/right206", 1000, kDone, 1000, false, 5000},
        {"/right206", 1000, kFailed, 0, true, 6000},  // a 206 of a file of another size
        {"/wrong206", 1000, kFailed, 0},              // bytes of another offset
        {"/bare206", 1000, kFailed, 0},
        {"/whole200", 1000, kFailed, 0},  // range ignored
        {"/whole200", 0, kDone, 1000},    // its start is right
        {"/whole200", 0, kDone, 1000, false, 5000},
        {"/whole200", 0, kFailed, 0, true, 4000},  // a length of another size
        {"/short", 1000, kFailed, 500},            // ended early
        {"/gone", 1000, kFailed, 0, true},
        {"/to-right", 1000, kDone, 1000},
        {"/hop4", 1000, kDone, 1000},         // 5 redirects
        {"/hop5", 1000, kFailed, 0, true},    // 6 redirects
        {"/to-ftp", 1000, kFailed, 0, true},  // a scheme we do not follow
        {"/to-https", 1000, kFailed, 0, true},
        {"/noloc", 1000, kFailed, 0, true},
        // Answers that say no for good, and passing trouble.
        {"/code403", 1000, kFailed, 0, true},
        {"/code410", 1000, kFailed, 0, true},
        {"/code416", 1000, kFailed, 0, true},
        {"/code408", 1000, kFailed, 0},
        {"/code429", 1000, kFailed, 0},
        {"/code500", 1000, kFailed, 0},
        {"/code503", 1000, kFailed, 0},
        // A body in chunks gives the file's bytes only; framing we cannot take apart refuses.
        {"/chunked", 0, kDone, 1000, false, 5000},
        {"/chunked", 1000, kFailed, 0},  // the whole file: a range past its start is not read to
        {"/badchunks", 0, kFailed, 16, true},
        {"/gzip", 0, kFailed, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " @" + std::to_string(c.offset) + " of " + std::to_string(c.size));
        CSocketFileDataTransferByHTTP transfer;
        transfer.SetExpectedSize(c.size);
        std::vector<uint8_t> buffer(1000, 0xEE);
        ASSERT_EQ(transfer.Open(server.HttpUrl(c.path)), -1);  // HEAD gets no answer it likes
        EXPECT_FALSE(transfer.Refused());  // no answer at all is passing trouble
        ASSERT_GT(transfer.Start(buffer.data(), 1000, c.offset, true), 0);
        int32_t bytes = -1;
        EXPECT_EQ(Finish(transfer, bytes), c.status);
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(transfer.Refused(), c.refused);
        EXPECT_EQ(transfer.Answer().empty(), c.status == kDone);
        if (c.status == kDone) {
            EXPECT_EQ(std::string(buffer.begin(), buffer.end()), data.substr(c.offset, 1000));
        }
    }
}

// A server that ignores ranges answers every GET with the whole file: its one answer serves the
// ranges in turn, and a range past its start is read to only when the source may.
TEST(KestrelHttpTransfer, AWholeFileAnswerServesTheRangesThatFollow) {
    const std::string data = Content(5000);
    std::atomic<int> gets{0};
    testsupport::LoopbackServer server([&](int fd) {
        if (testsupport::ReadHttpHead(fd).rfind("GET ", 0) == 0) ++gets;
        testsupport::SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + data);
    });
    ASSERT_TRUE(server.ok());
    CSocketFileDataTransferByHTTP transfer;
    ASSERT_EQ(transfer.Open(server.HttpUrl("/whole200")), 0);
    EXPECT_EQ(transfer.ContinuesAt(), -1);
    std::vector<uint8_t> buffer(2000);
    for (uint64_t offset : {uint64_t{0}, uint64_t{2000}}) {
        ASSERT_GT(transfer.Start(buffer.data(), 2000, offset, true), 0);
        int32_t bytes = 0;
        EXPECT_EQ(Finish(transfer, bytes), CSocketFileDataTransfer::kDone);
        EXPECT_EQ(std::string(buffer.begin(), buffer.end()), data.substr(offset, 2000));
        EXPECT_EQ(transfer.ContinuesAt(), static_cast<int64_t>(offset + 2000));
    }
    EXPECT_TRUE(transfer.RangesIgnored());
    EXPECT_EQ(gets.load(), 1);

    CSocketFileDataTransferByHTTP resumed;
    ASSERT_EQ(resumed.Open(server.HttpUrl("/whole200")), 0);
    resumed.SetMaySkip(true);
    ASSERT_GT(resumed.Start(buffer.data(), 2000, 3000, true), 0);
    int32_t bytes = 0;
    EXPECT_EQ(Finish(resumed, bytes), CSocketFileDataTransfer::kDone);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), data.substr(3000, 2000));
}

TEST(KestrelHttpTransfer, StopEndsATransferWaitingOnASilentServer) {
    testsupport::LoopbackServer silent([](int fd) {
        testsupport::ReadHttpHead(fd);
        testsupport::WaitForClose(fd);
    });
    ASSERT_TRUE(silent.ok());
    auto transfer = std::make_unique<CSocketFileDataTransferByHTTP>();
    ASSERT_EQ(transfer->Open(silent.HttpUrl("/f")), -1);
    std::vector<uint8_t> buffer(100);
    ASSERT_GT(transfer->Start(buffer.data(), 100, 0, true), 0);
    int32_t bytes = 0;
    EXPECT_EQ(transfer->GetResult(&bytes), CSocketFileDataTransfer::kRunning);
    transfer->Stop();  // returns only after the thread ended
    EXPECT_NE(transfer->GetResult(&bytes), CSocketFileDataTransfer::kRunning);
    transfer.reset();
}

TEST(KestrelFtpTransfer, ReadsFtpUrls) {
    struct Case {
        std::string url;
        bool ok;
        std::string host, user, password, path;
        uint16_t port;
    };
    const Case cases[] = {
        {"ftp://tovi:pw@10.0.0.5:2121/dir/file", true, "10.0.0.5", "tovi", "pw", "dir/file", 2121},
        {"ftp://:pw@10.0.0.5/f", true, "10.0.0.5", "anonymous", "pw", "f", 21},
        // Without a user name: anonymous, as servers that refuse an empty USER expect.
        {"ftp://10.0.0.5/f", true, "10.0.0.5", "anonymous", "anonymous@", "f", 21},
        {"  FTP://10.0.0.5\\f", true, "10.0.0.5", "anonymous", "anonymous@", "f", 21},
        {"ftp://tovi@10.0.0.5/f", true, "10.0.0.5", "tovi", "", "f", 21},
        // Names are sent as the bytes they stand for, written encoded or not.
        {"ftp://us%40er:p%3Aw@10.0.0.5/d/%E6%B5%8B%20x.bin", true, "10.0.0.5", "us@er", "p:w",
         "d/\xE6\xB5\x8B x.bin", 21},
        {"ftp://10.0.0.5/d/\xE6\xB5\x8B x.bin", true, "10.0.0.5", "anonymous", "anonymous@",
         "d/\xE6\xB5\x8B x.bin", 21},
        {"ftp://10.0.0.5/f%0D%0ADELE%20f", false, "", "", "", "", 0},
        {"ftp://10.0.0.5", false, "", "", "", "", 0},
        {"ftp://10.0.0.5/", false, "", "", "", "", 0},
        {"ftp:///f", false, "", "", "", "", 0},
        {"ftp://10.0.0.5:0/f", false, "", "", "", "", 0},
        {"ftp://10.0.0.5:70000/f", false, "", "", "", "", 0},
        {"http://10.0.0.5/f", false, "", "", "", "", 0},
        {"ftp://10.0.0.5/f\r\nDELE f", false, "", "", "", "", 0},
        {"ftp://u:p\nw@10.0.0.5/f", false, "", "", "", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        CP2SFileDataTransferByFtp transfer;
        ASSERT_EQ(transfer.ReadUrl(c.url), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(transfer.Host(), c.host);
        EXPECT_EQ(transfer.User(), c.user);
        EXPECT_EQ(transfer.Password(), c.password);
        EXPECT_EQ(transfer.Path(), c.path);
        EXPECT_EQ(transfer.Port(), c.port);
    }
}

TEST(KestrelFtpTransfer, FetchesRangesFromPyftpdlib) {
    TempDir root;
    const std::string data = Content(2'000'000);
    std::filesystem::create_directories(root.File("dir"));
    testsupport::WriteFile(root.File("dir/f.bin"), data);
    testsupport::FtpServer ftp(root.path());
    ASSERT_TRUE(ftp.ok());
    const std::string url = ftp.Url("/dir/f.bin");
    CP2SFileDataTransferByFtp transfer;
    ASSERT_EQ(transfer.Open(url), 0);
    struct Case {
        uint64_t offset;
        int32_t length;
        int status;
        int32_t bytes;
    };
    for (const Case& c : {Case{921600, 921600, CSocketFileDataTransfer::kDone, 921600},
                          Case{0, 184320, CSocketFileDataTransfer::kDone, 184320},
                          // The file ends before the range: what came counts, the rest fails.
                          Case{1'900'000, 184320, CSocketFileDataTransfer::kFailed, 100'000},
                          Case{1'000'000, 1000, CSocketFileDataTransfer::kDone, 1000}}) {
        SCOPED_TRACE(c.offset);
        std::vector<uint8_t> buffer(c.length);
        ASSERT_GT(transfer.Start(buffer.data(), c.length, c.offset, true), 0);
        int32_t bytes = 0;
        EXPECT_EQ(Finish(transfer, bytes), c.status);
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + bytes),
                  data.substr(c.offset, bytes));
    }
    CP2SFileDataTransferByFtp wrong;
    EXPECT_EQ(wrong.Open("ftp://" + ftp.user() + ":bad@127.0.0.1:" + std::to_string(ftp.port()) +
                         "/dir/f.bin"),
              -1);
}

std::vector<std::unique_ptr<CPiece>> Blocks(int n) {
    std::vector<std::unique_ptr<CPiece>> blocks;
    for (int i = 0; i < n; ++i)
        blocks.push_back(std::make_unique<CPiece>(184320, i * 184320ull, 0));
    return blocks;
}

CBlockBundle BundleOf(const std::vector<std::unique_ptr<CPiece>>& blocks) {
    CBlockBundle bundle;
    for (const auto& block : blocks) bundle.Add(block.get());
    return bundle;
}

// Drives the source until it is no longer busy, for a minute at most.
int32_t Drive(CP2SDownloadPeer& source) {
    const bool done =
        testsupport::Eventually([&] { return source.Transfer() != CDownloadPeer::kBusy; }, 60000);
    EXPECT_TRUE(done) << "the source stayed busy";
    return source.GetState();
}

TEST(KestrelUrlSource, FetchesABundleAndIsReadyAgain) {
    TempDir root;
    const std::string data = Content(5 * 184320);
    testsupport::WriteFile(root.File("f.bin"), data);
    testsupport::NginxServer nginx(root.path());
    ASSERT_TRUE(nginx.ok());
    CSpeedCounter speed;
    CP2SDownloadPeer source;
    EXPECT_FALSE(CP2SDownloadPeer().SetUrl("gopher://x/y"));
    ASSERT_TRUE(source.SetUrl("  " + nginx.Url("/f.bin")));
    EXPECT_EQ(source.GetUrlType(), CP2SDownloadPeer::kHttp);
    source.SetSpeedCounter(&speed);
    EXPECT_EQ(source.Connect(0, 3, 5), CDownloadPeer::kReady);
    auto blocks = Blocks(5);
    source.AssignBundle(BundleOf(blocks));
    EXPECT_EQ(source.GetState(), CDownloadPeer::kBusy);
    EXPECT_EQ(blocks[0]->GetState(), CPiece::kAssigned);
    EXPECT_EQ(Drive(source), CDownloadPeer::kDone);
    for (const auto& block : blocks) EXPECT_EQ(block->GetState(), CPiece::kReceived);
    EXPECT_EQ(source.Failures(), 0);
    EXPECT_EQ(speed.GetTotal(), 0u);                       // received is not written ...
    EXPECT_EQ(speed.Downloaded(UINT64_MAX), 5 * 184320u);  // ... but counts as downloaded
}

// A source in passing trouble (here a server that is busy) is tried again after waits that grow
// to 16 of the engine's seconds, and given up once it failed for 60 of them (here 10 ms each).
TEST(KestrelUrlSource, IsTriedAgainAfterGrowingWaitsAndGivenUpAfterAMinute) {
    EngineTuning::SetSecond(std::chrono::milliseconds(10));
    TempDir root;
    testsupport::NginxServer nginx(root.path(), "    location = /f.bin { return 503; }");
    ASSERT_TRUE(nginx.ok());
    CP2SDownloadPeer source;
    ASSERT_TRUE(source.SetUrl(nginx.Url("/f.bin")));
    std::vector<std::chrono::steady_clock::time_point> tries;
    EXPECT_TRUE(testsupport::Eventually(
        [&] {
            const int before = source.Failures();
            const int32_t state = source.Connect(0, 3, 5);
            if (source.Failures() != before || state == CDownloadPeer::kDiscarded)
                tries.push_back(std::chrono::steady_clock::now());
            return state != CDownloadPeer::kToConnect;
        },
        60'000));
    EngineTuning::Reset();
    EXPECT_EQ(source.GetState(), CDownloadPeer::kDiscarded);
    ASSERT_GE(tries.size(), 6u);
    auto ms = [&](size_t i) {
        return std::chrono::duration<double, std::milli>(tries[i] - tries[i - 1]).count();
    };
    for (size_t i = 1; i < 5; ++i) EXPECT_GE(ms(i), 10.0 * (1 << (i - 1))) << i;
    for (size_t i = 5; i < tries.size(); ++i) EXPECT_GE(ms(i), 160.0) << i;
    const double failing =
        std::chrono::duration<double, std::milli>(tries.back() - tries.front()).count();
    EXPECT_GE(failing, 600.0);
}

// An answer that will not change gives the source up at its first try, whether it comes to the
// HEAD or to a GET; passing trouble leaves it to be tried again.
TEST(KestrelUrlSource, IsGivenUpAtOnceWhenItsServerSaysNoForGood) {
    const uint64_t size = 5 * 184320;
    // "/<HEAD's status>/<GET's status>"; a 200 names the length in the query, else the file's.
    testsupport::LoopbackServer server([&](int fd) {
        const std::string head = testsupport::ReadHttpHead(fd);
        const bool isHead = head.rfind("HEAD ", 0) == 0;
        const size_t path = head.find('/');
        const std::string code = head.substr(path + (isHead ? 1 : 5), 3);
        const size_t query = head.find('?');
        const std::string length = query < head.find('\r')
                                       ? head.substr(query + 1, head.find(' ', query) - query - 1)
                                       : std::to_string(size);
        testsupport::SendAll(fd, "HTTP/1.1 " + code + " Status\r\nContent-Length: " +
                                     (code == "200" ? length : "0") + "\r\n\r\n");
    });
    ASSERT_TRUE(server.ok());
    struct Case {
        std::string path;
        int32_t connected;  // after one Connect
        int32_t fetched;    // after one bundle (when connected)
    };
    const Case cases[] = {
        {"/404/200", CDownloadPeer::kDiscarded, 0},
        {"/410/200", CDownloadPeer::kDiscarded, 0},
        {"/200/200?1500000", CDownloadPeer::kDiscarded, 0},  // another size
        {"/503/200", CDownloadPeer::kToConnect, 0},
        {"/408/200", CDownloadPeer::kToConnect, 0},
        {"/429/200", CDownloadPeer::kToConnect, 0},
        {"/200/403", CDownloadPeer::kReady, CDownloadPeer::kDiscarded},
        {"/200/500", CDownloadPeer::kReady, CDownloadPeer::kToConnect},
        {"/200/429", CDownloadPeer::kReady, CDownloadPeer::kToConnect},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CP2SDownloadPeer source;
        source.SetFileSize(size);
        ASSERT_TRUE(source.SetUrl(server.HttpUrl(c.path)));
        EXPECT_EQ(source.Connect(0, 3, 5), c.connected);
        EXPECT_EQ(source.Failures(), c.connected == CDownloadPeer::kToConnect ? 1 : 0);
        if (c.connected != CDownloadPeer::kReady) continue;
        auto blocks = Blocks(5);
        source.AssignBundle(BundleOf(blocks));
        EXPECT_EQ(Drive(source), c.fetched);
        for (const auto& block : blocks) EXPECT_EQ(block->GetState(), CPiece::kFree);
    }
}

// A listening port that answers one HEAD and then lets its accept queue fill: the kernel
// drops further connection attempts, so a connect to it waits until its time-out.
class FillingListener {
public:
    FillingListener() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        socklen_t size = sizeof(address_);
        address_.sin_family = AF_INET;
        address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address_), size) != 0 ||
            ::listen(listener_, 0) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address_), &size) != 0)
            return;
        port_ = ntohs(address_.sin_port);
        head_ = std::thread([this] {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            testsupport::ReadHttpHead(fd);
            testsupport::SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
            ::close(fd);
        });
    }
    ~FillingListener() {
        ::shutdown(listener_, SHUT_RDWR);
        if (head_.joinable()) head_.join();
        for (int filler : fillers_) ::close(filler);
        ::close(listener_);
    }
    uint16_t port() const { return port_; }
    // After the HEAD: connections nobody accepts, until the queue is full.
    bool Fill() {
        if (head_.joinable()) head_.join();
        for (int& filler : fillers_) {
            filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<const sockaddr*>(&address_), sizeof(address_));
        }
        // The queue holds one; the first filler is in it once its handshake completed.
        pollfd first{fillers_[0], POLLOUT, 0};
        return ::poll(&first, 1, 5000) == 1 && (first.revents & POLLOUT);
    }

private:
    int listener_ = -1;
    sockaddr_in address_{};
    int fillers_[3] = {-1, -1, -1};
    uint16_t port_ = 0;
    std::thread head_;
};

// Connecting is the transfer thread's work: a source whose server does not take the connection
// is busy at once (the task's other sources are dispatched meanwhile), and an abort ends its
// transfer as a failed one that gives the blocks back.
TEST(KestrelUrlSource, ConnectsOnTheTransferThread) {
    FillingListener server;
    ASSERT_NE(server.port(), 0);
    CP2SDownloadPeer source;
    ASSERT_TRUE(source.SetUrl("http://127.0.0.1:" + std::to_string(server.port()) + "/f.bin"));
    ASSERT_EQ(source.Connect(0, 3, 5), CDownloadPeer::kReady);
    ASSERT_TRUE(server.Fill());
    auto blocks = Blocks(2);
    source.AssignBundle(BundleOf(blocks));
    EXPECT_EQ(source.Transfer(), CDownloadPeer::kBusy);  // the connect waits for seconds
    source.Abort();
    EXPECT_EQ(Drive(source), CDownloadPeer::kToConnect);
    EXPECT_EQ(source.Failures(), 1);
    for (const auto& block : blocks) EXPECT_EQ(block->GetState(), CPiece::kFree);
}

TEST(KestrelUrlSource, KeepsTheBlocksThatArrivedBeforeATimeOut) {
    const std::string data = Content(5 * 184320);
    testsupport::LoopbackServer stalling([&](int fd) {
        const std::string head = testsupport::ReadHttpHead(fd);
        if (head.rfind("HEAD", 0) == 0) {
            testsupport::SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        testsupport::SendAll(fd,
                             "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-921599/"
                             "921600\r\n\r\n" +
                                 data.substr(0, 3 * 184320 + 1000));
        testsupport::WaitForClose(fd);  // and then nothing
    });
    ASSERT_TRUE(stalling.ok());
    CP2SDownloadPeer source;
    ASSERT_TRUE(source.SetUrl(stalling.HttpUrl("/f.bin")));
    ASSERT_EQ(source.Connect(0, 3, 5), CDownloadPeer::kReady);
    auto blocks = Blocks(5);
    source.AssignBundle(BundleOf(blocks));
    EXPECT_EQ(Drive(source), CDownloadPeer::kDone);  // a time-out finishes the bundle
    for (int i = 0; i < 3; ++i) EXPECT_EQ(blocks[i]->GetState(), CPiece::kReceived);
    for (int i = 3; i < 5; ++i) EXPECT_EQ(blocks[i]->GetState(), CPiece::kFree);
    EXPECT_EQ(blocks[3]->HeldBytes(), 1000u);  // the start of the block it was in
    EXPECT_EQ(blocks[4]->HeldBytes(), 0u);
    EXPECT_EQ(source.Failures(), 0);
    std::vector<uint8_t> out(184320);
    ASSERT_EQ(blocks[2]->Read(2 * 184320, 184320, out.data()), 184320);
    EXPECT_EQ(std::string(out.begin(), out.end()), data.substr(2 * 184320, 184320));
}

// A server that ends its replies early, its 206 naming more than was asked for: what came is
// kept, also the start of a block, and the next bundle asks from the first missing byte; only a
// reply that brings nothing is a failure.
TEST(KestrelUrlSource, AReplyCutShortIsKeptAndTheNextGoesOnFromItsFirstMissingByte) {
    const std::string data = Content(5 * 184320);
    struct Case {
        size_t sent;
        int whole;  // blocks received
        int32_t state;
        int failures;
    };
    const Case cases[] = {
        {100'000, 0, CDownloadPeer::kDone, 0},
        {184320 + 20000, 1, CDownloadPeer::kDone, 0},
        {0, 0, CDownloadPeer::kToConnect, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        std::mutex lock;
        std::vector<std::string> ranges;
        testsupport::LoopbackServer cutting([&](int fd) {
            const std::string head = testsupport::ReadHttpHead(fd);
            if (head.rfind("HEAD", 0) == 0) {
                testsupport::SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
                return;
            }
            const size_t at = head.find("Range: bytes=");
            const size_t start = at == std::string::npos ? 0 : std::stoul(head.substr(at + 13));
            {
                std::lock_guard<std::mutex> guard(lock);
                ranges.push_back(head.substr(at + 13, head.find('\r', at) - at - 13));
            }
            testsupport::SendAll(fd, "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " +
                                         std::to_string(start) + "-921599/921600\r\n\r\n" +
                                         data.substr(start, c.sent));
        });
        ASSERT_TRUE(cutting.ok());
        CSpeedCounter speed;
        CP2SDownloadPeer source;
        source.SetSpeedCounter(&speed);
        ASSERT_TRUE(source.SetUrl(cutting.HttpUrl("/f.bin")));
        ASSERT_EQ(source.Connect(0, 3, 5), CDownloadPeer::kReady);
        auto blocks = Blocks(5);
        source.AssignBundle(BundleOf(blocks));
        EXPECT_EQ(Drive(source), c.state);
        EXPECT_EQ(source.Failures(), c.failures);
        EXPECT_EQ(speed.Downloaded(UINT64_MAX), c.sent);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(blocks[i]->GetState(), i < c.whole ? CPiece::kReceived : CPiece::kFree) << i;
        const uint32_t held = static_cast<uint32_t>(c.sent % 184320);
        EXPECT_EQ(blocks[c.whole]->HeldBytes(), held);
        if (c.state != CDownloadPeer::kDone) continue;

        // The next bundle starts inside the block where the reply ended.
        CBlockBundle next;
        for (int i = c.whole; i < 5; ++i) next.Add(blocks[i].get());
        EXPECT_EQ(next.Offset(), c.sent);
        source.AssignBundle(next);
        EXPECT_EQ(Drive(source), CDownloadPeer::kDone);
        {
            std::lock_guard<std::mutex> guard(lock);
            ASSERT_EQ(ranges.size(), 2u);
            EXPECT_EQ(ranges[1].substr(0, ranges[1].find('-')), std::to_string(c.sent));
        }
        std::vector<uint8_t> out(184320);
        ASSERT_EQ(blocks[c.whole]->GetState(), CPiece::kReceived);
        ASSERT_EQ(blocks[c.whole]->Read(c.whole * 184320ull, 184320, out.data()), 184320);
        EXPECT_TRUE(std::string(out.begin(), out.end()) == data.substr(c.whole * 184320, 184320));
    }
}

TEST(KestrelUrlSource, ReleaseEndsATransferInFlightAndFreesItsBlocks) {
    testsupport::LoopbackServer silent([](int fd) {
        const std::string head = testsupport::ReadHttpHead(fd);
        if (head.rfind("HEAD", 0) == 0)
            testsupport::SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
        else
            testsupport::WaitForClose(fd);
    });
    ASSERT_TRUE(silent.ok());
    auto source = std::make_unique<CP2SDownloadPeer>();
    ASSERT_TRUE(source->SetUrl(silent.HttpUrl("/f.bin")));
    ASSERT_EQ(source->Connect(0, 3, 5), CDownloadPeer::kReady);
    auto blocks = Blocks(2);
    source->AssignBundle(BundleOf(blocks));
    EXPECT_EQ(source->Transfer(), CDownloadPeer::kBusy);
    source->Abort();
    source->Release();
    source.reset();
    for (const auto& block : blocks) EXPECT_EQ(block->GetState(), CPiece::kFree);
}

TEST(KestrelPartHashList, FetchesAListOfAtMostTheFilesParts) {
    TempDir root;
    uint8_t fileHash[16];
    for (int i = 0; i < 16; ++i) fileHash[i] = static_cast<uint8_t>(0xA0 + i);
    EXPECT_EQ(CPartHashList::ListUrl("http://127.0.0.1:8080/", fileHash),
              "http://127.0.0.1:8080/a/0a/1a/a0a1a2a3a4a5a6a7a8a9aaabacadaeaf.md5");
    const std::string three = Content(48);
    testsupport::WriteFile(root.File("three.md5"), three);
    testsupport::WriteFile(root.File("tail.md5"), three + "12345");
    testsupport::WriteFile(root.File("empty.md5"), "");
    testsupport::NginxServer nginx(root.path(),
                                   "    location = /moved.md5 { return 302 /three.md5; }\n"
                                   "    location = /loop.md5 { return 302 /loop.md5; }");
    ASSERT_TRUE(nginx.ok());
    struct Case {
        std::string path;
        size_t parts;
        bool ok;
        size_t size;
    };
    const Case cases[] = {
        {"/three.md5", 3, true, 3},  {"/tail.md5", 4, true, 3},
        {"/tail.md5", 3, false, 0},  // more than the file's parts can hold
        {"/three.md5", 2, false, 0}, {"/moved.md5", 3, true, 3},
        {"/loop.md5", 3, false, 0},  {"/missing.md5", 3, false, 0},
        {"/empty.md5", 3, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " parts " + std::to_string(c.parts));
        CPartHashList list;
        EXPECT_EQ(list.Fetch(nginx.Url(c.path), c.parts), c.ok);
        EXPECT_EQ(list.IsLoaded(), c.ok);
        EXPECT_EQ(list.Size(), c.size);
    }
    CPartHashList list;
    ASSERT_TRUE(list.Fetch(nginx.Url("/three.md5"), 3));
    uint8_t entry[16];
    ASSERT_TRUE(list.Get(2, entry));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(entry), 16), three.substr(32, 16));
    EXPECT_TRUE(list.Contains(entry));
    EXPECT_FALSE(list.Get(3, entry));
    list.Clear();
    EXPECT_FALSE(list.IsLoaded());
    EXPECT_FALSE(list.Contains(entry));
}

TEST(KestrelPartHashList, ARedirectWithoutLocationFails) {
    testsupport::LoopbackServer server([](int fd) {
        testsupport::ReadHttpHead(fd);
        testsupport::SendAll(fd, "HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n");
    });
    ASSERT_TRUE(server.ok());
    CPartHashList list;
    EXPECT_FALSE(list.Fetch(server.HttpUrl("/a.md5"), 3));
    EXPECT_FALSE(list.IsLoaded());
}

}  // namespace
