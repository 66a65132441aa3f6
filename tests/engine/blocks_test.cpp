// Blocks, block bundles, the part thread's passes and state-file entries, and the speed counter.

#include "blockbundle.h"
#include "engineconst.h"
#include "knownpartfile.h"
#include "partdownloadthread.h"
#include "piece.h"
#include "speedcounter.h"

#include "tempdir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace kestrel;

namespace {

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + i / 1300);
    return bytes;
}

TEST(KestrelPiece, CountsUnitsOfItsSize) {
    CPiece full(184320, 0, 0);
    EXPECT_EQ(full.GetUnitCount(), 142);
    EXPECT_EQ(full.UnitLength(0), 1300u);
    EXPECT_EQ(full.UnitLength(141), 1020u);
    EXPECT_EQ(full.UnitLength(142), 0u);
    CPiece one(1, 5, 0);
    EXPECT_EQ(one.GetUnitCount(), 1);
    EXPECT_EQ(one.UnitLength(0), 1u);
    CPiece tooLarge(CPiece::kMaxSize + 1, 0, 0);  // more than 1024 units
    EXPECT_EQ(tooLarge.GetUnitCount(), 0);
    uint8_t byte = 0;
    EXPECT_FALSE(tooLarge.Write(0, 1, &byte));
}

TEST(KestrelPiece, WritesOnlyWholeUnitsInsideTheBlock) {
    const uint64_t base = 1'000'000;
    const auto bytes = Pattern(2 * 1300, 3);
    struct Case {
        const char* what;
        uint64_t offset;
        uint32_t length;
        bool ok;
    };
    const Case cases[] = {
        {"first unit", base, 1300, true},
        {"below the block", base - 1300, 1300, false},
        {"not on a unit boundary", base + 1, 1300, false},
        {"more than one unit", base, 2600, false},
        {"part of a unit", base, 1299, false},
        {"the last, short unit", base + 141 * 1300, 1020, true},
        {"the last unit too long", base + 141 * 1300, 1300, false},
        {"past the end", base + 142 * 1300, 1300, false},
        {"an offset that overflows", UINT64_MAX - 100, 1300, false},
        {"nothing", base, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CPiece piece(184320, base, 0);
        EXPECT_EQ(piece.Write(c.offset, c.length, bytes.data()), c.ok);
        EXPECT_EQ(piece.FirstMissing() != 0 || piece.IsReceived(141),
                  c.ok);  // exactly the unit written counts as received
    }
    EXPECT_FALSE(CPiece(184320, base, 0).Write(base, 1300, nullptr));
}

TEST(KestrelPiece, IsReceivedWhenEveryUnitIsInAndReadsBack) {
    const uint64_t base = 184320;
    const auto bytes = Pattern(184320, 9);
    CPiece piece(184320, base, 1);
    for (uint32_t unit = 0; unit < 142; ++unit) {
        EXPECT_EQ(piece.GetState(), CPiece::kFree);
        ASSERT_TRUE(piece.Write(base + unit * 1300, piece.UnitLength(unit), &bytes[unit * 1300]));
    }
    EXPECT_EQ(piece.GetState(), CPiece::kReceived);
    EXPECT_EQ(piece.FirstMissing(), 142u);
    std::vector<uint8_t> out(2000);
    EXPECT_EQ(piece.Read(base + 184320 - 100, 2000, out.data()), 100);  // only what the block has
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 100),
              std::vector<uint8_t>(bytes.end() - 100, bytes.end()));
    EXPECT_EQ(piece.Read(base - 1, 10, out.data()), -1);
    EXPECT_EQ(piece.Read(base + 184320, 10, out.data()), -1);
    EXPECT_EQ(piece.Read(base, 10, nullptr), -1);

    piece.SetRequested(3, true);
    EXPECT_EQ(piece.FirstUnrequested(), 0u);
    piece.ResetRequested();  // requested becomes received: all
    EXPECT_EQ(piece.FirstUnrequested(), 142u);
}

