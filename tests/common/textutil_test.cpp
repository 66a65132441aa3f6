/*
 * Checks conversion between UTF-16, CP936 and UTF-8, path splitting and joining, percent escaping,
 * file-system kinds and the starting of programs, largely through tables of inputs and expected
 * results. The RunProgram tests share a fixture that puts two recording shell scripts first in
 * PATH. Each script writes down what it received, and the test then compares that file with what
 * it passed in.
 */
#include "common/textutil.h"

#include "tempdir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

TEST(TextConversion, ChineseAndEuroThroughTheSystemCodePage) {
    // Two bytes for each Chinese character and the single byte 0x80 for the euro sign, five bytes
    // in all.
    const std::string cp936("\xD6\xD0\xCE\xC4\x80");
    EXPECT_EQ(WideToAnsi(u"中文€"), cp936);
    EXPECT_EQ(AnsiToWide(cp936.c_str()), u"中文€");
    EXPECT_EQ(AnsiToUtf8(cp936.c_str()), "中文€");
    EXPECT_EQ(WideToUtf8(u"中文€"), "中文€");
    EXPECT_EQ(Utf8ToWide("中文€"), u"中文€");
    EXPECT_EQ(WideToAnsi(u"a\u0E01b"), "a?b");  // no CP936 form
}

TEST(TextConversion, ResultsEndAtTheFirstNulAndNullIsEmpty) {
    // The explicit lengths keep the inner NUL and the text after it in the argument; built from a
    // bare literal, the string would already end at "ab" and the test would prove nothing.
    EXPECT_EQ(WideToAnsi(std::u16string(u"ab\0cd", 5)), "ab");
    EXPECT_EQ(AnsiToWide(std::string("ab\0cd", 5)), u"ab");
    EXPECT_EQ(WideToUtf8(std::u16string(u"中\0文", 3)), "中");
    EXPECT_EQ(Utf8ToWide(std::string("x\0y", 3)), u"x");
    // A bare nullptr does not say which character type is meant; the cast picks the pointer form.
    EXPECT_EQ(WideToAnsi(static_cast<const char16_t*>(nullptr)), "");
    EXPECT_EQ(AnsiToWide(static_cast<const char*>(nullptr)), u"");
    EXPECT_EQ(AnsiToUtf8(""), "");
}

TEST(TextConversion, BufferFormKeepsWholeCharactersAndItsTerminator) {
    struct Case {
        const char16_t* text;
        // Number of wide characters to convert, or -1 to go on to the terminator.
        int count;
        // Buffer size in bytes, including the one for the NUL. With 4, three bytes are left for
        // text: the first character takes two and the second no longer fits.
        int size;
        std::string expected;
    };
    const Case cases[] = {
        {u"中文€", -1, 16, "\xD6\xD0\xCE\xC4\x80"},
        {u"中文€", 1, 16, "\xD6\xD0"},
        {u"中文€", -1, 5, "\xD6\xD0\xCE\xC4"},  // room for four bytes and the NUL
        {u"中文€", -1, 4, "\xD6\xD0"},          // never half a character
        {u"中文€", -1, 2, ""},
        {u"ab", -1, 1, ""},
        {u"a\u0E01", -1, 8, "a?"},
    };
    for (const auto& c : cases) {
        char buffer[20];
        // The array is larger than the biggest size in the table, so buffer[c.size] is a valid
        // guard byte that still reads 'Z' if the call kept to its limit.
        std::memset(buffer, 'Z', sizeof buffer);
        const int n = WideToAnsi(c.text, c.count, buffer, c.size);
        // The returned count leaves out the terminator.
        EXPECT_EQ(n, int(c.expected.size())) << c.size;
        EXPECT_EQ(std::string(buffer), c.expected) << c.size;
        EXPECT_EQ(buffer[c.size], 'Z') << "nothing written past the buffer";
    }
    // With a size of 0 there is no room even for the NUL, so the byte must stay as it was.
    char untouched = 'Z';
    EXPECT_EQ(WideToAnsi(u"x", -1, &untouched, 0), 0);
    EXPECT_EQ(untouched, 'Z');
}

