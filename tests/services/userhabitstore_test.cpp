// The usage-event store and its file data/UserHabit.dat: what loads, what is refused, and that
// the file on disk is never seen half-written.

#include "services/userhabitstore.h"
#include "services/wireformat.h"

#include "tempdir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// The game id and the time grow with n, so records that are swapped or lost show up: Event(2) has
// game 44 and time 1700000002.
USERHABIT_DATA Event(uint32_t n) {
    USERHABIT_DATA e;
    e.engineUserId = 7;
    e.userId = 5001;
    e.gameId = 42 + n;
    e.areaId = 0x30000001;
    e.time = 1700000000 + n;
    return e;
}

// Four bytes as wire::PutU32 lays them out. The file's head is two of them: the number of records,
// then their total length in bytes.
std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    wire::PutU32(reinterpret_cast<unsigned char*>(s.data()), v);
    return s;
}

// The bytes of Event(0) to Event(n - 1), 28 for each. They are appended with an explicit length
// because a record may contain zero bytes.
std::string Records(uint32_t n) {
    std::string bytes;
    for (uint32_t i = 0; i < n; ++i) {
        unsigned char record[kUserHabitRecordSize];
        EncodeUserHabit(Event(i), record);
        bytes.append(reinterpret_cast<char*>(record), sizeof record);
    }
    return bytes;
}

class UserHabitStoreTest : public ::testing::Test {
protected:
    // The folder is made here, before any store or test file needs it.
    void SetUp() override { std::filesystem::create_directory(dir_.File("data")); }
    std::string FilePath() const { return dir_.File("data/UserHabit.dat"); }

    TempDir dir_;
};

TEST_F(UserHabitStoreTest, OnlyAFileThatHoldsExactlyWhatItsHeadSaysLoads) {
    struct Case {
        const char* name;
        // An empty optional leaves the file out, which differs from an empty string: that makes a
        // file of 0 bytes.
        std::optional<std::string> file;  // none: no file
        int loaded;
    } cases[] = {
        {"missing", std::nullopt, 0},
        {"empty", "", 0},
        {"head cut short", Le32(1), 0},
        {"N = 0", Le32(0) + Le32(0), 0},
        {"two records", Le32(2) + Le32(56) + Records(2), 2},
        {"truncated write", Le32(2) + Le32(56) + Records(2).substr(0, 40), 0},
        {"a byte too many", Le32(2) + Le32(56) + Records(2) + "x", 0},
        {"length lies", Le32(2) + Le32(28) + Records(1), 0},
        {"count lies", Le32(3) + Le32(56) + Records(2), 0},
        {"length 0", Le32(2) + Le32(0), 0},
        // 0x40000001 x 28 wraps round to 28 in 32 bits.
        {"count that wraps", Le32(0x40000001) + Le32(28) + Records(1), 0},
        {"huge length", Le32(0x09249249) + Le32(0xFFFFFFFC) + Records(1), 0},
    };
    // In the last case count and length agree, as 0x09249249 x 28 is exactly 0xFFFFFFFC, but only
    // 28 bytes follow the head. The length must therefore be checked against the real file size
    // too.
    for (const Case& c : cases) {
        std::filesystem::remove(FilePath());
        if (c.file) WriteFile(FilePath(), *c.file);
        CUserHabitStore store(dir_.path());
        EXPECT_EQ(store.GetCount(), c.loaded) << c.name;
        if (c.file) {
            // Loading must not delete or rewrite a file it refuses; only a later change to the
            // store does that.
            EXPECT_EQ(ReadFile(FilePath()), *c.file) << c.name << ": left as it was";
        }
    }
}

TEST_F(UserHabitStoreTest, LoadedRecordsComeBackInOrder) {
    WriteFile(FilePath(), Le32(3) + Le32(84) + Records(3));
    CUserHabitStore store(dir_.path());
    USERHABIT_DATA out[5];
    // Asking for more than is stored is allowed, and the return value says how many were copied: 3
    // of the 5 asked for.
    ASSERT_EQ(store.CopyFirst(out, 5), 3);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(out[i], Event(i));
}