TEST(KestrelBlockBundle, HoldsFiveBlocksAndKeepsOnlyWholeOnesOnCompletion) {
    std::vector<std::unique_ptr<CPiece>> blocks;
    for (int i = 0; i < 6; ++i)
        blocks.push_back(std::make_unique<CPiece>(184320, i * 184320ull, 0));
    CBlockBundle bundle;
    EXPECT_EQ(CBlockBundle::Capacity(), 5);
    EXPECT_FALSE(bundle.Add(nullptr));
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(bundle.Add(blocks[i].get()));
    EXPECT_FALSE(bundle.Add(blocks[5].get()));
    EXPECT_EQ(bundle.Length(), 5 * 184320u);
    EXPECT_EQ(bundle.Offset(), 0u);

    CBlockBundle taken = bundle;  // what a source keeps
    EXPECT_EQ(taken.Buffer(), nullptr);
    taken.Take();
    ASSERT_NE(taken.Buffer(), nullptr);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(blocks[i]->GetState(), CPiece::kAssigned);
    const auto bytes = Pattern(5 * 184320, 1);
    std::copy(bytes.begin(), bytes.end(), taken.Buffer());
    taken.Complete(184320 * 5 / 2);  // two and a half blocks arrived
    EXPECT_EQ(taken.Buffer(), nullptr);
    EXPECT_EQ(blocks[0]->GetState(), CPiece::kReceived);
    EXPECT_EQ(blocks[1]->GetState(), CPiece::kReceived);
    for (int i = 2; i < 5; ++i) EXPECT_EQ(blocks[i]->GetState(), CPiece::kFree);
    EXPECT_EQ(blocks[2]->FirstMissing(), 0u);
    std::vector<uint8_t> out(184320);
    ASSERT_EQ(blocks[1]->Read(184320, 184320, out.data()), 184320);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), bytes.begin() + 184320));
}

// An owner whose URL sources take the first `takes` bundles offered.
class FakeOwner : public CPartOwner {
public:
    bool WriteBlock(CPiece* piece) override {
        written.push_back(piece->GetOffset());
        return true;
    }
    void SavePartInfo(CPartDownloadThread*) override { ++saves; }
    bool DispatchUrlSources(const CBlockBundle* bundle, const CDownloadPeer*) override {
        if (!bundle) return false;
        offered.push_back({bundle->Offset(), bundle->Count()});
        if (takes == 0) return false;
        --takes;
        held.push_back(*bundle);
        held.back().Take();
        return true;
    }
    bool DispatchPeers(CPiece*) override { return false; }
    int VerifyPartHash(const uint8_t*, uint32_t) override { return kVerified; }
    const CDownloadPeer* SourceForRetry(int) override { return nullptr; }

    int takes = 0;
    int saves = 0;
    std::vector<std::pair<uint64_t, int>> offered;
    std::vector<CBlockBundle> held;
    std::vector<uint64_t> written;
};

std::unique_ptr<CKnownPartFile> Part(uint64_t offset, uint32_t size) {
    auto part = std::make_unique<CKnownPartFile>(kHashMd5);
    part->SetOffset(offset);
    part->SetSize(size);
    return part;
}

TEST(KestrelPartThread, CutsAPartIntoBlocks) {
    auto full = Part(kPartSize, static_cast<uint32_t>(kPartSize));
    CPartDownloadThread thread(full.get());
    ASSERT_TRUE(thread.Init());
    ASSERT_EQ(thread.BlockCount(), 53u);
    EXPECT_EQ(thread.Block(52)->GetSize(), 143360u);
    EXPECT_EQ(thread.Block(52)->GetOffset(), kPartSize + 52 * 184320ull);
    EXPECT_EQ(thread.Block(0)->GetPartIndex(), 1);
    EXPECT_EQ(thread.Bitmap().size(), 7u);

    auto tiny = Part(0, 1);
    CPartDownloadThread one(tiny.get());
    ASSERT_TRUE(one.Init());
    ASSERT_EQ(one.BlockCount(), 1u);
    EXPECT_EQ(one.Block(0)->GetSize(), 1u);
    EXPECT_EQ(one.Block(0)->GetUnitCount(), 1);
    EXPECT_FALSE(CPartDownloadThread(nullptr).Init());
}

TEST(KestrelPartThread, OffersRunsOfFreeBlocksAsBundles) {
    auto part = Part(0, 10 * 184320);
    CPartDownloadThread thread(part.get());
    ASSERT_TRUE(thread.Init());
    FakeOwner owner;
    thread.SetOwner(&owner);
    owner.takes = 1;
    EXPECT_FALSE(thread.RunPass());
    // 0-4 taken; 5-9 offered in the same pass and not taken: offered once, left free.
    ASSERT_EQ(owner.offered.size(), 2u);
    EXPECT_EQ(owner.offered[0], (std::pair<uint64_t, int>{0, 5}));
    EXPECT_EQ(owner.offered[1], (std::pair<uint64_t, int>{5 * 184320, 5}));
    EXPECT_EQ(thread.Block(4)->GetState(), CPiece::kAssigned);
    EXPECT_EQ(thread.Block(5)->GetState(), CPiece::kFree);

    // The held bundle arrives; the next pass writes its blocks and records them.
    std::vector<uint8_t> bytes(5 * 184320, 7);
    std::copy(bytes.begin(), bytes.end(), owner.held[0].Buffer());
    owner.held[0].Complete(static_cast<int64_t>(bytes.size()));
    owner.takes = 1;
    thread.RunPass();
    EXPECT_EQ(owner.written, (std::vector<uint64_t>{0, 184320, 368640, 552960, 737280}));
    EXPECT_EQ(thread.WrittenBytes(), 5 * 184320u);
    EXPECT_TRUE(thread.IsBlockDone(4));
    EXPECT_FALSE(thread.IsBlockDone(5));
    EXPECT_EQ(owner.saves, 1);
    // On leaving, blocks held by a source are free again.
    thread.ExitStep();
    EXPECT_EQ(thread.Block(5)->GetState(), CPiece::kFree);
}

