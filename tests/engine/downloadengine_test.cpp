// Downloads end to end through the shipped library's exports: the stand-in plays the engine's
// servers (registration, login, the source search and the completion report), real nginx and
// pyftpdlib serve the file, nginx also serves the check server's part-hash lists.

#include "kestrel.h"
#include "kestreltesthooks.h"

#include "eventually.h"
#include "freeport.h"
#include "ftpserver.h"
#include "inifile.h"
#include "kestrelfixture.h"
#include "nginxserver.h"
#include "publishedfile.h"
#include "standin/engineservers.h"
#include "standin/enginesources.h"
#include "standin/httpserver.h"
#include "tempdir.h"

#include "platform/md4.h"
#include "platform/process.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using enginetest::HexText;
using enginetest::PartHashes;
using enginetest::ZefUrl;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
using Clock = std::chrono::steady_clock;

using enginetest::Kestrel;
using enginetest::RandomBytes;

namespace {

constexpr uint64_t kPartSize = 9'728'000;

std::string Digest(const EVP_MD* kind, const std::string& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), out, &n, kind, nullptr);
    return std::string(reinterpret_cast<char*>(out), n);
}

bool WaitFor(const std::function<bool()>& done, int seconds) {
    return testsupport::Eventually(done, seconds * 1000);
}

bool CanConnect(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return ok;
}

// Serves `data` as /game.bin with byte ranges, each answer after `delayMs`.
void ServeSlowly(standin::HttpServer& http, const std::string& data, int delayMs) {
    http.Route("/game.bin", [&data, delayMs](const standin::HttpRequest&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        standin::HttpResponse response;
        response.body = data;
        response.rangeable = true;
        return response;
    });
}

// The status and the body bytes of each GET of /game.bin in nginx's access log.
std::vector<std::pair<int, size_t>> Gets(const std::string& log) {
    std::vector<std::pair<int, size_t>> gets;
    for (size_t at = log.find("\"GET /game.bin "); at != std::string::npos;
         at = log.find("\"GET /game.bin ", at + 1)) {
        const size_t status = log.find("\" ", at) + 2;
        gets.push_back({std::stoi(log.substr(status, 3)), std::stoul(log.substr(status + 4))});
    }
    return gets;
}

class KestrelDownload : public enginetest::KestrelFixture {
protected:
    // Publishes a file: its bytes under www/<name> and its part-hash list where the check
    // server serves it; answers the file hash.
    std::string Publish(const std::string& name, const std::string& data,
                        const std::string& root = {}) {
        WriteFile((root.empty() ? www_ : root) + "/" + name, data);
        return enginetest::PublishPartHashes(www_, data);
    }
    // Starts the download of the published file `name` into saves/<name>; its handle.
    PPHandle Download(const std::string& name, size_t size, const std::string& hash) {
        const std::string url = ZefUrl(name, size, hash);
        return Kestrel().PPNewDownload(url.c_str(), (saves_ + "/" + name).c_str(), 1);
    }
    // Waits until the download's status is `status`; fails early on a status it must never take.
    uint8_t WaitStatus(PPHandle handle, uint8_t status, int seconds, uint8_t never = 0) {
        uint8_t now = 0;
        WaitFor(
            [&] {
                now = Kestrel().PPGetDownloadStatus(handle);
                return now == status || (never && now == never);
            },
            seconds);
        return now;
    }
};

