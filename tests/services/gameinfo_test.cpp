// The game record and its GameInfo element: reading rules, the writing order, replies of the
// platform, and copies.

#include "services/gameinfo.h"

#include "gamerecords.h"
#include "platform/codepage.h"
#include "platform/markup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using gamerecords::ExpectSameFields;
using gamerecords::ExpectSameTools;
using gamerecords::FullRecord;

// Puts the children in a GameInfo element and parses them into a fresh record, so a field that no
// child names keeps its default. A failed parse is reported but does not stop the test.
GAMEINFO ParseElements(const std::string& children) {
    platform::CMarkup xml("<GameInfo>" + children + "</GameInfo>");
    GAMEINFO game;
    EXPECT_TRUE(ParseGameInfoXml(xml, &game));
    return game;
}

std::vector<std::string> ChildTags(const std::string& doc) {
    platform::CMarkup xml(doc);
    std::vector<std::string> tags;
    EXPECT_TRUE(xml.FindElem("GameInfo"));
    // Without this step the search would go on beside GameInfo instead of among its children. Only
    // direct children are listed, in document order and with repeats, so a RelationTool counts
    // once and the elements inside it do not appear.
    xml.IntoElem();
    while (xml.FindElem()) tags.push_back(xml.GetTagName());
    return tags;
}

TEST(GameInfoXml, NumbersAreCLiteralsWithTheirBaseInTheText) {
    struct Case {
        std::string element;
        std::string text;
        std::string expected;  // the field as decimal text
    };
    // A leading 0 means octal and 0x means hexadecimal: "010" is 8 and "0x1F" is 16 + 15 = 31.
    // Reading stops at the first character that does not fit, so "12abc" is 12 and "abc" is 0.
    // Values are cut to the width of the field: 260 - 256 leaves 4 in a byte, and -1 becomes 255
    // in a byte and 4294967295 in 32 bits.
    const Case cases[] = {
        {"GameID", "010", "8"},
        {"GameID", "0x1F", "31"},
        {"GameID", " -12", "-12"},
        {"GameID", "12abc", "12"},
        {"GameID", "abc", "0"},
        {"GameID", "", "0"},
        {"CategoryID", "0x4", "4"},
        {"CategoryID", "260", "4"},  // cut to its byte
        {"Os", "-1", "255"},
        {"GameVer", "4294967295", "4294967295"},
        {"NeedPoint", "-1", "4294967295"},
        {"FileSize", "0x100000000", "4294967296"},
        {"InstallSize", "18446744073709551615", "18446744073709551615"},
        {"Hide", "2", "1"},
        {"Hide", "0x0", "0"},
        {"Hide", "no", "0"},
    };
    for (const Case& c : cases) {
        GAMEINFO game = ParseElements("<" + c.element + ">" + c.text + "</" + c.element + ">");
        // Stays empty when no branch below knows the element, so a new row without its branch
        // fails instead of passing unnoticed.
        std::string got;
        if (c.element == "GameID") got = std::to_string(game.GameID);
        if (c.element == "CategoryID") got = std::to_string(game.CategoryID);
        if (c.element == "Os") got = std::to_string(game.Os);
        if (c.element == "GameVer") got = std::to_string(game.GameVer);
        if (c.element == "NeedPoint") got = std::to_string(game.NeedPoint);
        if (c.element == "FileSize") got = std::to_string(game.FileSize);
        if (c.element == "InstallSize") got = std::to_string(game.InstallSize);
        if (c.element == "Hide") got = std::to_string(game.Hide);
        EXPECT_EQ(got, c.expected) << c.element << " = \"" << c.text << "\"";
    }
}

TEST(GameInfoXml, TagsMatchExactlyAndTheLastOccurrenceWins) {
    // The second name differs only in case and is skipped like the unknown element, and neither
    // makes the parse fail. That leaves two CnName elements, of which the later one is kept.
    GAMEINFO game = ParseElements(
        "<CnName>甲</CnName><cnname>乙</cnname><Unknown>x</Unknown><CnName>丙</CnName>"
        "<DirSize>77</DirSize><State>3</State>");
    EXPECT_EQ(game.CnName, u"丙");
    EXPECT_EQ(game.InstallSize, 77u);  // DirSize fills InstallSize
    EXPECT_EQ(game.State, 3);
    EXPECT_EQ(game.EnName, u"");
}