TEST_F(UserHabitStoreTest, EveryChangeRewritesTheWholeFile) {
    CUserHabitStore store(dir_.path());
    std::vector<USERHABIT_DATA> events;
    for (uint32_t i = 0; i < 31; ++i) events.push_back(Event(i));
    store.Append(events.data(), 31);
    // The head's 8 bytes and 31 x 28 = 868 bytes of records make 876.
    EXPECT_EQ(ReadFile(FilePath()), Le32(31) + Le32(31 * 28) + Records(31));

    store.DropFirst(30);
    EXPECT_EQ(store.GetCount(), 1);
    // The remaining record is the last one, which began at byte 30 x 28 = 840 of the records.
    EXPECT_EQ(ReadFile(FilePath()), Le32(1) + Le32(28) + Records(31).substr(30 * 28));

    store.DropFirst(5);  // more than stored
    EXPECT_EQ(store.GetCount(), 0);
    // An emptied store leaves a file with a head of two zeros rather than removing it, and the
    // reload below accepts that as no records.
    EXPECT_EQ(ReadFile(FilePath()), Le32(0) + Le32(0));

    CUserHabitStore reloaded(dir_.path());
    EXPECT_EQ(reloaded.GetCount(), 0);
}

TEST_F(UserHabitStoreTest, TruncatedFileIsReplacedByTheNextEvent) {
    // 30 bytes hold one complete record and 2 bytes of the next. The complete one is not rescued:
    // the file counts as a whole or not at all.
    WriteFile(FilePath(), Le32(2) + Le32(56) + Records(2).substr(0, 30));
    CUserHabitStore store(dir_.path());
    const USERHABIT_DATA e = Event(9);
    store.Append(&e, 1);
    std::string expected = Le32(1) + Le32(28);
    unsigned char record[kUserHabitRecordSize];
    EncodeUserHabit(e, record);
    expected.append(reinterpret_cast<char*>(record), sizeof record);
    EXPECT_EQ(ReadFile(FilePath()), expected);
}

TEST_F(UserHabitStoreTest, ReadersNeverSeeAHalfWrittenFile) {
    CUserHabitStore store(dir_.path());
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, seen{0};
    std::thread reader([&] {
        while (!done) {
            std::error_code ec;
            // Until the first Append there is no file, which is no torn read, so the pass is
            // skipped.
            if (!std::filesystem::exists(FilePath(), ec)) continue;
            const std::string bytes = ReadFile(FilePath());
            ++seen;
            const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
            // A complete file is 8 bytes plus 28 for each record its head counts. A size that does
            // not fit means the reader caught a write halfway.
            if (bytes.size() < 8 || bytes.size() != 8 + size_t(wire::GetU32(p)) * 28) ++torn;
        }
    });
    for (uint32_t i = 0; i < 100; ++i) {
        const USERHABIT_DATA e = Event(i);
        store.Append(&e, 1);
    }
    done = true;
    // Joining comes before the checks, so the counters are final and nothing else is reading the
    // folder.
    reader.join();
    // Without at least one read, a torn count of 0 would prove nothing.
    EXPECT_GT(seen.load(), 0);
    EXPECT_EQ(torn.load(), 0);
    // Nothing but the file itself stays in the folder.
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.File("data"))) {
        (void)entry;
        ++entries;
    }
    // A leftover temporary file from any of the 100 writes would raise the count above 1.
    EXPECT_EQ(entries, 1);
}

TEST_F(UserHabitStoreTest, GlobalPointerFollowsTheStoresLife) {
    // Holds only while no other store is alive in the process, which is why the fixture does not
    // keep one as a member.
    EXPECT_EQ(g_UserHabitStore, nullptr);
    {
        CUserHabitStore store(dir_.path());
        EXPECT_EQ(g_UserHabitStore, &store);
    }
    EXPECT_EQ(g_UserHabitStore, nullptr);
}

}  // namespace