TEST_F(KestrelDownload, DownloadsFromHttpAndFtpSourcesAndChecksEveryPart) {
    const std::string data = RandomBytes(24'000'000, 1);
    ASSERT_EQ(data.size() - 2 * kPartSize, 4'544'000u);  // three parts, the last one shorter
    const std::string hash = Publish("game.bin", data);
    testsupport::NginxServer nginx(www_, "    access_log " + dir_.File("access.log") + ";");
    ASSERT_TRUE(nginx.ok()) << nginx.errorLog();
    testsupport::FtpServer ftp(www_);
    ASSERT_TRUE(ftp.ok());
    UseCheckServer(nginx.port());
    standin::ServeSources(servers_, {nginx.Url("/game.bin"), ftp.Url("/game.bin")});
    StartEngine();

    const std::string save = saves_ + "/game.bin";
    const PPHandle handle = Download("game.bin", data.size(), hash);
    ASSERT_NE(handle, 0u);
    ASSERT_EQ(WaitStatus(handle, 6, 180, 7), 6);

    EXPECT_EQ(Digest(EVP_sha256(), ReadFile(save)), Digest(EVP_sha256(), data));
    EXPECT_FALSE(std::filesystem::exists(save + ".zef"));
    EXPECT_FALSE(std::filesystem::exists(save + ".zef.cfg"));
    EXPECT_EQ(std::string(Kestrel().PPGetDownloadFileName(handle)), save);
    // Both searches, and the report of the finished file carrying its hash.
    EXPECT_FALSE(servers_.Received(standin::EngineServers::kPeerSource, 80).empty());
    EXPECT_FALSE(servers_.Received(standin::EngineServers::kUrlSource, 84).empty());
    ASSERT_TRUE(servers_.WaitFor(standin::EngineServers::kPeerSource, 64, 1, 5000));
    const auto report = servers_.Received(standin::EngineServers::kPeerSource, 64).back();
    EXPECT_EQ(report.U16(10), 1);
    EXPECT_EQ(report.Bytes(12, 16), hash);
    // nginx served ranges (206) of the file, but not all of it: the FTP source did the rest.
    size_t httpBytes = 0;
    for (const auto& [status, bytes] : Gets(ReadFile(dir_.File("access.log")))) {
        EXPECT_EQ(status, 206);
        httpBytes += bytes;
    }
    EXPECT_GT(httpBytes, 0u);
    EXPECT_LT(httpBytes, data.size());
}

TEST_F(KestrelDownload, RefusesUrlsThatCannotStartACheckedDownload) {
    ASSERT_TRUE(Kestrel().PPInit(data_.c_str(), "MD5"));
    const std::string hash(32, 'a');
    const std::string zero(32, '0');
    const std::string save = saves_ + "/x.bin";
    for (const std::string& url :
         {"ZEF://../x&5&" + hash + "=", "ZEF://a/b&5&" + hash + "=", "ZEF://a\\b&5&" + hash + "=",
          "ZEF://c:x&5&" + hash + "=", "ZEF://..&5&" + hash + "=", "ZEF://&5&" + hash + "=",
          "ZEF://a\tb&5&" + hash + "=", "ZEF://x.bin&0&" + hash + "=",
          "ZEF://x.bin&+5&" + hash + "=", "ZEF://x.bin&5x&" + hash + "=",
          "ZEF://x.bin&5&" + zero + "=", "ZEF://x.bin&5&" + hash.substr(0, 31) + "=",
          std::string("http://127.0.0.1/x.bin")}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(Kestrel().PPNewDownload(url.c_str(), save.c_str(), 1), 0u);
    }
    EXPECT_FALSE(std::filesystem::exists(save + ".zef"));
}