TEST(GameInfoXml, WithoutAGameInfoElementTheRecordIsUntouched) {
    platform::CMarkup xml("<Other><GameID>5</GameID></Other>");
    // Filled beforehand, so that a parser that cleared the record before looking for GameInfo
    // would be caught.
    GAMEINFO game = FullRecord(9);
    EXPECT_FALSE(ParseGameInfoXml(xml, &game));
    ExpectSameFields(game, FullRecord(9));
    ExpectSameTools(game, FullRecord(9));
}

TEST(GameInfoXml, WritesEveryFieldInTheFixedOrderAndReadsItBack) {
    const GAMEINFO original = FullRecord(4321);
    platform::CMarkup xml;
    // The caller adds the GameInfo element and BuildGameInfoXml fills it with children, so this
    // has to come first.
    xml.AddElem("GameInfo");
    BuildGameInfoXml(&original, xml);
    const std::string doc = xml.GetDoc();

    // The 35 single fields come first, then one RelationTool for each tool; the record has two.
    // InstallSize is written under its own name, although DirSize is also accepted when reading.
    const std::vector<std::string> expected = {
        "GameID",           "WebGameID",     "CnName",   "EnName",      "ExeName",
        "CommendLevel",     "Info",          "Icon",     "IconFile",    "SmallHeadPic",
        "SmallHeadPicFile", "FileExt",       "FileSize", "InstallSize", "Os",
        "DetailUrl",        "ArtUrl",        "HeadPic",  "HeadPicFile", "OfficialUrl",
        "CommuityUrl",      "FeeMode",       "FeeUrl",   "CategoryID",  "InstallCondition",
        "ZefUrl",           "ConfigFeature", "GameVer",  "UpdateVer",   "NeedPoint",
        "InstallPath",      "DownPath",      "State",    "LastTime",    "Hide",
        "RelationTool",     "RelationTool"};
    EXPECT_EQ(ChildTags(doc), expected);
    // Numbers are decimal, bytes as numbers, the flag as 0 or 1.
    EXPECT_NE(doc.find("<Os>254</Os>"), std::string::npos);
    EXPECT_NE(doc.find("<CommendLevel>-3</CommendLevel>"), std::string::npos);
    // This is 2^64 - 1, which would come out as -1 if the size passed through a signed type.
    EXPECT_NE(doc.find("<InstallSize>18446744073709551615</InstallSize>"), std::string::npos);
    EXPECT_NE(doc.find("<Hide>1</Hide>"), std::string::npos);

    // Parsed again from the text, so the round trip covers escaping and number formats as well as
    // the building of the elements.
    platform::CMarkup back(doc);
    GAMEINFO read;
    ASSERT_TRUE(ParseGameInfoXml(back, &read));
    ExpectSameFields(read, original);
    ExpectSameTools(read, original);
}

TEST(GameInfoXml, ToolsAreAppendedToThoseAlreadyThere) {
    // Starts with one tool, so the tool that is read must land at index 1 and leave the first in
    // place.
    GAMEINFO game = FullRecord(1, 1);
    const std::u16string text =
        u"<GameInfo><CnName>x</CnName><RelationTool><ToolID>7</ToolID><Name>修改器</Name>"
        u"<Url>u</Url><DownUrl>d</DownUrl></RelationTool></GameInfo>";
    ASSERT_TRUE(ParseGameToolsText(text, &game));
    ASSERT_EQ(game.Tools.size(), 2u);
    EXPECT_EQ(game.Tools[1].ToolID, 7);
    EXPECT_EQ(game.Tools[1].Name, u"修改器");
    EXPECT_EQ(game.Tools[1].DownUrl, u"d");
    EXPECT_EQ(game.CnName, FullRecord(1).CnName);  // only the tools are read
    // Both a document without GameInfo and one whose GameInfo is never closed are refused.
    EXPECT_FALSE(ParseGameToolsText(u"<Nothing/>", &game));
    EXPECT_FALSE(ParseGameToolsText(u"<GameInfo>", &game));
}