TEST(KestrelPartThread, RestoresWrittenBlocksFromTheStateFile) {
    testsupport::TempDir dir;
    const std::string path = dir.File("game.bin.zef.cfg");
    auto part = Part(kPartSize, static_cast<uint32_t>(kPartSize));
    {
        CPartDownloadThread before(part.get());
        ASSERT_TRUE(before.Init());
        for (size_t i : {0, 1, 2, 9}) before.SetBlockDone(i, true);
        before.SetBlockDone(53, true);  // outside the part: ignored
        ASSERT_TRUE(before.SaveBlocks(path, "PartFile0"));
    }
    const std::string text = testsupport::ReadFile(path);
    EXPECT_NE(text.find("p_offset=007094000000000004"), std::string::npos) << text;
    EXPECT_NE(text.find("p_piece_total=3500000035"), std::string::npos) << text;
    EXPECT_NE(text.find("p_piece_status=0702000000000009"), std::string::npos) << text;

    CPartDownloadThread after(part.get());
    ASSERT_TRUE(after.Init());
    ASSERT_TRUE(after.LoadBlocks(path, "PartFile0"));
    EXPECT_EQ(after.WrittenBytes(), 4 * 184320u);
    EXPECT_EQ(after.Block(2)->GetState(), CPiece::kWritten);
    FakeOwner owner;
    after.SetOwner(&owner);
    after.RunPass();
    ASSERT_FALSE(owner.offered.empty());
    EXPECT_EQ(owner.offered[0], (std::pair<uint64_t, int>{kPartSize + 3 * 184320, 5}));

    auto other = Part(0, 184320 * 3);  // another block count
    CPartDownloadThread mismatched(other.get());
    ASSERT_TRUE(mismatched.Init());
    EXPECT_FALSE(mismatched.LoadBlocks(path, "PartFile0"));
    EXPECT_EQ(mismatched.WrittenBytes(), 0u);
}