TEST_F(KestrelDownload, ResumesAfterARestartWithoutFetchingWrittenBlocksAgain) {
    const std::string data = RandomBytes(24'000'000, 2);
    const std::string hash = Publish("game.bin", data);
    testsupport::NginxServer checkServer(www_);
    ASSERT_TRUE(checkServer.ok());
    UseCheckServer(checkServer.port());
    // A slow server, so the engine can be stopped half-way; it records every request.
    standin::HttpServer http;
    ServeSlowly(http, data, 60);
    ASSERT_TRUE(http.Start());
    standin::ServeSources(servers_, {http.Url("/game.bin")});
    StartEngine();

    const std::string save = saves_ + "/game.bin";
    const std::string url = ZefUrl("game.bin", data.size(), hash);
    PPHandle handle = Kestrel().PPNewDownload(url.c_str(), save.c_str(), 1);
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(
        WaitFor([&] { return Kestrel().PPGetDownloadedCapability(handle) >= 12'000'000; }, 120));
    Kestrel().PPStop();
    EXPECT_NE(Kestrel().PPGetDownloadStatus(handle), 6);
    EXPECT_EQ(Kestrel().PPClose(), 0);

    // What the engine holds as written: finished parts, and the blocks of the part in progress.
    const std::string section = HexText(hash);
    kestrel::IniFile known(data_ + "/KnownFile.ini");
    std::vector<std::pair<uint64_t, uint64_t>> written;
    uint64_t writtenBytes = 0;
    for (int part = 0; part < 3; ++part) {
        if (known.ReadInt(section, std::to_string(part) + "_s", -1) == 4) {
            const uint64_t end = std::min<uint64_t>((part + 1) * kPartSize, data.size());
            written.push_back({part * kPartSize, end});
            writtenBytes += end - part * kPartSize;
        }
    }
    kestrel::IniFile state(save + ".zef.cfg");
    uint8_t offset[8] = {}, bitmap[7] = {}, total[4] = {};
    ASSERT_TRUE(state.ReadStruct("PartFile0", "p_offset", offset, 8));
    ASSERT_TRUE(state.ReadStruct("PartFile0", "p_piece_total", total, 4));
    ASSERT_TRUE(state.ReadStruct("PartFile0", "p_piece_status", bitmap, (total[0] + 7) / 8));
    uint64_t partOffset = 0;
    for (int i = 7; i >= 0; --i) partOffset = partOffset << 8 | offset[i];
    for (int block = 0; block < total[0]; ++block) {
        if (bitmap[block / 8] >> (block % 8) & 1) {
            const uint64_t start = partOffset + block * 184'320ull;
            const uint64_t end = std::min<uint64_t>(start + 184'320, data.size());
            written.push_back({start, end});
            writtenBytes += end - start;
        }
    }
    ASSERT_GT(writtenBytes, 0u);
    ASSERT_LT(writtenBytes, data.size());
    auto gets = [&http] {
        std::vector<standin::HttpRequest> out;
        for (auto& request : http.Requests())
            if (request.method == "GET") out.push_back(request);
        return out;
    };
    const size_t before = gets().size();

    StartEngine();
    handle = Kestrel().PPRediscoveryHandle(url.c_str());
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(Kestrel().PPGetDownloadStatus(handle), 5);  // it was running: back as paused
    EXPECT_EQ(Kestrel().PPGetDownloadedCapability(handle), writtenBytes);
    ASSERT_TRUE(Kestrel().PPRunDownload(handle, 1));
    ASSERT_EQ(WaitStatus(handle, 6, 180, 7), 6);
    EXPECT_EQ(Digest(EVP_sha256(), ReadFile(save)), Digest(EVP_sha256(), data));

    const auto requests = gets();
    ASSERT_GT(requests.size(), before);
    for (size_t i = 0; i < requests.size(); ++i) {
        const auto range = requests[i].Header("Range");
        ASSERT_TRUE(range.has_value());
        // As the engine writes it: one "Range: bytes=a-b" line.
        ASSERT_NE(requests[i].head.find("\r\nRange: " + *range + "\r\n"), std::string::npos);
        const size_t dash = range->find('-');
        ASSERT_EQ(range->substr(0, 6), "bytes=");
        const uint64_t first = std::stoull(range->substr(6, dash - 6));
        const uint64_t last = std::stoull(range->substr(dash + 1));
        // Whole blocks: from a block's start to a block's end (a part's last block is shorter).
        EXPECT_EQ(first % kPartSize % 184'320, 0u) << *range;
        const uint64_t end = last + 1;
        EXPECT_TRUE(end % kPartSize % 184'320 == 0 || end % kPartSize == 0 || end == data.size())
            << *range;
        EXPECT_LE(end - first, 5 * 184'320u) << *range;
        if (i < before) continue;
        for (const auto& [start, end] : written)
            EXPECT_FALSE(first < end && last >= start) << *range << " was written before";
    }
    EXPECT_EQ(*requests.front().Header("Range"), "bytes=0-921599");
}

TEST_F(KestrelDownload, APartWithACorruptByteIsFetchedAgainFromTheOtherSource) {
    const std::string data = RandomBytes(12'000'000, 3);
    std::string corrupt = data;
    corrupt[kPartSize + 5000] ^= 0x40;  // one byte of the second part
    const std::string ftpRoot = dir_.File("ftp");
    std::filesystem::create_directories(ftpRoot);
    const std::string hash = Publish("game.bin", data);
    WriteFile(ftpRoot + "/game.bin", corrupt);
    testsupport::NginxServer nginx(www_);
    ASSERT_TRUE(nginx.ok());
    testsupport::FtpServer ftp(ftpRoot);
    ASSERT_TRUE(ftp.ok());
    UseCheckServer(nginx.port());
    standin::ServeSources(servers_, {ftp.Url("/game.bin"), nginx.Url("/game.bin")});
    StartEngine();

    const std::string save = saves_ + "/game.bin";
    const PPHandle handle = Download("game.bin", data.size(), hash);
    ASSERT_NE(handle, 0u);
    ASSERT_EQ(WaitStatus(handle, 6, 180, 7), 6);
    EXPECT_EQ(Digest(EVP_sha256(), ReadFile(save)), Digest(EVP_sha256(), data));
}

TEST_F(KestrelDownload, EndsFailedWhenEverySourceIsCorrupt) {
    const std::string data = RandomBytes(3'000'000, 4);
    std::string corrupt = data;
    corrupt[100] ^= 1;
    const std::string ftpRoot = dir_.File("ftp");
    std::filesystem::create_directories(ftpRoot);
    const std::string hash = Publish("game.bin", data);
    WriteFile(www_ + "/game.bin", corrupt);
    WriteFile(ftpRoot + "/game.bin", corrupt);
    testsupport::NginxServer nginx(www_);
    ASSERT_TRUE(nginx.ok());
    testsupport::FtpServer ftp(ftpRoot);
    ASSERT_TRUE(ftp.ok());
    UseCheckServer(nginx.port());
    standin::ServeSources(servers_, {nginx.Url("/game.bin"), ftp.Url("/game.bin")});
    StartEngine();
    const std::string save = saves_ + "/game.bin";
    const PPHandle handle = Download("game.bin", data.size(), hash);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(WaitStatus(handle, 8, 180, 6), 8);  // failed for wrong data
    EXPECT_FALSE(std::filesystem::exists(save));
}

// The file hash of the platform: the MD4 of a file of one part, else the MD4 of its parts' MD4s.
std::string ChunkedMd4(const std::string& data) {
    auto md4 = [](std::string_view bytes) {
        platform::Md4 hasher;
        hasher.Update(bytes.data(), bytes.size());
        uint8_t out[16];
        hasher.Final(out);
        return std::string(reinterpret_cast<char*>(out), 16);
    };
    if (data.size() <= kPartSize) return md4(data);
    std::string parts;
    for (uint64_t at = 0; at < data.size(); at += kPartSize)
        parts +=
            md4(std::string_view(data).substr(at, std::min<uint64_t>(kPartSize, data.size() - at)));
    return md4(parts);
}

TEST_F(KestrelDownload, WithoutAUsableListTheWholeFileIsCheckedAgainstItsFileHash) {
    const std::string data = RandomBytes(12'000'000, 5);  // two parts
    WriteFile(www_ + "/game.bin", data);
    testsupport::NginxServer nginx(www_);
    ASSERT_TRUE(nginx.ok());
    // No check server at all: nothing listens where reg.cfg points.
    UseCheckServer(testsupport::PickFreePort());
    standin::ServeSources(servers_, {nginx.Url("/game.bin")});
    StartEngine();
    struct Case {
        const char* what;
        std::string name, fileHash;
        uint8_t status;
    };
    const Case cases[] = {
        {"the right file hash", "good.bin", ChunkedMd4(data), 6},
        {"a file hash the data do not have", "bad.bin", Digest(EVP_md5(), data), 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PPHandle handle = Download(c.name, data.size(), c.fileHash);
        ASSERT_NE(handle, 0u);
        ASSERT_EQ(WaitStatus(handle, c.status, 120, c.status == 6 ? 7 : 6), c.status);
        const std::string save = saves_ + "/" + c.name;
        if (c.status == 6) {
            EXPECT_EQ(Digest(EVP_sha256(), ReadFile(save)), Digest(EVP_sha256(), data));
        } else {
            // Never a wrong file under the final name; the data stay for another try.
            EXPECT_FALSE(std::filesystem::exists(save));
            EXPECT_EQ(std::filesystem::file_size(save + ".zef"), data.size());
        }
    }
}

TEST_F(KestrelDownload, WithoutAListAFileThatFailedItsFileHashIsFetchedAgainOnceItsSourceIsMended) {
    const std::string data = RandomBytes(12'000'000, 12);  // two parts
    std::string corrupt = data;
    corrupt[kPartSize + 7000] ^= 0x10;  // one byte of the second part
    WriteFile(www_ + "/game.bin", corrupt);
    testsupport::NginxServer nginx(www_, "    access_log " + dir_.File("access.log") + ";");
    ASSERT_TRUE(nginx.ok()) << nginx.errorLog();
    UseCheckServer(testsupport::PickFreePort());  // no list: only the file hash can tell
    standin::ServeSources(servers_, {nginx.Url("/game.bin")});
    StartEngine();
    const PPHandle handle = Download("game.bin", data.size(), ChunkedMd4(data));
    ASSERT_NE(handle, 0u);
    ASSERT_EQ(WaitStatus(handle, 8, 120, 6), 8);
    const size_t logged = ReadFile(dir_.File("access.log")).size();

    WriteFile(www_ + "/game.bin", data);
    ASSERT_TRUE(Kestrel().PPRunDownload(handle, 1));
    ASSERT_EQ(WaitStatus(handle, 6, 120, 8), 6);
    EXPECT_TRUE(ReadFile(saves_ + "/game.bin") == data);
    EXPECT_EQ(Kestrel().PPGetDownloadedCapability(handle), data.size());
    // No part was kept: the whole file was asked for again.
    size_t again = 0;
    for (const auto& get : Gets(ReadFile(dir_.File("access.log")).substr(logged)))
        again += get.second;
    EXPECT_GE(again, data.size());
}

TEST_F(KestrelDownload, AListOfTheWrongLengthIsNoListAndTheFileHashDecides) {
    const std::string data = RandomBytes(1'000'000, 6);
    const std::string fileHash = ChunkedMd4(data);
    WriteFile(www_ + "/game.bin", data);
    const std::string h = HexText(fileHash);
    const std::string folder =
        www_ + "/" + h.substr(0, 1) + "/" + h.substr(1, 2) + "/" + h.substr(3, 2);
    std::filesystem::create_directories(folder);
    WriteFile(folder + "/" + h + ".md5",
              PartHashes(data) + PartHashes(data));  // two entries, one part
    testsupport::NginxServer nginx(www_);
    ASSERT_TRUE(nginx.ok());
    UseCheckServer(nginx.port());
    standin::ServeSources(servers_, {nginx.Url("/game.bin")});
    StartEngine();
    const PPHandle handle = Download("game.bin", data.size(), fileHash);
    ASSERT_NE(handle, 0u);
    ASSERT_EQ(WaitStatus(handle, 6, 60, 7), 6);
    EXPECT_EQ(ReadFile(saves_ + "/game.bin"), data);
}

TEST_F(KestrelDownload, APartFailingItsCheckIsFetchedAgainWhileLaterPartsGoOn) {
    const std::string data = RandomBytes(4 * kPartSize - 1'000'000, 9);  // four parts
    const std::string hash = Publish("game.bin", data);
    testsupport::NginxServer checkServer(www_);
    ASSERT_TRUE(checkServer.ok());
    UseCheckServer(checkServer.port());
    // The first answer covering byte 5000 carries one wrong byte: the first part fails its check.
    std::mutex lock;
    bool corrupted = false;
    std::vector<uint64_t> starts;  // the first byte of every range asked for, in order
    standin::HttpServer http;
    http.Route("/game.bin", [&](const standin::HttpRequest& request) {
        standin::HttpResponse response;
        response.rangeable = true;
        response.body = data;
        const auto range = request.Header("Range");
        if (request.method == "GET" && range) {
            const uint64_t first = std::stoull(range->substr(6));
            std::lock_guard<std::mutex> guard(lock);
            starts.push_back(first);
            if (!corrupted && first <= 5000 && 5000 < first + 5 * 184'320) {
                corrupted = true;
                response.body[5000] ^= 0x20;
            }
        }
        return response;
    });
    ASSERT_TRUE(http.Start());
    standin::ServeSources(servers_, {http.Url("/game.bin")});
    StartEngine();
    const PPHandle handle = Download("game.bin", data.size(), hash);
    ASSERT_NE(handle, 0u);
    // The bytes counted never pass the file's size: a part fetched again counts once.
    uint64_t most = 0;
    uint8_t status = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(180);
    while ((status = Kestrel().PPGetDownloadStatus(handle)) != 6 && status != 7 &&
           Clock::now() < deadline) {
        most = std::max(most, Kestrel().PPGetDownloadedCapability(handle));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    most = std::max(most, Kestrel().PPGetDownloadedCapability(handle));
    ASSERT_EQ(status, 6);
    EXPECT_EQ(Digest(EVP_sha256(), ReadFile(saves_ + "/game.bin")), Digest(EVP_sha256(), data));
    EXPECT_GT(most, 0u);
    EXPECT_LE(most, data.size());

    std::lock_guard<std::mutex> guard(lock);
    ASSERT_TRUE(corrupted);
    // The first part's first block was asked for twice, and later parts were under way before
    // the second time.
    const auto first = std::find(starts.begin(), starts.end(), 0u);
    ASSERT_NE(first, starts.end());
    const auto again = std::find(first + 1, starts.end(), 0u);
    ASSERT_NE(again, starts.end());
    EXPECT_TRUE(std::any_of(first, again, [](uint64_t at) { return at >= kPartSize; }));
}

TEST_F(KestrelDownload, AfterAStopAndARunWithoutCloseADownloadRunsAgain) {
    const std::string data = RandomBytes(3'000'000, 10);
    const std::string hash = Publish("game.bin", data);
    testsupport::NginxServer checkServer(www_);
    ASSERT_TRUE(checkServer.ok());
    UseCheckServer(checkServer.port());
    // A slow server, so that the download is still running when the engine stops.
    standin::HttpServer http;
    ServeSlowly(http, data, 100);
    ASSERT_TRUE(http.Start());
    standin::ServeSources(servers_, {http.Url("/game.bin")});
    StartEngine();
    const PPHandle handle = Download("game.bin", data.size(), hash);
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(WaitFor([&] { return Kestrel().PPGetDownloadedCapability(handle) > 0; }, 60));
    Kestrel().PPStop();
    // Stopped with the engine, it is paused: it says so.
    EXPECT_EQ(Kestrel().PPGetDownloadStatus(handle), 5);
    uint64_t id = 0;
    ASSERT_TRUE(Kestrel().PPRun(&id));
    ASSERT_TRUE(Kestrel().PPRunDownload(handle, 1));
    ASSERT_EQ(WaitStatus(handle, 6, 120, 7), 6);
    EXPECT_EQ(ReadFile(saves_ + "/game.bin"), data);
}

TEST_F(KestrelDownload, AThirdDownloadWaitsForARunningSlot) {
    // No source anywhere: the tasks keep searching, and running, for seconds.
    standin::ServeSources(servers_, {});
    StartEngine();
    ASSERT_TRUE(Kestrel().SetOption(1, 2));
    std::vector<PPHandle> handles;
    for (int i = 0; i < 3; ++i) {
        const std::string hash = Digest(EVP_md5(), std::to_string(i));
        handles.push_back(Download("f" + std::to_string(i), 1000, hash));
        ASSERT_NE(handles.back(), 0u);
    }
    EXPECT_EQ(Kestrel().PPGetDownloadStatus(handles[0]), 4);
    EXPECT_EQ(Kestrel().PPGetDownloadStatus(handles[1]), 4);
    EXPECT_EQ(Kestrel().PPGetDownloadStatus(handles[2]), 3);
    ASSERT_TRUE(Kestrel().PPPauseDownload(handles[0]));
    EXPECT_EQ(Kestrel().PPGetDownloadStatus(handles[0]), 5);
    EXPECT_EQ(WaitStatus(handles[2], 4, 5), 4);
    // Running it again while both slots are taken queues it.
    ASSERT_TRUE(Kestrel().PPRunDownload(handles[0], 1));
    EXPECT_EQ(Kestrel().PPGetDownloadStatus(handles[0]), 3);
}

TEST_F(KestrelDownload, AOneByteFileCompletes) {
    const std::string data = "x";
    const std::string hash = Publish("one.bin", data);
    testsupport::NginxServer nginx(www_);
    ASSERT_TRUE(nginx.ok());
    UseCheckServer(nginx.port());
    standin::ServeSources(servers_, {nginx.Url("/one.bin")});
    StartEngine();
    const std::string save = saves_ + "/one.bin";
    PPHandle handle = Download("one.bin", 1, hash);
    ASSERT_NE(handle, 0u);
    ASSERT_EQ(WaitStatus(handle, 6, 60, 7), 6);
    EXPECT_EQ(ReadFile(save), data);
    // The finished task leaves the manager, and the file still answers its whole size.
    EXPECT_EQ(Kestrel().PPGetDownloadStatus(handle), 6);
    EXPECT_EQ(Kestrel().PPGetDownloadedCapability(handle), 1u);
}

TEST_F(KestrelDownload, AHostPollingStatusThenBytesNeverReadsAFinishedDownloadAsRunningEmpty) {
    // Many short downloads at once, polled without a pause as a host polls them: the status, then
    // the bytes.  A task that finishes between the two calls leaves the manager; its file must
    // still answer its bytes, so no read pairs "running" with 0 after bytes were seen, bytes
    // never go back, and a complete file reads as its whole size.
    constexpr int kFiles = 40;
    testsupport::NginxServer nginx(www_);
    ASSERT_TRUE(nginx.ok()) << nginx.errorLog();
    UseCheckServer(nginx.port());
    struct Polled {
        PPHandle handle = 0;
        size_t size = 0;
        uint64_t most = 0;
        bool done = false;
    };
    std::vector<Polled> polled;
    std::map<std::string, std::vector<std::string>> sources;
    std::vector<std::pair<std::string, std::string>> files;  // name, hash
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "short" + std::to_string(i) + ".bin";
        const std::string data = RandomBytes(8'000 + 1'500 * static_cast<size_t>(i), 100 + i);
        const std::string hash = Publish(name, data);
        sources[hash] = {nginx.Url("/" + name)};
        files.emplace_back(name, hash);
        polled.push_back({0, data.size()});
    }
    standin::ServeFileSources(servers_, sources);
    StartEngine();
    ASSERT_TRUE(Kestrel().SetOption(1, 10));
    for (int i = 0; i < kFiles; ++i) {
        polled[i].handle = Download(files[i].first, polled[i].size, files[i].second);
        ASSERT_NE(polled[i].handle, 0u) << files[i].first;
    }

    int left = kFiles;
    size_t reads = 0;
    const auto deadline = Clock::now() + std::chrono::minutes(3);
    while (left > 0 && Clock::now() < deadline) {
        for (Polled& p : polled) {
            if (p.done) continue;
            const uint8_t status = Kestrel().PPGetDownloadStatus(p.handle);
            const uint64_t bytes = Kestrel().PPGetDownloadedCapability(p.handle);
            ++reads;
            ASSERT_NE(status, 7) << p.handle;
            ASSERT_GE(bytes, p.most) << "bytes went back, status " << int(status);
            ASSERT_FALSE(status == 4 && bytes == 0 && p.most > 0) << "running at 0 bytes";
            p.most = bytes;
            if (status == 6) {
                EXPECT_EQ(bytes, p.size) << "a complete download reads short";
                p.done = true;
                --left;
            }
        }
    }
    EXPECT_EQ(left, 0) << "downloads still unfinished after " << reads << " reads";
}

// Python's own HTTP server answers every GET with 200 and the whole file, whatever the range.
class RangeIgnoringServer {
public:
    explicit RangeIgnoringServer(const std::string& root) {
        for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
            const uint16_t port = testsupport::PickFreePort();
            auto pid = platform::SpawnProcess({"/usr/bin/python3", "-m", "http.server",
                                               std::to_string(port), "--bind", "127.0.0.1",
                                               "--directory", root});
            if (!pid) continue;
            pid_ = *pid;
            if (WaitFor([&] { return CanConnect(port) || platform::WaitProcess(pid_, 0); }, 20) &&
                CanConnect(port)) {
                port_ = port;
            } else {
                Stop();
            }
        }
    }
    ~RangeIgnoringServer() { Stop(); }
    uint16_t port() const { return port_; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    void Stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        platform::WaitProcess(pid_);
        pid_ = -1;
    }
    pid_t pid_ = -1;
    uint16_t port_ = 0;
};

// Its one answer of the whole file serves every range in turn when it is the only source.
TEST_F(KestrelDownload, AServerIgnoringRangesServesAWholeFileAsTheOnlySource) {
    const std::string small = RandomBytes(500'000, 7);  // one bundle, asked for at offset 0
    const std::string large = RandomBytes(2'000'000, 8);
    const std::string smallHash = Publish("small.bin", small);
    const std::string largeHash = Publish("large.bin", large);
    testsupport::NginxServer checkServer(www_);
    ASSERT_TRUE(checkServer.ok());
    UseCheckServer(checkServer.port());
    RangeIgnoringServer python(www_);
    ASSERT_NE(python.port(), 0);
    standin::ServeSources(servers_, {python.Url("/small.bin")}, {}, smallHash);
    StartEngine();
    PPHandle first = Download("small.bin", small.size(), smallHash);
    ASSERT_NE(first, 0u);
    ASSERT_EQ(WaitStatus(first, 6, 60, 7), 6);
    EXPECT_EQ(ReadFile(saves_ + "/small.bin"), small);

    standin::ServeSources(servers_, {python.Url("/large.bin")}, {}, largeHash);
    PPHandle second = Download("large.bin", large.size(), largeHash);
    ASSERT_NE(second, 0u);
    ASSERT_EQ(WaitStatus(second, 6, 120, 7), 6);
    EXPECT_EQ(ReadFile(saves_ + "/large.bin"), large);
}

}  // namespace

// The engine logs every source it is given by its URL; an FTP source's password stays out of
// the log (kestrel.log beside the executable of the process, the engine's only log).
TEST_F(KestrelDownload, TheLogNeverHoldsAnFtpSourcesPassword) {
    const std::string data = RandomBytes(300'000, 5);
    const std::string hash = Publish("game.bin", data);
    testsupport::NginxServer nginx(www_);
    ASSERT_TRUE(nginx.ok()) << nginx.errorLog();
    testsupport::FtpServer ftp(www_);
    ASSERT_TRUE(ftp.ok());
    UseCheckServer(nginx.port());
    standin::ServeSources(servers_, {ftp.Url("/game.bin")});
    const std::string logPath =
        std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/kestrel.log";
    const size_t logBefore = ReadFile(logPath).size();
    StartEngine();

    const PPHandle handle = Download("game.bin", data.size(), hash);
    ASSERT_NE(handle, 0u);
    ASSERT_EQ(WaitStatus(handle, 6, 120, 7), 6);
    EXPECT_EQ(ReadFile(saves_ + "/game.bin"), data);

    std::string log = ReadFile(logPath);
    if (log.size() >= logBefore) log.erase(0, logBefore);  // else another run started it anew
    EXPECT_NE(log.find("ftp://" + ftp.user() + ":****@127.0.0.1:" + std::to_string(ftp.port())),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find(ftp.password()), std::string::npos) << log;
}