// A reply describes the catalogue game; what only this machine knows stays as it was.
TEST(GameInfoReply, CannotSetLocalFields) {
    // The declaration names GB2312 although the text is already UTF-16. The Chinese name must come
    // through unharmed, so the declared encoding may not be applied to it again.
    const std::u16string reply =
        u"<?xml version=\"1.0\" encoding=\"GB2312\"?><GameInfo><GameID>5</GameID>"
        u"<CnName>新名字</CnName><FileSize>0x10</FileSize><InstallPath>/etc/</InstallPath>"
        u"<DownPath>/tmp/x/</DownPath><IconFile>../../.bashrc</IconFile>"
        u"<SmallHeadPicFile>/etc/passwd</SmallHeadPicFile><HeadPicFile>a</HeadPicFile>"
        u"<State>2</State><Hide>1</Hide><LastTime>99</LastTime></GameInfo>";
    GAMEINFO game;
    game.GameID = 5;
    // State and InstallPath get values that differ from those in the reply, which shows that they
    // are kept. The other local fields start at their defaults and must still be there afterwards.
    game.State = kStateFoundByScanner;
    game.InstallPath = u"/games/foo/";
    // The last argument is the id that was asked for; the reply must carry the same one to be
    // taken.
    ASSERT_TRUE(ParseGameInfoText(reply, &game, 5));
    EXPECT_EQ(game.CnName, u"新名字");
    EXPECT_EQ(game.FileSize, 16u);
    EXPECT_EQ(game.State, kStateFoundByScanner);
    EXPECT_EQ(game.InstallPath, u"/games/foo/");
    EXPECT_EQ(game.DownPath, u"");
    EXPECT_EQ(game.IconFile, u"");
    EXPECT_EQ(game.SmallHeadPicFile, u"");
    EXPECT_EQ(game.HeadPicFile, u"");
    EXPECT_FALSE(game.Hide);
    EXPECT_EQ(game.LastTime, 0u);
}

TEST(GameInfoReply, RefusedRepliesLeaveTheRecordAsItWas) {
    // The third reply has the right id and a name before it breaks off. A record filled in while
    // parsing would already hold that name, so nothing may be stored until the whole reply has
    // been accepted.
    const std::u16string cases[] = {
        u"<GameInfo><GameID>6</GameID><CnName>别的游戏</CnName></GameInfo>",  // another game
        u"<GameInfo><CnName>无编号</CnName></GameInfo>",                      // no id at all
        u"<GameInfo><GameID>5</GameID><CnName>断",                            // not well-formed
        u"<Reply><GameID>5</GameID></Reply>",                                 // no GameInfo
        u"",
    };
    for (const auto& reply : cases) {
        // A new record for each reply, so that a change made by one case cannot show up in the
        // next.
        GAMEINFO game = FullRecord(5);
        EXPECT_FALSE(ParseGameInfoText(reply, &game, 5)) << platform::Utf8FromUtf16(reply);
        ExpectSameFields(game, FullRecord(5));
        ExpectSameTools(game, FullRecord(5));
    }
}

TEST(GameInfoRecord, AssignCopiesEveryFieldButNotTheTools) {
    const GAMEINFO source = FullRecord(3, 3);
    // The two records have different numbers of tools, three and one, so replacing or appending
    // the list would both change the size checked below.
    GAMEINFO target = FullRecord(8, 1);
    target.Tools[0].Name = u"mine";
    GAMEINFO& result = target.Assign(source);
    EXPECT_EQ(&result, &target);
    ExpectSameFields(target, source);
    ASSERT_EQ(target.Tools.size(), 1u);
    EXPECT_EQ(target.Tools[0].Name, u"mine");
}

TEST(GameInfoRecord, InstalledMeansStateTwoOrMoreUnsigned) {
    // As an unsigned number, -1 is 4294967295 and so passes the test for two or more. A signed
    // comparison would call that game not installed.
    const struct {
        int32_t state;
        bool installed;
    } cases[] = {{0, false}, {1, false}, {2, true}, {3, true}, {4, true}, {-1, true}};
    for (const auto& c : cases) {
        GAMEINFO game;
        game.State = c.state;
        EXPECT_EQ(game.IsInstalled(), c.installed) << c.state;
    }
}

}  // namespace