TEST(KestrelSpeedCounter, ShowsTheLinksRateFromTheFirstDataOn) {
    // 50,000 bytes a second in steps of 100 ms, from 2.3 s after the task's start.
    CSpeedCounter counter;
    counter.RestartWindowAt(0);
    EXPECT_EQ(counter.GetSpeedAt(2'000), 0u);  // nothing yet
    int64_t now = 2'300;
    for (; now <= 30'000; now += 100) {
        counter.AddBytesAt(5'000, now);
        const uint32_t speed = counter.GetSpeedAt(now + 50);
        if (now < 3'300) {
            // The first data show a speed at once, of the order of the rate.
            EXPECT_GE(speed, 50'000u / 4) << "at " << now << " ms";
            EXPECT_LE(speed, 50'000u * 2) << "at " << now << " ms";
            continue;
        }
        // From then on within a tenth of the rate, across the windows of 10 seconds.
        EXPECT_NEAR(speed, 50'000, 5'000) << "at " << now << " ms";
    }
    // When the data stop, the speed goes to 0 once 10 seconds pass without them.
    EXPECT_GT(counter.GetSpeedAt(now + 500), 0u);
    EXPECT_EQ(counter.GetSpeedAt(now + 14'000), 0u);
}

TEST(KestrelSpeedCounter, ARunStartsWithoutTheSpeedOfTheRunBefore) {
    CSpeedCounter counter;
    counter.RestartWindowAt(0);
    for (int64_t now = 100; now <= 12'000; now += 100) counter.AddBytesAt(20'000, now);
    EXPECT_NEAR(counter.GetSpeedAt(12'000), 200'000, 20'000);
    counter.Reset();  // the task stopped
    counter.RestartWindowAt(20'000);
    EXPECT_EQ(counter.GetSpeedAt(21'000), 0u);
    EXPECT_EQ(counter.GetSpeedAt(25'000), 0u);
    counter.AddBytesAt(30'000, 25'100);
    EXPECT_GT(counter.GetSpeedAt(25'400), 0u);

    // The downloaded total is 64 bits wide.
    counter.SetTotal(5'000'000'000ull);
    counter.AddTotal(184'320);
    EXPECT_EQ(counter.GetTotal(), 5'000'184'320ull);
}

TEST(KestrelSpeedCounter, TasksSharingALineAddUpToWhatItCarries) {
    // One task has the whole line of 200,000 bytes a second for 10 s; then a second one starts
    // and they share it.  Both are read together every 100 ms.
    constexpr int64_t kLine = 200'000;
    constexpr int64_t kShareStart = 10'000;
    struct Case {
        const char* name;
        int64_t firstShare;   // of the line, in hundredths, once shared
        int64_t stepMs;       // between the arrivals of each task
        int64_t secondLagMs;  // the second task's arrivals come this much after the first's
    };
    const Case cases[] = {
        {"halves", 50, 100, 0},
        {"three quarters, offset", 75, 100, 30},
        {"small chunks", 50, 20, 10},
        {"one part in five", 20, 200, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSpeedCounter first;
        CSpeedCounter second;
        first.RestartWindowAt(0);
        second.RestartWindowAt(kShareStart);
        const int64_t firstShare = kLine * c.firstShare / 100;
        const int64_t secondShare = kLine - firstShare;
        for (int64_t now = c.stepMs; now <= 30'000; now += c.stepMs) {
            const bool shared = now > kShareStart;
            const int64_t firstRate = shared ? firstShare : kLine;
            first.AddBytesAt(static_cast<uint32_t>(firstRate * c.stepMs / 1000), now);
            if (shared) {
                second.AddBytesAt(static_cast<uint32_t>(secondShare * c.stepMs / 1000),
                                  now + c.secondLagMs);
            }
            if (now % 100 != 0) continue;
            const int64_t readAt = now + 50;
            const int64_t a = first.GetSpeedAt(readAt);
            const int64_t b = second.GetSpeedAt(readAt);
            if (readAt < kShareStart && readAt > 1'000) {
                EXPECT_NEAR(a, kLine, kLine / 20) << "at " << readAt << " ms";
            }
            // A second or so after the second task starts, the two figures add up to the line
            // within 5%; two seconds on each shows its share within 10%.
            if (readAt > kShareStart + 1'200) {
                EXPECT_LE(a + b, kLine + kLine / 20) << "at " << readAt << " ms";
            }
            if (readAt > kShareStart + 2'000) {
                EXPECT_NEAR(a, firstShare, kLine / 10) << "at " << readAt << " ms";
                EXPECT_NEAR(b, secondShare, kLine / 10) << "at " << readAt << " ms";
            }
            // The new task shows a speed within 2 s of its first data.
            if (readAt > kShareStart + 2'000) {
                EXPECT_GT(b, 0) << "at " << readAt << " ms";
            }
        }
    }
}

TEST(KestrelSpeedCounter, AThrottledLinesBurstsReadSteadily) {
    // 175,000 bytes every 3.5 s, each burst read in four pieces 10 ms apart: 50,000 a second.
    CSpeedCounter counter;
    counter.RestartWindowAt(0);
    int64_t lastBurst = 0;
    for (int64_t burst = 500; burst <= 40'000; burst += 3'500) {
        for (int piece = 0; piece < 4; ++piece) counter.AddBytesAt(43'750, burst + piece * 10);
        lastBurst = burst;
        // Read every 250 ms until the next burst.
        for (int64_t now = burst + 100; now < burst + 3'500; now += 250) {
            const uint32_t speed = counter.GetSpeedAt(now);
            EXPECT_GT(speed, 0u) << "at " << now << " ms";
            // From the third burst on, within a tenth of the mean between bursts as well.
            if (burst >= 7'500) {
                EXPECT_NEAR(speed, 50'000, 5'000) << "at " << now << " ms";
            }
        }
    }
    // Bursts that stop: the figure falls, and 10 s after the last one it is 0.
    const uint32_t steady = counter.GetSpeedAt(lastBurst + 3'400);
    EXPECT_LT(counter.GetSpeedAt(lastBurst + 8'000), steady);
    EXPECT_GT(counter.GetSpeedAt(lastBurst + 9'900), 0u);
    EXPECT_EQ(counter.GetSpeedAt(lastBurst + 10'100), 0u);
}

}  // namespace