TEST(Paths, SplittingTable) {
    EXPECT_EQ(GetFileExt(u"/a.b/c"), u"b/c");  // the last dot of the whole path
    EXPECT_EQ(GetFileExt(u"readme"), u"");
    EXPECT_EQ(GetFileExt(u"/games/setup.exe"), u"exe");
    EXPECT_EQ(GetFileExtA("/up/game.part1.rar"), "rar");
    EXPECT_EQ(GetFileExtA("noext"), "");

    // The folder part keeps its trailing "/", and a path without one gives an empty folder. Unlike
    // GetFileName, GetFolderPath does not fall back to the backslash.
    EXPECT_EQ(GetFolderPath(u"/x/y.exe"), u"/x/");
    EXPECT_EQ(GetFolderPath(u"y.exe"), u"");
    EXPECT_EQ(GetFolderPath(u"a\\b.exe"), u"");

    EXPECT_EQ(GetFileName(u"a/b/c.txt"), u"c.txt");
    EXPECT_EQ(GetFileName(u"d/a\\b.txt"), u"a\\b.txt");  // "/" is looked for first
    EXPECT_EQ(GetFileName(u"C:\\a\\b.txt"), u"b.txt");   // then "\"
    EXPECT_EQ(GetFileName(u"plain"), u"plain");
    EXPECT_EQ(GetFileNameA("/games/游戏.exe"), "游戏.exe");
    EXPECT_EQ(GetFileNameA("dir/"), "");
}

TEST(Paths, JoiningTable) {
    struct Case {
        // "made" is the result of MakeFolderPath, which ends in "/" unless folder and name are
        // both empty; "appended" is that of AppendPath, which adds no "/" after the name. Both
        // trim white space around the folder and avoid doubling its closing slash.
        std::u16string folder, name, made, appended;
    };
    const Case cases[] = {
        {u"/games", u"Abc", u"/games/Abc/", u"/games/Abc"},
        {u"", u"Abc", u"Abc/", u"Abc"},
        {u" /games/ ", u"X", u"/games/X/", u"/games/X"},
        {u"\t/games\r\n", u"X", u"/games/X/", u"/games/X"},
        {u"/games", u"/X", u"/games//X/", u"/games/X"},  // only AppendPath drops a leading "/"
        {u"/games", u"", u"/games/", u"/games/"},
        {u"", u"", u"", u""},
        {u"/游戏", u"中文", u"/游戏/中文/", u"/游戏/中文"},
    };
    for (const auto& c : cases) {
        // Both functions change their first argument in place, so each starts from a fresh copy of
        // the folder.
        std::u16string made = c.folder;
        MakeFolderPath(made, c.name);
        EXPECT_EQ(made, c.made);
        std::u16string appended = c.folder;
        AppendPath(appended, c.name);
        EXPECT_EQ(appended, c.appended);
    }
}

TEST(PercentEscape, EveryByteIsEscaped) {
    // Letters are escaped as well, not just the characters that a URL reserves.
    EXPECT_EQ(PercentEscapeString("a b"), "%61%20%62");
    EXPECT_EQ(PercentEscapeString(""), "");
    EXPECT_EQ(PercentEscapeString(nullptr), "");
    const unsigned char bytes[] = {0x00, 0x0F, 0xAB, 0xFF};
    // The byte form takes a length, so a zero byte is escaped like the others instead of ending
    // the input.
    EXPECT_EQ(PercentEscapeBytes(bytes, 4), "%00%0F%AB%FF");
    EXPECT_EQ(PercentEscapeBytesW(bytes, 4), u"%00%0F%AB%FF");
    EXPECT_EQ(PercentEscapeString("\xD6\xD0"), "%D6%D0");
    // Two bytes per wide character, low byte first (中 is U+4E2D).
    EXPECT_EQ(PercentEscapeStringW(u"a中"), u"%61%00%2D%4E");
    EXPECT_EQ(PercentEscapeStringW(u""), u"");
}

TEST(VolumeFileSystem, KindsByFileSystem) {
    EXPECT_EQ(VolumeKindFromMagic(0x4D44), 1);      // vfat: no files of 4 GiB
    EXPECT_EQ(VolumeKindFromMagic(0xEF53), 2);      // ext4
    EXPECT_EQ(VolumeKindFromMagic(0x9123683E), 2);  // Btrfs
    EXPECT_EQ(VolumeKindFromMagic(0x2011BAB0), 2);  // exFAT
    EXPECT_EQ(VolumeKindFromMagic(0x01021994), 2);  // tmpfs
    EXPECT_EQ(VolumeKindFromMagic(0x9FA0), 0);      // procfs
    EXPECT_EQ(VolumeKindFromMagic(0x9660), 0);      // ISO 9660
}

TEST(VolumeFileSystem, ReadsThePathOrItsNearestExistingFolder) {
    EXPECT_EQ(GetVolumeFileSystem(""), 0);
    EXPECT_EQ(GetVolumeFileSystem("/proc"), 0);
    EXPECT_EQ(GetVolumeFileSystem("/proc/self"), 0);
    TempDir tmp;
    // The kind depends on where the machine keeps its temporary files, so it is compared with
    // other results and not with a fixed number.
    const int kind = GetVolumeFileSystem(tmp.path());
    // A save folder that is not made yet lies on its parent's file system.
    EXPECT_EQ(GetVolumeFileSystem(tmp.path() + "/not/yet/made"), kind);
    // The folder name is given in CP936 bytes and does not exist either, so the answer again comes
    // from the temporary folder.
    EXPECT_EQ(GetVolumeFileSystem(tmp.path() + "/\xD3\xCE\xCF\xB7/x"), kind);
}

