// Downloads whose only source is away for a while, ends its replies early or crawls, through the
// exports of the test build of the library with the engine's own seconds: real nginx and proftpd
// go away and come back, a server cuts every reply short, a paced source feeds a slow line.
// Each download must complete byte-equal without the user's help, and its downloaded figure
// must move while data arrive and never go back.

#include "kestrelfixture.h"

#include "eventually.h"
#include "ftpdaemon.h"
#include "nginxserver.h"
#include "pacedhttpsource.h"
#include "publishedfile.h"
#include "standin/engineservers.h"
#include "standin/enginesources.h"
#include "standin/httpserver.h"
#include "tempdir.h"

#include "platform/numberparse.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

using enginetest::ZefUrl;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
using Clock = std::chrono::steady_clock;

using enginetest::Kestrel;
using enginetest::RandomBytes;

namespace {

constexpr uint8_t kComplete = 6;
constexpr uint8_t kFailed = 7;
constexpr uint8_t kDataWrong = 8;

class SourceTrouble : public enginetest::KestrelFixture {
protected:
    SourceTrouble() : KestrelFixture(1000) {}  // a source is given up after a real minute

    // Writes www/<name> and its part-hash list; the file hash.
    std::string Publish(const std::string& name, const std::string& bytes) {
        WriteFile(www_ + "/" + name, bytes);
        return enginetest::PublishPartHashes(www_, bytes);
    }
    void StartEngine(testsupport::NginxServer& check) {
        UseCheckServer(check.port());
        KestrelFixture::StartEngine();
    }
    // Starts the download of `name`, whose sources the search server already names.
    PPHandle Start(const std::string& name, const std::string& bytes, const std::string& hash) {
        const std::string zef = ZefUrl(name, bytes.size(), hash);
        return Kestrel().PPNewDownload(zef.c_str(), (saves_ + "/" + name).c_str(), 1);
    }
    // Starts the download of `name` from `url` alone.
    PPHandle Download(const std::string& name, const std::string& bytes, const std::string& hash,
                      const std::string& url) {
        standin::ServeSources(servers_, {url}, {}, hash);
        return Start(name, bytes, hash);
    }
    static uint8_t Status(PPHandle handle) { return Kestrel().PPGetDownloadStatus(handle); }
    // Waits for completion; stops early when the download fails or its data are wrong.
    static uint8_t WaitDone(PPHandle handle, int limitMs = 240'000) {
        uint8_t now = 0;
        testsupport::Eventually(
            [&] {
                now = Status(handle);
                return now == kComplete || now == kFailed || now == kDataWrong;
            },
            limitMs);
        return now;
    }
};

TEST_F(SourceTrouble, ALoneSourceAwayForAWhileIsWaitedFor) {
    // Both servers pass about 200 KB a second, so each download is under way when they go.
    testsupport::NginxServer nginx(www_, "    limit_rate 200k;\n");
    ASSERT_TRUE(nginx.ok()) << nginx.errorLog();
    testsupport::FtpDaemonOptions slow;
    slow.extraConfig = "TransferRate RETR 200\n";
    testsupport::FtpDaemon ftp(www_, slow);
    ASSERT_TRUE(ftp.ok()) << ftp.errorLog();
    testsupport::NginxServer check(www_);
    ASSERT_TRUE(check.ok());
    StartEngine(check);
    for (const int awaySeconds : {3, 20}) {
        SCOPED_TRACE(std::to_string(awaySeconds) + " s away");
        const std::string tag = std::to_string(awaySeconds);
        const std::string overHttp = RandomBytes(1'500'000, awaySeconds);
        const std::string overFtp = RandomBytes(1'500'000, awaySeconds + 100);
        const std::string httpHash = Publish("http" + tag + ".bin", overHttp);
        const std::string ftpHash = Publish("ftp" + tag + ".bin", overFtp);
        // Both files are named by the search server before either download asks for sources.
        standin::ServeFileSources(servers_, {{httpHash, {nginx.Url("/http" + tag + ".bin")}},
                                             {ftpHash, {ftp.Url("/ftp" + tag + ".bin")}}});
        const PPHandle viaHttp = Start("http" + tag + ".bin", overHttp, httpHash);
        const PPHandle viaFtp = Start("ftp" + tag + ".bin", overFtp, ftpHash);
        ASSERT_NE(viaHttp, 0u);
        ASSERT_NE(viaFtp, 0u);
        // Each server goes as soon as its own download is under way, so that one source that
        // starts late on a loaded machine cannot let the other finish first.
        bool httpAway = false, ftpAway = false;
        uint8_t httpWhenCut = 0, ftpWhenCut = 0;
        ASSERT_TRUE(testsupport::Eventually(
            [&] {
                if (!httpAway && Kestrel().PPGetDownloadedCapability(viaHttp) > 200'000) {
                    httpWhenCut = Status(viaHttp);
                    nginx.Stop();
                    httpAway = true;
                }
                if (!ftpAway && Kestrel().PPGetDownloadedCapability(viaFtp) > 200'000) {
                    ftpWhenCut = Status(viaFtp);
                    ftp.Stop();
                    ftpAway = true;
                }
                return httpAway && ftpAway;
            },
            120'000))
            << "neither server may go before its download is under way\n"
            << nginx.errorLog() << ftp.errorLog();
        ASSERT_NE(httpWhenCut, kComplete) << "too fast to be cut off";
        ASSERT_NE(ftpWhenCut, kComplete) << "too fast to be cut off";
        // The outage itself: both servers are away at least this long.
        std::this_thread::sleep_for(std::chrono::seconds(awaySeconds));
        ASSERT_TRUE(nginx.Start());
        ASSERT_TRUE(ftp.Start()) << ftp.errorLog();
        EXPECT_EQ(WaitDone(viaHttp), kComplete);
        EXPECT_EQ(WaitDone(viaFtp), kComplete);
        EXPECT_TRUE(ReadFile(saves_ + "/http" + tag + ".bin") == overHttp);
        EXPECT_TRUE(ReadFile(saves_ + "/ftp" + tag + ".bin") == overFtp);
    }
}

TEST_F(SourceTrouble, ASourceThatEndsEveryReplyEarlyStillCarriesTheDownload) {
    // Every 206 names the range to the file's end and stops after `cut` bytes; what came is kept
    // and the next request starts at the first missing byte, inside a block.
    testsupport::NginxServer check(www_);
    ASSERT_TRUE(check.ok());
    StartEngine(check);
    for (const size_t cut : {100 * 1024, 500 * 1024}) {
        SCOPED_TRACE(cut);
        const std::string name = "cut" + std::to_string(cut) + ".bin";
        const std::string bytes = RandomBytes(2'000'000, static_cast<unsigned>(cut));
        const std::string hash = Publish(name, bytes);
        standin::HttpServer http;
        size_t sent = 0;
        http.Route("/" + name, [&](const standin::HttpRequest& request) {
            const std::string range = request.Header("Range").value_or("bytes=0-");
            const size_t start =
                platform::ParseInteger<size_t>(std::string_view(range).substr(6)).value_or(0);
            const std::string size = std::to_string(bytes.size());
            if (request.method == "HEAD")
                return standin::HttpResponse::Raw("HTTP/1.1 200 OK\r\nContent-Length: " + size +
                                                  "\r\nConnection: close\r\n\r\n");
            const std::string body = bytes.substr(start, cut);
            sent += body.size();
            return standin::HttpResponse::Raw(
                "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(start) +
                "-" + std::to_string(bytes.size() - 1) + "/" + size + "\r\nContent-Length: " +
                std::to_string(bytes.size() - start) + "\r\nConnection: close\r\n\r\n" + body);
        });
        ASSERT_TRUE(http.Start());
        const PPHandle handle = Download(name, bytes, hash, http.Url("/" + name));
        ASSERT_NE(handle, 0u);
        EXPECT_EQ(WaitDone(handle), kComplete);
        EXPECT_TRUE(ReadFile(saves_ + "/" + name) == bytes);
        // Nothing that came was asked for again, but for the reply the file's end cut itself.
        EXPECT_LT(sent, bytes.size() + cut);
    }
}

TEST_F(SourceTrouble, OnASlowLineTheDownloadedFigureMovesAndNeverGoesBack) {
    // About 12 KB a second: a block takes a quarter of a minute.
    const std::string bytes = RandomBytes(200'000, 9);
    testsupport::NginxServer check(www_);
    ASSERT_TRUE(check.ok());
    const std::string hash = Publish("slow.bin", bytes);
    testsupport::PacedHttpSource source("/slow.bin", bytes);
    source.SetPace(3'000, std::chrono::milliseconds(250));
    ASSERT_TRUE(source.Start());
    StartEngine(check);
    const PPHandle handle = Download("slow.bin", bytes, hash, source.Url());
    ASSERT_NE(handle, 0u);

    uint64_t last = 0;
    Clock::time_point rose = Clock::now();
    double longestStill = 0;
    // Polls as the host does; the figure must not fall, and rise at least every 5 s.
    auto poll = [&] {
        const uint64_t now = Kestrel().PPGetDownloadedCapability(handle);
        EXPECT_GE(now, last) << "went back";
        if (now > last) {
            longestStill =
                std::max(longestStill, std::chrono::duration<double>(Clock::now() - rose).count());
            rose = Clock::now();
            last = now;
        }
        return now;
    };
    ASSERT_TRUE(testsupport::Eventually([&] { return poll() >= 60'000; }, 60'000));
    ASSERT_TRUE(Kestrel().PPPauseDownload(handle));
    const uint64_t paused = Kestrel().PPGetDownloadedCapability(handle);
    EXPECT_GE(paused, last) << "a paused download answers what it holds";
    EXPECT_LT(paused, bytes.size());
    last = paused;
    ASSERT_TRUE(Kestrel().PPRunDownload(handle, 1));
    rose = Clock::now();
    ASSERT_TRUE(testsupport::Eventually(
        [&] {
            poll();
            return Status(handle) == kComplete;
        },
        120'000));
    EXPECT_EQ(Kestrel().PPGetDownloadedCapability(handle), bytes.size());
    EXPECT_LT(longestStill, 5.0);
    EXPECT_TRUE(ReadFile(saves_ + "/slow.bin") == bytes);
    // The bytes held at the pause were not fetched again.
    EXPECT_LT(source.BodyBytes(), bytes.size() + 10'000);
}

}  // namespace
