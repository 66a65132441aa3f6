// The per-game info file: a data container around a GB2312 GameInfo document.

#include "services/gameinfofile.h"

#include "common/checksum.h"
#include "common/scrambledfile.h"
#include "gamerecords.h"
#include "platform/codepage.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using gamerecords::ExpectSameFields;
using gamerecords::ExpectSameTools;
using gamerecords::FullRecord;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Reads four bytes with the lowest first, so 10 00 00 00 in hexadecimal gives 16. The string must
// reach at least to at + 3.
uint32_t Le32At(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    // Goes from the highest byte down, shifting the earlier ones up. The cast matters where char
    // is signed: a byte of 0x80 or more would otherwise set all the higher bits.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// The plain body of a container file, checked against its header.
std::string PlainBody(const std::string& file) {
    // The header takes 20 bytes and the body has at least its closing zero byte, which makes 21
    // the smallest size.
    EXPECT_GE(file.size(), 21u);
    EXPECT_EQ(file.substr(0, 4), "Kyo.");
    EXPECT_EQ(Le32At(file, 4), 16u);
    EXPECT_EQ(Le32At(file, 8), 1u);
    const uint32_t crc = Le32At(file, 12);
    const uint32_t length = Le32At(file, 16);
    // The length counts the body alone, closing zero included, and nothing may follow it.
    EXPECT_EQ(file.size(), 20u + length);
    std::string body = file.substr(20);
    // The stored checksum is also the key for the body. It was taken over the plain bytes, so the
    // body has to be unscrambled before the checksum is compared.
    XorWithTable(crc, body.data(), body.size());
    EXPECT_EQ(Crc32Update(body.data(), body.size()), crc);
    EXPECT_EQ(body.back(), '\0');
    return body;
}

TEST(GameInfoFile, RecordsRoundTripThroughTheFile) {
    GAMEINFO extremes;
    extremes.GameID = INT32_MIN;
    extremes.WebGameID = INT32_MAX;
    extremes.FileSize = UINT64_MAX;
    extremes.Os = 255;
    extremes.CategoryID = 255;
    extremes.GameVer = UINT32_MAX;
    extremes.LastTime = UINT32_MAX;
    extremes.State = -1;
    // The spaces at both ends must survive, so neither the writer nor the reader may trim text.
    extremes.CnName = u"  空格  ";
    GAMEINFO records[4];
    records[0] = FullRecord(1001);
    // A negative id and an empty tool list.
    records[1] = FullRecord(-7, 0);
    records[2].GameID = 3;  // every other field at its default
    records[3] = std::move(extremes);

    TempDir temp;
    for (const GAMEINFO& original : records) {
        // The ids differ, so each record gets a file of its own.
        const std::string path = temp.File(std::to_string(original.GameID) + ".dat");
        ASSERT_TRUE(WriteGameInfoFile(&original, path));
        GAMEINFO read;
        ASSERT_TRUE(ReadGameInfoFile(path, &read)) << original.GameID;
        ExpectSameFields(read, original);
        ExpectSameTools(read, original);
    }
}

TEST(GameInfoFile, IsAContainerOfAGb2312Document) {
    TempDir temp;
    const std::string path = temp.File("1001.dat");
    const GAMEINFO game = FullRecord(1001);
    ASSERT_TRUE(WriteGameInfoFile(&game, path));
    const std::string body = PlainBody(ReadFile(path));

    const std::string declaration = "<?xml version=\"1.0\" encoding=\"GB2312\"?>";
    EXPECT_EQ(body.compare(0, declaration.size(), declaration), 0) << body.substr(0, 60);
    EXPECT_NE(body.find("<GameInfo>"), std::string::npos);
    // The text is in the system code page: the Chinese name as GBK bytes, XML's characters
    // escaped, and the character GBK lacks as a reference.
    EXPECT_NE(body.find(platform::Cp936FromUtf16(u"魔兽&lt;争霸&gt;&amp;")), std::string::npos);
    EXPECT_NE(body.find("&#x1F600;"), std::string::npos);
    // The same name in UTF-8 would be other bytes, so finding none of them confirms that the text
    // was converted.
    EXPECT_EQ(body.find(platform::Utf8FromUtf16(u"魔兽")), std::string::npos);
}

TEST(GameInfoFile, OlderNumberFormsAndDirSizeAreReadAndWrittenInTheCurrentForm) {
    TempDir temp;
    const std::string path = temp.File("8.dat");
    // Writes the text straight into a container, because WriteGameInfoFile would put out only the
    // current forms. Read as C literals, 010 is 8 and 0x400 is 4 * 256 = 1024; a Hide of 7 counts
    // as set.
    ASSERT_TRUE(SaveScrambledFile(
        u"<?xml version=\"1.0\" encoding=\"GB2312\"?>\r\n<GameInfo><GameID>010</GameID>"
        u"<CategoryID>0x4</CategoryID><DirSize>0x400</DirSize><Hide>7</Hide>"
        u"<CnName>小游戏</CnName></GameInfo>",
        path));
    GAMEINFO game;
    ASSERT_TRUE(ReadGameInfoFile(path, &game));
    EXPECT_EQ(game.GameID, 8);
    EXPECT_EQ(game.CategoryID, 4);
    EXPECT_EQ(game.InstallSize, 1024u);
    EXPECT_TRUE(game.Hide);
    EXPECT_EQ(game.CnName, u"小游戏");

    // Reading and then writing is enough to bring an older file to the current form; DirSize does
    // not come back.
    ASSERT_TRUE(WriteGameInfoFile(&game, path));
    const std::string body = platform::Utf8FromCp936(PlainBody(ReadFile(path)));
    EXPECT_NE(body.find("<GameID>8</GameID>"), std::string::npos);
    EXPECT_NE(body.find("<CategoryID>4</CategoryID>"), std::string::npos);
    EXPECT_NE(body.find("<InstallSize>1024</InstallSize>"), std::string::npos);
    EXPECT_NE(body.find("<Hide>1</Hide>"), std::string::npos);
    EXPECT_EQ(body.find("DirSize"), std::string::npos);
}

TEST(GameInfoFile, DamagedOrForeignFilesAreNotRead) {
    TempDir temp;
    const std::string good = temp.File("good.dat");
    const GAMEINFO game = FullRecord(5);
    ASSERT_TRUE(WriteGameInfoFile(&game, good));
    const std::string bytes = ReadFile(good);

    std::string flipped = bytes;
    // Byte 40 lies in the body, after the 20 header bytes. The change carries through the
    // unscrambling as one wrong bit, and the checksum no longer matches.
    flipped[40] ^= 0x01;
    // Each case fails at a different stage. Dropping the last byte makes the size disagree with
    // the header, and the plain document has no header. The two container cases pass those checks
    // and are refused for their text.
    const struct {
        const char* name;
        std::string content;
        bool container;  // written as a container of that text instead of raw bytes
    } cases[] = {
        {"missing", "", false},
        {"flipped", flipped, false},
        {"short", bytes.substr(0, bytes.size() - 1), false},
        {"plain", "<GameInfo><GameID>5</GameID></GameInfo>", false},
        {"notxml", "GameID=5", true},
        {"nogameinfo", "<Game><GameID>5</GameID></Game>", true},
    };
    for (const auto& c : cases) {
        const std::string path = temp.File(std::string(c.name) + ".dat");
        if (c.container)
            ASSERT_TRUE(SaveScrambledFile(platform::Utf16FromUtf8(c.content), path));
        else if (std::strcmp(c.name, "missing") != 0)
            WriteFile(path, c.content);
        GAMEINFO read;
        EXPECT_FALSE(ReadGameInfoFile(path, &read)) << c.name;
        // A refused file must leave nothing behind in the record, not even an id that could be
        // read.
        EXPECT_EQ(read.GameID, 0) << c.name;
    }
}

}  // namespace