namespace {

// A folder of small programs put first in PATH: "record" and a stand-in "xdg-open", each writing
// its working folder and arguments, one a line, to <its name>.out beside it.
class RunProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        bin_ = tmp_.File("bin");
        std::filesystem::create_directories(bin_);
        for (const char* name : {"record", "xdg-open"}) {
            const std::string path = bin_ + "/" + name;
            // "$0" is the path the script was started by, so its output lands beside it whatever
            // the working folder is. The redirection creates the file even when there are no
            // arguments.
            WriteFile(path,
                      "#!/bin/sh\n"
                      "{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$0.out\"\n");
            ::chmod(path.c_str(), 0755);
        }
        const char* path = std::getenv("PATH");
        // Copied before setenv, which may invalidate the pointer that getenv returned.
        oldPath_ = path ? path : "";
        ::setenv("PATH", (bin_ + ":" + oldPath_).c_str(), 1);
    }
    // PATH belongs to the whole process, so later tests would otherwise search this fixture's
    // folder.
    void TearDown() override { ::setenv("PATH", oldPath_.c_str(), 1); }

    // The tests read this right after RunProgram returns, so the script must have finished by
    // then; all of them pass true as the last argument.
    std::string Output(const char* program) const {
        return ReadFile(bin_ + "/" + program + ".out");
    }
    bool Ran(const char* program) const {
        return std::filesystem::exists(bin_ + "/" + program + ".out");
    }

    TempDir tmp_;
    std::string bin_;
    std::string oldPath_;
};

}  // namespace

TEST_F(RunProgramTest, ArgumentsArriveOneByOneInTheWorkingFolder) {
    const std::string work = tmp_.File("work");
    std::filesystem::create_directories(work);
    // Spaces, quotes and shell syntax must each stay inside their own argument. The last one is
    // CP936 and is expected back as UTF-8.
    const std::vector<std::string> args = {"/s", "a b", "x\" --evil \"y", "$(touch pwned)",
                                           "\xD6\xD0\xCE\xC4"};
    ASSERT_TRUE(RunProgram(bin_ + "/record", args, work, true));
    EXPECT_EQ(Output("record"), work + "\n/s\na b\nx\" --evil \"y\n$(touch pwned)\n中文\n");
    // Had a shell expanded the fourth argument, touch would have created this file in the working
    // folder.
    EXPECT_FALSE(std::filesystem::exists(work + "/pwned"));
}

TEST_F(RunProgramTest, ProgramNamesAreLookedUpInPath) {
    ASSERT_TRUE(RunProgram("record", {"-u", "/s"}, tmp_.path(), true));
    EXPECT_EQ(Output("record"), tmp_.path() + "\n-u\n/s\n");
}

TEST_F(RunProgramTest, FailsWhenThereIsNothingToStart) {
    EXPECT_FALSE(RunProgram("", {}, "", true));
    EXPECT_FALSE(RunProgram(tmp_.File("missing.sh"), {}, "", true));
    EXPECT_FALSE(RunProgram("tovi-no-such-program", {}, "", true));
    EXPECT_FALSE(RunProgram(bin_ + "/record", {}, tmp_.File("no-such-folder"), true));
    // Covers the call just above: the program exists there, but with a missing working folder it
    // must not be started elsewhere.
    EXPECT_FALSE(Ran("record"));
}

TEST_F(RunProgramTest, DocumentsFoldersAndAddressesGoToTheDesktopOpener) {
    const std::string doc = tmp_.File("readme.txt");
    WriteFile(doc, "text");
    ASSERT_TRUE(RunProgram(doc, {"--ignored"}, "", true));
    // The first output line is the working folder, which these calls leave open, so it is cut off.
    // Only the document may follow: "--ignored" is not passed on.
    EXPECT_EQ(Output("xdg-open").substr(Output("xdg-open").find('\n') + 1), doc + "\n");

    ASSERT_TRUE(RunProgram(tmp_.path(), {}, "", true));
    EXPECT_EQ(Output("xdg-open").substr(Output("xdg-open").find('\n') + 1), tmp_.path() + "\n");

    ASSERT_TRUE(RunProgram("http://127.0.0.1/page?a=1", {}, "", true));
    EXPECT_EQ(Output("xdg-open").substr(Output("xdg-open").find('\n') + 1),
              "http://127.0.0.1/page?a=1\n");
    // Shows that the opener handled all three and the other script on PATH was left alone.
    EXPECT_FALSE(Ran("record"));
}
