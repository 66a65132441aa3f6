#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace platform;

TEST(Codepage, ChineseAndEuroRoundTripThroughCp936) {
    const std::u16string wide = u"中文€";
    const std::string cp936 = Cp936FromUtf16(wide);
    EXPECT_EQ(cp936, std::string("\xD6\xD0\xCE\xC4\x80"));
    EXPECT_EQ(Utf16FromCp936(cp936), wide);
    EXPECT_EQ(Utf8FromCp936(cp936), "中文€");
    EXPECT_EQ(Cp936FromUtf8("中文€"), cp936);
    EXPECT_EQ(Utf8FromUtf16(wide), "中文€");
    EXPECT_EQ(Utf16FromUtf8("中文€"), wide);
}

TEST(Codepage, LenientFormsReplaceWhatCannotBeConverted) {
    // U+0E01 (Thai) has no CP936 form; a lone lead byte has no UTF-8 form.
    EXPECT_EQ(Cp936FromUtf16(u"a\u0E01b"), "a?b");
    EXPECT_EQ(Utf8FromCp936(std::string("x\xD6")), "x\xEF\xBF\xBD");
    EXPECT_EQ(Cp936FromUtf8(""), "");
    // One replacement per character, however many bytes or units it spans.
    EXPECT_EQ(Cp936FromUtf8("a\xE0\xB8\x81" "b\xF0\x9F\x98\x80" "c"), "a?b?c");
    EXPECT_EQ(Cp936FromUtf16(u"x\U0001F600y"), "x?y");
    EXPECT_EQ(Utf16FromCp936(""), u"");
}

TEST(Codepage, StrictFormsFailInsteadOfGuessing) {
    EXPECT_FALSE(StrictUtf8FromCp936(std::string("x\xD6")).has_value());
    EXPECT_FALSE(StrictCp936FromUtf8("\xE0\xB8\x81").has_value());
    ASSERT_TRUE(StrictCp936FromUtf8("游戏").has_value());
    EXPECT_EQ(*StrictUtf8FromCp936(*StrictCp936FromUtf8("游戏")), "游戏");
}

TEST(Codepage, NarrowPathIsExactOrNothing) {
    struct Case {
        std::u16string wide;
        std::optional<std::string> narrow;
    };
    const Case cases[] = {
        {u"/home/u/games/a.rar", "/home/u/games/a.rar"},
        {u"/下载/游戏.rar", "/\xCF\xC2\xD4\xD8/\xD3\xCE\xCF\xB7.rar"},
        {u"/games/\u0E01.rar", std::nullopt},                   // no CP936 form
        {u"/games/\U0001F600.rar", std::nullopt},               // nor here
        {{u'/', u'a', char16_t(0xD800), u'b'}, std::nullopt},   // a lone surrogate
        {std::u16string(u"/games/\0/../x", 13), std::nullopt},  // the file layer would stop at NUL
        {u"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(NarrowPath(c.wide), c.narrow) << c.wide.size();
}
