/*
 * Checks the file wrapper `CBaseFile` and its locking counterpart `CMutexFileIo` against real
 * files in a temporary folder. The numeric modes given to `Open` correspond to the stdio mode
 * strings in the first test's table: 17 reads, 19 updates in place and 26 creates. The remaining
 * tests cover positions and sizes, calls on a file that is not open, and reads from several
 * threads that share one position.
 */
#include "engine/src/basefile.h"
#include "engine/src/mutexfileio.h"

#include "tempdir.h"

#include <gtest/gtest.h>

#include <atomic>

#include <string>
#include <thread>
#include <vector>

using namespace kestrel;
using testsupport::TempDir;

namespace {

TEST(KestrelBaseFile, AcceptsExactlyTheKnownModes) {
    const std::pair<int, const char*> table[] = {
        {1, "r"},   {2, "r+"},   {3, "r+"},           {5, "a+"},  {6, "a+"},   {7, "a+"},
        {8, "w"},   {10, "w"},   {11, "w+"},          {17, "rb"}, {18, "r+b"}, {19, "r+b"},
        {26, "wb"}, {27, "w+b"}, {0x1000 + 17, "rb"},  // only the low 12 bits count
    };
    for (const auto& [mode, std] : table) EXPECT_STREQ(CBaseFile::StdMode(mode), std) << mode;
    for (int refused : {0, 4, 9, 12, 16, 20, 25, 28, 31})
        EXPECT_EQ(CBaseFile::StdMode(refused), nullptr) << refused;
}

TEST(KestrelBaseFile, RefusedModeStillClosesTheOpenStream) {
    TempDir dir;
    testsupport::WriteFile(dir.File("a"), "abc");
    CBaseFile f;
    ASSERT_TRUE(f.Open(dir.File("a"), 17));
    // Mode 4 is refused, but the earlier stream is closed all the same. After a failed `Open` a
    // caller cannot go on using the previous file.
    EXPECT_FALSE(f.Open(dir.File("a"), 4));
    EXPECT_FALSE(f.IsOpen());
    EXPECT_TRUE(f.Close());  // closing a closed file is fine
}

TEST(KestrelBaseFile, OpensCreatesAndSizes) {
    TempDir dir;
    CBaseFile f;
    EXPECT_FALSE(f.Open(dir.File("missing"), 17));
    ASSERT_TRUE(f.Open(dir.File("new"), 26));
    EXPECT_EQ(f.Write("hello world", 11), 11);
    ASSERT_TRUE(f.Close());

    // Mode 19 is "r+b", which allows reading and writing without truncating, so the 11 bytes just
    // written are still there.
    ASSERT_TRUE(f.Open(dir.File("new"), 19));
    EXPECT_EQ(f.Size(), 11u);
    char buf[8];
    EXPECT_EQ(f.Read(buf, 8), 0);  // Size left the position at the end
    ASSERT_TRUE(f.Seek(CBaseFile::kBegin, 6));
    // Only 5 of the 11 bytes remain after position 6, so a request for 8 returns the shorter
    // count.
    EXPECT_EQ(f.Read(buf, 8), 5);
    EXPECT_EQ(std::string(buf, 5), "world");
    EXPECT_EQ(f.Read(buf, 0), 0);

    // Beyond 4 GiB, sparse: positions are 64-bit.
    const uint64_t big = (uint64_t{1} << 32) + 10;
    // The size is 4294967306, which would shrink to 10 if it were cut to 32 bits anywhere on the
    // way.
    ASSERT_TRUE(f.SetSize(big));
    EXPECT_EQ(f.Size(), big);
    ASSERT_TRUE(f.Seek(CBaseFile::kBegin, static_cast<int64_t>(big - 2)));
    EXPECT_EQ(f.Write("zz", 2), 2);
    ASSERT_TRUE(f.Seek(CBaseFile::kBegin, static_cast<int64_t>(big - 3)));
    EXPECT_EQ(f.Read(buf, 8), 3);
    // The first byte was never written and reads as zero. The explicit length 3 is needed because
    // the literal starts with a null character.
    EXPECT_EQ(std::string(buf, 3), std::string("\0zz", 3));
    ASSERT_TRUE(f.SetSize(4));
    EXPECT_EQ(f.Size(), 4u);
    f.Close();
    EXPECT_EQ(testsupport::ReadFile(dir.File("new")), "hell");
}

TEST(KestrelBaseFile, NotOpenAnswersNeutrally) {
    CBaseFile f;
    char buf[4];
    // A closed file returns 0, the same as the end of a file, so the count alone does not tell the
    // two apart.
    EXPECT_EQ(f.Read(buf, 4), 0);
    EXPECT_EQ(f.Write(buf, 4), 0);
    EXPECT_FALSE(f.Seek(CBaseFile::kBegin, 0));
    EXPECT_EQ(f.Size(), 0u);
    EXPECT_FALSE(f.SetSize(10));
}

TEST(KestrelMutexFileIo, LockedReadRefusesEmptyRequestsAndServesThreads) {
    TempDir dir;
    testsupport::WriteFile(dir.File("d"), std::string(4096, 'x'));
    CMutexFileIo f;
    ASSERT_TRUE(f.Open(dir.File("d"), 17));
    char buf[16];
    // Unlike `Read`, which returns 0 for an empty request, the locked variant answers -1.
    EXPECT_EQ(f.ReadLocked(buf, 0), -1);
    EXPECT_EQ(f.ReadLocked(nullptr, 4), -1);
    std::vector<std::thread> threads;
    std::atomic<int64_t> total{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            char b[64];
            // 4 threads x 16 reads x 64 bytes is exactly the 4096 bytes of the file, so a short or
            // failed read would lower the total.
            for (int i = 0; i < 16; ++i) total += f.ReadLocked(b, 64);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(total.load(), 4096);  // every byte read exactly once, none twice
}

}  // namespace
