// The scrambled data container: exact bytes, round trips, damage detection and safe saving.

#include "common/scrambledfile.h"

#include "common/checksum.h"

#include "tempdir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <csignal>

#include <filesystem>
#include <string>

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

std::string Le32(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
    return s;
}

TEST(ScrambledFile, EmptyTextIsTheHeaderAndOneScrambledNul) {
    TempDir temp;
    const std::string path = temp.File("empty.dat");
    ASSERT_TRUE(SaveScrambledFile(u"", path));

    const std::string bytes = ReadFile(path);
    const uint32_t crc = Crc32Update("", 1);  // the NUL alone
    std::string body(1, '\0');
    XorWithTable(crc, body.data(), 1);
    EXPECT_EQ(bytes, "Kyo." + Le32(16) + Le32(1) + Le32(crc) + Le32(1) + body);
    EXPECT_EQ(bytes.size(), 21u);

    std::u16string text = u"unchanged";
    EXPECT_TRUE(LoadScrambledFile(path, text));
    EXPECT_EQ(text, u"");
}

TEST(ScrambledFile, TextsComeBackAsTheCodePageHoldsThem) {
    struct Case {
        std::u16string saved;
        std::u16string loaded;
    };
    const Case cases[] = {
        {u"<Config><User Name=\"a\"/></Config>", u"<Config><User Name=\"a\"/></Config>"},
        {u"中文设置：游戏目录", u"中文设置：游戏目录"},
        {std::u16string(5000, u'x'), std::u16string(5000, u'x')},
        {u"a\u20ACb", u"a\u20ACb"},  // the euro sign exists in the code page
        {u"a\u0E01b", u"a?b"},       // a character it lacks does not survive
    };
    TempDir temp;
    for (const Case& c : cases) {
        const std::string path = temp.File("t.dat");
        ASSERT_TRUE(SaveScrambledFile(c.saved, path));
        std::u16string text;
        EXPECT_TRUE(LoadScrambledFile(path, text));
        EXPECT_EQ(text, c.loaded);
        // The body is scrambled: the text is not readable in the file.
        if (c.saved.size() > 10) {
            EXPECT_EQ(ReadFile(path).find("Config"), std::string::npos);
        }
    }
}

TEST(ScrambledFile, WidePathsNameTheSameFile) {
    TempDir temp;
    const std::u16string folder(temp.path().begin(), temp.path().end());  // ASCII temp path
    const std::u16string path = folder + u"/配置.dat";
    ASSERT_TRUE(SaveScrambledFile(u"值", path));
    EXPECT_TRUE(std::filesystem::exists(temp.path() + "/配置.dat"));  // UTF-8 on disk
    std::u16string text;
    EXPECT_TRUE(LoadScrambledFile(path, text));
    EXPECT_EQ(text, u"值");
    // A name the code page cannot hold is refused rather than guessed.
    EXPECT_FALSE(SaveScrambledFile(u"x", folder + u"/\U0001F600.dat"));
}

TEST(ScrambledFile, EverySingleByteDamageIsRejected) {
    TempDir temp;
    const std::string path = temp.File("c.dat");
    ASSERT_TRUE(SaveScrambledFile(u"<Config>中文</Config>", path));
    const std::string good = ReadFile(path);

    for (size_t offset = 0; offset < good.size(); ++offset) {
        for (unsigned char flip : {0x01, 0x80, 0xFF}) {
            std::string bad = good;
            bad[offset] = static_cast<char>(bad[offset] ^ flip);
            WriteFile(path, bad);
            std::u16string text = u"kept";
            const bool loaded = LoadScrambledFile(path, text);
            if (offset >= 8 && offset < 12) {
                // The format version is written but not checked, so that later versions load.
                EXPECT_TRUE(loaded) << offset;
                EXPECT_EQ(text, u"<Config>中文</Config>");
            } else {
                EXPECT_FALSE(loaded) << "offset " << offset << " flip " << int(flip);
                EXPECT_EQ(text, u"kept");
            }
        }
    }
}

TEST(ScrambledFile, WrongLengthsAndStrangersAreRejected) {
    TempDir temp;
    const std::string path = temp.File("c.dat");
    ASSERT_TRUE(SaveScrambledFile(u"some text", path));
    const std::string good = ReadFile(path);
    const std::string cases[] = {
        good.substr(0, good.size() - 1),  // one byte short
        good + '\0',                      // something after the body
        good.substr(0, 19),               // not even a header
        "",
        "<Config>plain text</Config>",
    };
    for (const std::string& bytes : cases) {
        WriteFile(path, bytes);
        std::u16string text = u"kept";
        EXPECT_FALSE(LoadScrambledFile(path, text)) << bytes.size();
        EXPECT_EQ(text, u"kept");
    }
    std::u16string text;
    EXPECT_FALSE(LoadScrambledFile(temp.File("missing.dat"), text));
    EXPECT_FALSE(LoadScrambledFile(temp.path(), text));  // a folder
}

TEST(ScrambledFile, FailedSaveKeepsTheOldFile) {
    TempDir temp;
    const std::string path = temp.File("c.dat");
    ASSERT_TRUE(SaveScrambledFile(u"old settings", path));
    const std::string old = ReadFile(path);

    // A file-size limit makes the write fail part-way, as a full disk would.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 30;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved_ok = SaveScrambledFile(std::u16string(200, u'n'), path);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(saved_ok);
    EXPECT_EQ(ReadFile(path), old);
    // No temporary file is left beside it.
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(temp.path())) ++files;
    EXPECT_EQ(files, 1u);

    // A folder that does not exist cannot be saved into.
    EXPECT_FALSE(SaveScrambledFile(u"x", temp.File("no/such/folder.dat")));
}

}  // namespace
