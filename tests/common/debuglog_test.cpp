#include "common/debuglog.h"

#include "platform/fileio.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using testsupport::ReadFile;
using testsupport::TempDir;

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Points the log at a fresh folder and the system clock again when the test ends.
class DebugLogTest : public ::testing::Test {
protected:
    void SetUp() override { SetDebugLogFolder(dir_.path()); }
    void TearDown() override {
        SetDebugLogClock(nullptr);
        SetDebugLogFolder("");
    }
    std::vector<std::string> LogFiles() const {
        std::vector<std::string> files;
        for (const auto& name : platform::ListFolder(dir_.path()).value_or(files))
            files.push_back(name);
        return files;
    }
    TempDir dir_;
};

// The first line of the run just before midnight, the following ones just after.
int g_clockCalls = 0;
DebugLogTime AroundMidnight() {
    if (g_clockCalls++ == 0) return {2025, 3, 1, 23, 59, 59, 900};
    return {2025, 3, 2, 0, 0, 1, 7};
}

// "[hh:mm:ss-mmm] " with a valid time of day; the rest of the line in `rest`.
bool SplitPrefix(const std::string& line, std::string& rest) {
    const char* form = "[00:00:00-000] ";
    if (line.size() < 15) return false;
    for (size_t i = 0; i < 15; ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
        if (form[i] == '0' ? !digit : line[i] != form[i]) return false;
    }
    if (std::stoi(line.substr(1, 2)) > 23 || std::stoi(line.substr(4, 2)) > 59 ||
        std::stoi(line.substr(7, 2)) > 60)
        return false;
    rest = line.substr(15);
    return true;
}

}  // namespace

TEST_F(DebugLogTest, FileIsNamedAfterTheFirstLineAndKeptForTheRun) {
    g_clockCalls = 0;
    SetDebugLogClock(&AroundMidnight);
    WriteDebugLog("App Init");
    WriteDebugLog("after %s: %d", "midnight", 2);
    WriteDebugLogW(u"wide %s", u"line");

    EXPECT_EQ(LogFiles(), std::vector<std::string>{"20250301.debug.txt"});
    EXPECT_EQ(ReadFile(dir_.File("20250301.debug.txt")),
              "[23:59:59-900] App Init\n"
              "[00:00:01-007] after midnight: 2\n"
              "wide line\n");
}

TEST_F(DebugLogTest, LineIsLostQuietlyWhenTheFileCannotBeOpened) {
    SetDebugLogFolder(dir_.File("missing/folder"));
    WriteDebugLog("lost %d", 1);  // must simply return
    SetDebugLogFolder(dir_.path());
    WriteDebugLog("kept");
    auto files = LogFiles();
    ASSERT_EQ(files.size(), 1u);
    auto lines = Lines(ReadFile(dir_.File(files[0])));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("] kept"));
}

TEST_F(DebugLogTest, TextIsWrittenInTheSystemCodePage) {
    WriteDebugLog("卸载%s", "\xD3\xCE\xCF\xB7");  // format and argument already CP936: 游戏
    WriteDebugLogW(u"%s=%S|%5d|%-4s|%.1f|%c|%%|%x", u"下载", "\xD6\xD0", 42, u"ab", 2.25, u'€',
                   255u);
    auto files = LogFiles();
    ASSERT_EQ(files.size(), 1u);
    auto lines = Lines(ReadFile(dir_.File(files[0])));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with("] 卸载\xD3\xCE\xCF\xB7")) << lines[0];
    EXPECT_EQ(lines[1], "\xCF\xC2\xD4\xD8=\xD6\xD0|   42|ab  |2.2|\x80|%|ff");
}

TEST_F(DebugLogTest, EightThreadsWriteWholeLines) {
    constexpr int kThreads = 8;
    constexpr int kLines = 1000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) WriteDebugLog("thread %d line %d", t, i);
        });
    for (auto& th : threads) th.join();

    auto files = LogFiles();
    ASSERT_EQ(files.size(), 1u);
    ASSERT_EQ(files[0].size(), std::string("20250301.debug.txt").size());
    EXPECT_TRUE(files[0].ends_with(".debug.txt")) << files[0];
    for (size_t i = 0; i < 8; ++i) EXPECT_TRUE(std::isdigit(files[0][i])) << files[0];
    const auto lines = Lines(ReadFile(dir_.File(files[0])));
    ASSERT_EQ(lines.size(), size_t(kThreads * kLines));
    std::set<std::pair<int, int>> seen;
    for (const auto& line : lines) {
        std::string rest;
        ASSERT_TRUE(SplitPrefix(line, rest)) << line;
        int thread = -1, index = -1, used = 0;
        ASSERT_EQ(std::sscanf(rest.c_str(), "thread %d line %d%n", &thread, &index, &used), 2)
            << line;
        EXPECT_EQ(size_t(used), rest.size()) << line;
        EXPECT_TRUE(thread >= 0 && thread < kThreads && index >= 0 && index < kLines) << line;
        seen.insert({thread, index});
    }
    EXPECT_EQ(seen.size(), size_t(kThreads * kLines));
}

TEST_F(DebugLogTest, APasswordInAUrlIsNeverWritten) {
    WriteDebugLog("WM_TV_DOWNLOADFILE[url=%s]", "ftp://tovi:pw-one@host:21/game.rar");
    WriteDebugLogW(u"upload: %S", "http://tovi:pw-two@host/x");
    auto files = LogFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string text = ReadFile(dir_.File(files[0]));
    auto lines = Lines(text);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with("] WM_TV_DOWNLOADFILE[url=ftp://tovi:****@host:21/game.rar]"))
        << lines[0];
    EXPECT_EQ(lines[1], "upload: http://tovi:****@host/x");
    EXPECT_EQ(text.find("pw-"), std::string::npos);
}

// Whatever text a caller passes, every line is one line with its time, no control byte and a
// bounded length: outside text cannot forge a line, move the terminal or flood the file.
TEST_F(DebugLogTest, EveryLineStaysOneBoundedLineWhateverTheText) {
    const std::string hostile[] = {
        "a\n[00:00:00-000] FORGED LOG LINE",
        "a\r[00:00:00-000] FORGED LOG LINE",
        "\x1b[2J\x1b]0;title\x07",
        std::string("a\0b", 3),
        std::string(60000, 'a'),
        std::string(60000, '\n'),
    };
    for (const std::string& text : hostile) {
        WriteDebugLog("url=%s", text.c_str());
        WriteDebugLogW(u"url=%S", text.c_str());
    }
    auto files = LogFiles();
    ASSERT_EQ(files.size(), 1u);
    const auto lines = Lines(ReadFile(dir_.File(files[0])));
    ASSERT_EQ(lines.size(), 2 * std::size(hostile));
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        std::string rest = line;
        if (i % 2 == 0) {
            EXPECT_TRUE(SplitPrefix(line, rest)) << line.substr(0, 80);
        }
        EXPECT_EQ(rest.rfind("url=", 0), 0u) << line.substr(0, 80);
        EXPECT_LT(line.size(), 5000u);
        for (unsigned char c : line) ASSERT_FALSE(c < 0x20 || c == 0x7F) << line.substr(0, 80);
    }
}
