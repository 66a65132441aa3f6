/*
 * Exercises the log formatter, the text conversion, the log file and the notify callback through
 * what they return, write or deliver. The file tests work on one shared log object, so the fixture
 * releases it around each test; a test opens it, prints, releases it and only then reads the file
 * back. Written lines start with the current time, which no test can predict. TimePrefix therefore
 * checks the shape of that start and returns its length, and the tests compare the text after it.
 */
#include "engine/src/baselog.h"
#include "engine/src/notifysink.h"

#include "tempdir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>

#include <string>
#include <thread>

using namespace kestrel;
using testsupport::TempDir;

namespace {

// Reads "[" then numbers separated by the given separators, then the closing text; the length
// of that prefix, or 0 when the text does not start so.  Numbers must have no leading zero.
size_t TimePrefix(const std::string& text, const std::string& separators,
                  const std::string& close) {
    size_t i = 0;
    if (text.empty() || text[0] != '[') return 0;
    ++i;
    // There is one number more than there are separators, hence the <=. With "::" and "]", the
    // text "[9:5:1]" passes three rounds and gives 7.
    for (size_t field = 0; field <= separators.size(); ++field) {
        size_t start = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
        // Refuses a missing number and a padded one such as "05", while a lone "0" passes.
        if (i == start || (i - start > 1 && text[start] == '0')) return 0;
        if (field < separators.size()) {
            if (i >= text.size() || text[i] != separators[field]) return 0;
            ++i;
        }
    }
    // Here i is at most text.size(), so compare cannot throw; a text that ends too early simply
    // differs from the closing text and gives 0.
    if (text.compare(i, close.size(), close) != 0) return 0;
    return i + close.size();
}

// Six numbers, the first three joined by "-", a blank, the rest joined by ":", then " 6]".
// "[2024-1-2 9:5:1 6]" gives 18.
size_t LogPrefix(const std::string& text) {
    return TimePrefix(text, "-- ::", " 6]");
}

TEST(KestrelLogFormat, ConvertsAsTheEngineFormatterDoes) {
    struct Case {
        std::string expected;
        std::string actual;
    };
    // The formatter departs from printf: "%%" stays as two characters, and "%d" prints a 64-bit or
    // unsigned argument in full by the argument's own type. A conversion without an argument stays
    // as text, and an argument without a conversion is dropped.
    const Case cases[] = {
        {"x:12", FormatLogMessage("%s:%d", {"x", 12})},
        {"%5d 7", FormatLogMessage("%5d %d", {7})},  // a width is text and uses no argument
        {"100%% done", FormatLogMessage("100%% done", {1})},
        {"-5 ffffffff FFFFFFFF", FormatLogMessage("%d %x %X", {-5, -1, -1})},
        {"A b", FormatLogMessage("%c %C", {65, 'b'})},
        {"s=9728001", FormatLogMessage("s=%d", {uint64_t{9728001}})},
        {"id=18446744073709551615", FormatLogMessage("id=%D", {~uint64_t{0}})},
        {"4294967295", FormatLogMessage("%d", {~uint32_t{0}})},
        {"missing %d", FormatLogMessage("missing %d", {})},
        {"(null)", FormatLogMessage("%s", {static_cast<const char*>(nullptr)})},
        {"trailing %", FormatLogMessage("trailing %", {})},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

// URLs and servers' answers arrive in UTF-8 and are written in the log's code page, like the
// messages around them, so the log holds one encoding.
TEST(KestrelLogFormat, WritesTextFromOutsideInTheSystemCodePage) {
    struct Case {
        std::string what, utf8, logged;
    };
    // What cannot be converted is written byte by byte as %XX, so nothing is lost from the log.
    // The bytes B2 E2 would be a valid GBK character, but the input is read as UTF-8 only, so they
    // come out as "%B2%E2".
    const Case cases[] = {
        {"plain", "http://h/a b.bin", "http://h/a b.bin"},
        {"CJK", "http://h/\xE6\xB5\x8B\xE8\xAF\x95.bin", "http://h/\xB2\xE2\xCA\xD4.bin"},
        {"a character GBK lacks", "/\xF0\x9F\x98\x80/\xE6\xB5\x8B", "/%F0%9F%98%80/\xB2\xE2"},
        {"bytes that are no UTF-8", "/\xB2\xE2/\xE6\xB5", "/%B2%E2/%E6%B5"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(CBaseLog::ForeignText(c.utf8), c.logged) << c.what;
}

class KestrelBaseLogTest : public ::testing::Test {
protected:
    // A log left open by an earlier test would make the next Open return false, so the release
    // comes first as well as last. dir_ is destroyed after TearDown, when the log has already been
    // released.
    void SetUp() override { CBaseLog::ReleaseLog(); }
    void TearDown() override { CBaseLog::ReleaseLog(); }
    TempDir dir_;
};

TEST_F(KestrelBaseLogTest, KeepsAFileOfExactlyTheLimitAndDeletesALargerOne) {
    const std::string path = dir_.File("kestrel.log");
    // The limit itself is still allowed: a file of kMaxLogSize bytes is kept and the new record
    // goes behind the old text. One byte more, as in the second half, and the file starts anew.
    testsupport::WriteFile(path, std::string(CBaseLog::kMaxLogSize, 'k'));
    ASSERT_TRUE(CBaseLog::Instance()->Open(path));
    EXPECT_TRUE(LogPrint("after\n"));
    CBaseLog::ReleaseLog();
    std::string kept = testsupport::ReadFile(path);
    EXPECT_EQ(kept.substr(0, CBaseLog::kMaxLogSize), std::string(CBaseLog::kMaxLogSize, 'k'));
    // Only growth is checked, because the length of the time prefix varies with the clock.
    EXPECT_GT(kept.size(), static_cast<size_t>(CBaseLog::kMaxLogSize));

    testsupport::WriteFile(path, std::string(CBaseLog::kMaxLogSize + 1, 'k'));
    ASSERT_TRUE(CBaseLog::Instance()->Open(path));
    EXPECT_TRUE(LogPrint("fresh\n"));
    CBaseLog::ReleaseLog();
    std::string fresh = testsupport::ReadFile(path);
    // The prefix is looked for at offset 0, so this also shows that none of the old 'k' bytes
    // remain in front of the record.
    size_t prefix = LogPrefix(fresh);
    ASSERT_GT(prefix, 0u) << fresh;
    EXPECT_EQ(fresh.substr(prefix), "fresh\n");
}

TEST_F(KestrelBaseLogTest, RecordsCarryTheTimePrefixAndTheSystemCodePage) {
    const std::string path = dir_.File("kestrel.log");
    ASSERT_TRUE(CBaseLog::Instance()->Open(path));
    // The refused call leaves the first opening in force: both records below still reach the file.
    EXPECT_FALSE(CBaseLog::Instance()->Open(path));  // already open
    LogPrint("p2sp 初始化完成\n");
    LogPrint("register:ip=%s port=%d\n", "127.0.0.1", 6456);
    CBaseLog::ReleaseLog();
    std::string text = testsupport::ReadFile(path);
    // No leading zeros: 9:05:01 is written 9:5:1.
    EXPECT_GT(LogPrefix(text), 0u) << text;
    // "初始化完成" in CP936.
    EXPECT_NE(text.find("p2sp \xB3\xF5\xCA\xBC\xBB\xAF\xCD\xEA\xB3\xC9\n"), std::string::npos);
    // Searching from "6]" shows that the message follows the prefix directly, with no blank, and
    // that the second record has a prefix of its own.
    EXPECT_NE(text.find("6]register:ip=127.0.0.1 port=6456\n"), std::string::npos);
}

TEST_F(KestrelBaseLogTest, ThreadsWriteWholeRecords) {
    const std::string path = dir_.File("kestrel.log");
    ASSERT_TRUE(CBaseLog::Instance()->Open(path));
    // Each thread repeats a single letter, so a record mixed from two writes would hold both
    // letters or a prefix in its middle.
    const std::string a(3000, 'a'), b(3000, 'b');
    std::thread ta([&] {
        for (int i = 0; i < 200; ++i) LogPrint("%s\n", a);
    });
    std::thread tb([&] {
        for (int i = 0; i < 200; ++i) LogPrint("%s\n", b);
    });
    // Both threads must have ended before ReleaseLog, since LogPrint uses the shared log.
    ta.join();
    tb.join();
    CBaseLog::ReleaseLog();
    std::string text = testsupport::ReadFile(path);
    size_t start = 0, lines = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // This has to be an ASSERT: with npos, end + 1 would wrap to 0 and the loop would start
        // over without end.
        ASSERT_NE(end, std::string::npos);
        std::string record = text.substr(start, end - start);
        size_t prefix = LogPrefix(record);
        ASSERT_GT(prefix, 0u);
        record = record.substr(prefix);
        EXPECT_TRUE(record == a || record == b);
        start = end + 1;
        ++lines;
    }
    // 200 records from each thread: none lost and none split into two lines.
    EXPECT_EQ(lines, 400u);
}

TEST_F(KestrelBaseLogTest, ClosedLogWritesNothing) {
    EXPECT_FALSE(CBaseLog::Instance()->IsOpen());
    EXPECT_FALSE(LogPrint("nothing\n"));
    // Open does not create missing folders. After the failure the log is still closed, so the next
    // LogPrint returns false too.
    EXPECT_FALSE(CBaseLog::Instance()->Open(dir_.File("no/such/folder/kestrel.log")));
    EXPECT_FALSE(LogPrint("nothing\n"));
}

TEST(KestrelBaseLogPath, DefaultsToTheFolderOfTheExecutable) {
    char exe[4096];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    ASSERT_GT(n, 0);
    // readlink writes no terminating zero, so the length must come from n.
    std::string folder(exe, static_cast<size_t>(n));
    // Keeps the last slash, so that the file name can be appended directly: "/a/b/test" becomes
    // "/a/b/".
    folder.resize(folder.rfind('/') + 1);
    EXPECT_EQ(CBaseLog::DefaultPath(), folder + "kestrel.log");
}

TEST(KestrelNotifySink, PrefixesTheTimeAndDropsReportsWithoutCallback) {
    // Static variables can be used by the lambda without a capture, and only a lambda without
    // captures converts to a plain function pointer. The 99 is a level that no report here uses,
    // so a later -1 must come from the callback.
    static std::string received;
    static int level = 99;
    NotifyReport(0, "dropped\n");
    EXPECT_EQ(received, "");
    CNotifySink::Instance()->SetCallback(
        [](int l, const char* text, void*) {
            level = l;
            received = text;
        },
        nullptr);
    NotifyReport(-1, "%s %d\n", "KeepAlive", 3);
    // The sink is shared by the whole process, so the callback is removed before the checks, where
    // a failed ASSERT would leave the test early.
    CNotifySink::Instance()->SetCallback(nullptr, nullptr);
    EXPECT_EQ(level, -1);
    // A report's prefix has three numbers and a bare "]", without the first three numbers and the
    // " 6" of a log record.
    size_t prefix = TimePrefix(received, "::", "]");
    ASSERT_GT(prefix, 0u) << received;
    EXPECT_EQ(received.substr(prefix), "KeepAlive 3\n");
}

}  // namespace
