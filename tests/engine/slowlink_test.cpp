// Downloads over a slow link, through the exports of the test build of the library: the stand-in
// plays the engine's servers and serves the part-hash lists, and the file comes from a source
// that sends it at a pace the test sets, can hold it at a byte count and can go away and come
// back.  What the source counts (requests, byte ranges, bytes sent) tells what the engine asked
// for; no assertion depends on how fast the machine is.

#include "kestrelfixture.h"

#include "eventually.h"
#include "pacedhttpsource.h"
#include "publishedfile.h"
#include "standin/engineservers.h"
#include "standin/enginesources.h"
#include "standin/httpserver.h"
#include "tempdir.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

using enginetest::ZefUrl;
using testsupport::PacedHttpSource;
using testsupport::ReadFile;
using testsupport::TempDir;

using enginetest::Kestrel;
using enginetest::RandomBytes;

namespace {

constexpr uint64_t kBlock = 184'320;

class SlowLink : public enginetest::KestrelFixture {
protected:
    void SetUp() override {
        KestrelFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(checkServer_.Start());
        UseCheckServer(checkServer_.port());
    }

    // Publishes `bytes` on `source` and starts the engine and the download of it as `name`; its
    // handle.
    PPHandle StartDownload(PacedHttpSource& source, const std::string& bytes,
                           const std::string& name = "game.bin") {
        const std::string hash = standin::ServePartHashes(checkServer_, bytes);
        standin::ServeSources(servers_, {source.Url()});
        EXPECT_TRUE(Kestrel().PPInit(data_.c_str(), "MD5"));
        uint64_t id = 0;
        EXPECT_TRUE(Kestrel().PPRun(&id));
        save_ = SavePath(name);
        const std::string url = ZefUrl(name, bytes.size(), hash);
        return Kestrel().PPNewDownload(url.c_str(), save_.c_str(), 1);
    }
    uint8_t WaitStatus(PPHandle handle, uint8_t status, uint8_t never = 0) {
        uint8_t now = 0;
        testsupport::Eventually(
            [&] {
                now = Kestrel().PPGetDownloadStatus(handle);
                return now == status || (never && now == never);
            },
            180'000);
        return now;
    }
    static std::vector<PacedHttpSource::Answer> Gets(const PacedHttpSource& source) {
        std::vector<PacedHttpSource::Answer> gets;
        for (const auto& answer : source.Answers())
            if (answer.method == "GET") gets.push_back(answer);
        return gets;
    }

    std::string save_;
    standin::HttpServer checkServer_;
};

TEST_F(SlowLink, ATransferThatKeepsReceivingIsNeverAbandoned) {
    // A link that passes its data in bursts with pauses of a few seconds between them, as a
    // throttle on a slow line does: every request runs to its end, and no byte goes out twice.
    const std::string bytes = RandomBytes(2 * kBlock + 30'000, 1);
    PacedHttpSource source("/game.bin", bytes);
    source.SetPace(100'000, std::chrono::milliseconds(3500));
    ASSERT_TRUE(source.Start());
    const PPHandle handle = StartDownload(source, bytes);
    ASSERT_NE(handle, 0u);
    ASSERT_EQ(WaitStatus(handle, 6, 7), 6);
    EXPECT_EQ(ReadFile(save_), bytes);
    for (const auto& get : Gets(source))
        EXPECT_FALSE(get.cut) << "bytes " << get.offset << "+" << get.length << " cut after "
                              << get.sent;
    EXPECT_EQ(source.BodyBytes(), bytes.size());
}

TEST_F(SlowLink, APauseOrAStopOfTheEngineKeepsWhatTheTransferUnderWayBrought) {
    const struct {
        const char* what;
        bool engineStops;  // else the download alone is paused
    } cases[] = {{"a pause", false}, {"a stop of the engine", true}};
    unsigned seed = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = RandomBytes(3 * kBlock + 10'000, seed++);
        const uint64_t held = kBlock + kBlock / 2;
        PacedHttpSource source("/game.bin", bytes);
        source.HoldAt(held);
        ASSERT_TRUE(source.Start());
        const PPHandle handle = StartDownload(source, bytes, "game" + std::to_string(seed));
        ASSERT_NE(handle, 0u);
        ASSERT_TRUE(source.WaitUntilHeld());
        // The figure never falls below what the host saw last.
        uint64_t last = 0;
        auto poll = [&] {
            const uint64_t now = Kestrel().PPGetDownloadedCapability(handle);
            EXPECT_GE(now, last) << "went back";
            last = std::max(last, now);
            return now;
        };
        poll();
        if (c.engineStops) {
            Kestrel().PPStop();
        } else {
            ASSERT_TRUE(Kestrel().PPPauseDownload(handle));
        }
        EXPECT_EQ(Kestrel().PPGetDownloadStatus(handle), 5);
        EXPECT_EQ(poll(), held);
        uint64_t id = 0;
        if (c.engineStops) {
            ASSERT_TRUE(Kestrel().PPRun(&id));
        }
        EXPECT_EQ(poll(), held);
        source.Open();
        ASSERT_TRUE(Kestrel().PPRunDownload(handle, 1));
        ASSERT_TRUE(testsupport::Eventually(
            [&] {
                poll();
                return Kestrel().PPGetDownloadStatus(handle) == 6;
            },
            180'000));
        EXPECT_EQ(ReadFile(save_), bytes);
        // What the halted transfer brought was not asked for again.
        const auto gets = Gets(source);
        ASSERT_GE(gets.size(), 2u);
        for (size_t i = 1; i < gets.size(); ++i) EXPECT_GE(gets[i].offset, held);
        Kestrel().PPStop();
        Kestrel().PPClose();
    }
}

TEST_F(SlowLink, WhenItsSourceGoesAwayTheDownloadFailsAndGoesOnFromItsBlocksWhenRunAgain) {
    const std::string bytes = RandomBytes(3 * kBlock + 10'000, 3);
    PacedHttpSource source("/game.bin", bytes);
    source.HoldAt(kBlock + kBlock / 2);
    ASSERT_TRUE(source.Start());
    const PPHandle handle = StartDownload(source, bytes);
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(source.WaitUntilHeld());
    source.GoAway();
    ASSERT_EQ(WaitStatus(handle, 7), 7);  // after a minute of the engine's (short) seconds
    EXPECT_EQ(Kestrel().PPGetDownloadedCapability(handle), kBlock + kBlock / 2);
    const size_t before = Gets(source).size();

    source.Open();
    ASSERT_TRUE(source.ComeBack());
    ASSERT_TRUE(Kestrel().PPRunDownload(handle, 1));
    ASSERT_EQ(WaitStatus(handle, 6, 7), 6);
    EXPECT_EQ(ReadFile(save_), bytes);
    const auto gets = Gets(source);
    ASSERT_GT(gets.size(), before);
    for (size_t i = before; i < gets.size(); ++i) EXPECT_GE(gets[i].offset, kBlock + kBlock / 2);
}

}  // namespace
