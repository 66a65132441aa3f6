// The feature list: which executable names are kept and how, how a found file's path is matched
// against them, and how a Features.xml document becomes the signature map.

#include "services/featurelist.h"

#include "platform/codepage.h"
#include "platform/markup.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

namespace {

// An accepted name comes back with forward slashes and ASCII letters in upper case; a refused one
// gives no value.
TEST(FeatureListTest, ExecutableNamesThatCouldLeaveTheInstallFolderAreRefused) {
    struct Case {
        std::u16string name;
        std::optional<std::u16string> kept;
    };
    // Refusal covers more than climbing: a leading separator, a drive letter even without a slash
    // after it, "." parts, empty parts, and a name that ends in a separator and so names no file.
    const Case cases[] = {
        {u"BIN\\GAME.EXE", u"BIN/GAME.EXE"},
        {u"bin/Game.exe", u"BIN/GAME.EXE"},
        {u"游戏\\启动.exe", u"游戏/启动.EXE"},
        {u"GAME.EXE", u"GAME.EXE"},
        {u"", std::nullopt},
        {u"\\GAME.EXE", std::nullopt},
        {u"/usr/bin/game", std::nullopt},
        {u"C:\\GAME.EXE", std::nullopt},
        {u"C:GAME.EXE", std::nullopt},
        {u"..\\GAME.EXE", std::nullopt},
        {u"BIN\\..\\..\\GAME.EXE", std::nullopt},
        {u"BIN\\.\\GAME.EXE", std::nullopt},
        {u"BIN\\\\GAME.EXE", std::nullopt},
        {u"BIN\\", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::Utf8FromUtf16(c.name));
        EXPECT_EQ(NormalizeExeName(c.name), c.kept);
    }
}

// The name must end the path and start either at the path's beginning or right after a slash.
TEST(FeatureListTest, APathMatchesAnExecutableNameOnlyInWholeParts) {
    struct Case {
        std::u16string upperPath;
        std::u16string exeName;
        bool matches;
    };
    // "/GAMES/FOO/XBIN/GAME.EXE" does end in the text "BIN/GAME.EXE", but an X stands before it,
    // so it is no match. An empty name matches nothing, although every string ends with it.
    const Case cases[] = {
        {u"/GAMES/FOO/BIN/GAME.EXE", u"BIN/GAME.EXE", true},
        {u"/GAMES/FOO/XBIN/GAME.EXE", u"BIN/GAME.EXE", false},
        {u"/GAMES/FOO/BIN/XGAME.EXE", u"GAME.EXE", false},
        {u"/GAME.EXE", u"GAME.EXE", true},
        {u"GAME.EXE", u"GAME.EXE", true},
        {u"/GAMES/BIN/GAME.EXE/OTHER.EXE", u"BIN/GAME.EXE", false},
        {u"/A.EXE", u"BIN/A.EXE", false},
        {u"/A.EXE", u"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::Utf8FromUtf16(c.upperPath));
        EXPECT_EQ(PathEndsWithExeName(c.upperPath, c.exeName), c.matches);
    }
}

TEST(FeatureListTest, ADocumentBecomesSignaturesKeyedByFileNameInFileOrder) {
    // Read as the scanner reads it: a GB2312 file through the XML kit.
    const std::string utf8 =
        "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<GameFeatures>"
        "<GameFeature><WebGameID>9</WebGameID><GameID>0x2A</GameID><CategoryID>2</CategoryID>"
        "<Name>星际远征</Name><ExeName>bin\\game.exe</ExeName>"
        "<FileHash>900150983cd24fb0d6963f7d28e17f72</FileHash><FileSize>-1</FileSize>"
        "<OtherFile>DATA\\A.PAK</OtherFile><UpdateTime>2009-06-01</UpdateTime>"
        "<Unknown>x</Unknown></GameFeature>"
        "<GameFeature><GameID>7</GameID><Name>极速赛车</Name><ExeName>GAME.EXE</ExeName>"
        "<FileHash>not a hash</FileHash><FileSize>010</FileSize></GameFeature>"
        "<GameFeature><GameID>8</GameID><ExeName>..\\GAME.EXE</ExeName></GameFeature>"
        "<Other/></GameFeatures>";
    testsupport::TempDir dir;
    // The literal is UTF-8, so it is converted to bytes that fit the encoding the document
    // declares.
    testsupport::WriteFile(dir.File("Features.xml"), platform::Cp936FromUtf8(utf8));
    platform::CMarkup xml;
    ASSERT_TRUE(xml.Load(dir.File("Features.xml")));

    FeatureMap map;
    ASSERT_TRUE(ParseFeatureList(xml.GetDoc(), map));
    EXPECT_EQ(CountSignatures(map), 2u) << "the climbing name is refused";
    // The key is the last part of the normalized name, so "bin\game.exe" and "GAME.EXE" share one
    // list.
    ASSERT_EQ(map.count(u"GAME.EXE"), 1u);
    const ConfigItemList& list = *map.at(u"GAME.EXE");
    ASSERT_EQ(list.size(), 2u);

    const CONFIG_ITEM& first = *list[0];
    // The document gives 9 here, but the parsed item holds 0.
    EXPECT_EQ(first.WebGameID, 0);
    // Hexadecimal is accepted: 0x2A is 2 * 16 + 10 = 42.
    EXPECT_EQ(first.GameID, 42);
    EXPECT_EQ(first.CategoryID, 2);
    EXPECT_EQ(first.Name, u"星际远征");
    EXPECT_EQ(first.ExeName, u"BIN/GAME.EXE");
    const uint8_t hash[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                              0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
    EXPECT_EQ(std::memcmp(first.FileHash, hash, 16), 0);
    // -1 in 32 bits widens to 64 set bits; without sign extension it would be 4294967295.
    EXPECT_EQ(first.FileSize, UINT64_MAX) << "a signed 32-bit size, sign-extended";
    // Unlike ExeName, this path keeps its backslash.
    EXPECT_EQ(first.OtherFile, u"DATA\\A.PAK");

    const CONFIG_ITEM& second = *list[1];
    EXPECT_EQ(second.GameID, 7);
    // "010" is read as 1 * 8 + 0.
    EXPECT_EQ(second.FileSize, 8u) << "a leading 0 is octal";
    const uint8_t zero[16] = {};
    // Unreadable hash text leaves sixteen zero bytes, and the item stays in the list.
    EXPECT_EQ(std::memcmp(second.FileHash, zero, 16), 0);

    // The map still holds two signatures here, so finding it empty afterwards shows that a failed
    // parse clears old entries.
    EXPECT_FALSE(ParseFeatureList("<GameFeatures><GameFeature>", map));
    EXPECT_TRUE(map.empty());
    // Well-formed XML fails too when its root is not GameFeatures.
    EXPECT_FALSE(ParseFeatureList("<Other/>", map));
}

}  // namespace
