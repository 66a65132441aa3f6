// The pure parts of the main window: the copy-data payloads from web pages, the command line the
// bridge starts the client with, and what the splash shows for the updater's events.

#include "ui/app/commandline.h"
#include "ui/app/copydatarequests.h"
#include "ui/app/updateprogress.h"
#include "updaterapi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// Byte streams as the bridge packs them.
std::string I32(int32_t v) {
    // Packs the value low byte first whatever the host's byte order. The cast to unsigned keeps
    // the shift well defined for negatives, so -3 becomes FD FF FF FF.
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
    return s;
}
// Puts a two-byte length, low byte first, before the text. The length counts bytes, not
// characters: "主页" is 6 bytes in UTF-8, so its prefix is 06 00. Text longer than 65535 bytes would
// not fit the prefix.
std::string Str(const std::string& text) {
    std::string s(2, '\0');
    s[0] = static_cast<char>(text.size() & 0xFF);
    s[1] = static_cast<char>(text.size() >> 8);
    return s + text;
}
// drop must not exceed the size. A larger one would wrap the subtraction, and substr would then
// return the whole string uncut.
std::string Cut(const std::string& s, size_t drop) {
    return s.substr(0, s.size() - drop);
}
// A 0x502 payload: id at offset 4, URL from offset 16.
std::string NewDownload(int32_t id, const std::string& urlWithNul) {
    // 4 filler bytes, the 4-byte id and 8 more filler bytes add up to the 16 that come before the
    // URL. The caller supplies the closing NUL, so that it can also be left out.
    return std::string(4, 'x') + I32(id) + std::string(8, 'y') + urlWithNul;
}

TEST(CopyDataPayloads, NewWebPageAndWindowOpenStreams) {
    const std::string page = Str("主页") + Str("http://127.0.0.1/p");
    auto parsed = ParseNewWebPage(page);
    // ASSERT leaves the test here on failure, so the lines below never dereference an empty
    // optional.
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->name, "主页");
    EXPECT_EQ(parsed->url, "http://127.0.0.1/p");

    const std::string window = Str("T") + Str("https://h/x") + I32(640) + I32(480);
    auto open = ParseWindowOpen(window);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->width, 640);
    EXPECT_EQ(open->height, 480);

    // Every cut of the streams before their last byte is refused; nothing is read past the end.
    for (size_t drop = 1; drop <= page.size(); ++drop)
        EXPECT_FALSE(ParseNewWebPage(Cut(page, drop))) << "drop " << drop;
    // The inclusive bound makes the last round parse an empty payload. The early rounds cut into
    // the height, which needs all four of its bytes.
    for (size_t drop = 1; drop <= window.size(); ++drop)
        EXPECT_FALSE(ParseWindowOpen(Cut(window, drop))) << "drop " << drop;
    // A length that claims more than the payload holds.
    std::string forged = Str("abc");
    // The low length byte goes from 3 to 255, while only 6 bytes follow the prefix: "abc" and the
    // packed "u".
    forged[0] = static_cast<char>(0xFF);
    EXPECT_FALSE(ParseNewWebPage(forged + Str("u")));
}

TEST(CopyDataPayloads, SmallGameStream) {
    // Two URLs follow the name, and the second is the one expected as pageUrl. The parser has to
    // step over the first to reach it and the category id.
    const std::string game =
        I32(77) + Str("小游戏") + Str("http://h/p.png") + Str("http://h/g") + I32(0x104);
    auto parsed = ParseSmallGame(game);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->gameId, 77);
    EXPECT_EQ(parsed->name, "小游戏");
    EXPECT_EQ(parsed->pageUrl, "http://h/g");
    EXPECT_EQ(parsed->categoryId, 0x104);
    for (size_t drop = 1; drop <= game.size(); ++drop)
        EXPECT_FALSE(ParseSmallGame(Cut(game, drop))) << "drop " << drop;
}

TEST(CopyDataPayloads, FixedOffsetFieldsAndNulEndedUrls) {
    // A row sets both id and url, or neither when the payload must be refused.
    struct Case {
        const char* what;
        std::string payload;
        std::optional<int32_t> id;
        std::optional<std::string> url;
    };
    const Case downloads[] = {
        {"whole", NewDownload(5, std::string("ZEF://a b\0", 10)), 5, "ZEF://a b"},
        {"NUL as last byte", NewDownload(6, std::string("u\0", 2)), 6, "u"},
        {"empty URL", NewDownload(7, std::string("\0", 1)), 7, ""},
        {"URL without NUL", NewDownload(8, "ZEF://x"), std::nullopt, std::nullopt},
        {"no URL", NewDownload(9, ""), std::nullopt, std::nullopt},
        {"shorter than the id", std::string(6, 'x'), std::nullopt, std::nullopt},
        {"empty", std::string(), std::nullopt, std::nullopt},
    };
    for (const Case& c : downloads) {
        auto parsed = ParseNewDownloadTask(c.payload);
        EXPECT_EQ(parsed.has_value(), c.id.has_value()) << c.what;
        // Both sides are checked because EXPECT_EQ above does not stop the test, and a mismatch
        // would otherwise dereference an empty optional.
        if (parsed && c.id) {
            EXPECT_EQ(parsed->gameId, *c.id) << c.what;
            EXPECT_EQ(parsed->url, *c.url) << c.what;
        }
    }

    // Here the type sits at offset 4 and the URL starts at offset 8, its NUL being the 15th byte.
    auto file = ParseDownloadFile(I32(0) + I32(1) + std::string("http://h/f.exe\0", 15));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->downloadType, 1);
    EXPECT_EQ(file->url, "http://h/f.exe");
    // Appending a plain literal drops its NUL, so this URL has no end and is refused.
    EXPECT_FALSE(ParseDownloadFile(I32(0) + I32(1) + "http://h/f.exe"));
    EXPECT_FALSE(ParseDownloadFile(I32(0) + "abc"));

    auto click = ParseClick(I32(0x10000001) + I32(42));
    ASSERT_TRUE(click);
    EXPECT_EQ(click->areaId, 0x10000001);
    EXPECT_EQ(click->gameId, 42);
    EXPECT_FALSE(ParseClick(I32(1) + "abc"));
    EXPECT_EQ(ReadPayloadInt(I32(-3), 0), -3);
    EXPECT_FALSE(ReadPayloadInt("abc", 0));
    // Offset 1 leaves only 3 of the 4 bytes needed.
    EXPECT_FALSE(ReadPayloadInt(I32(1), 1));
    // Adding 4 to this offset wraps round to 2, so a bounds check written as offset + 4 <= size
    // would let it through.
    EXPECT_FALSE(ReadPayloadInt(I32(1), static_cast<size_t>(-2)));
}

TEST(CopyDataPayloads, OnlyWebAddressesArePages) {
    // The scheme matches in any letter case, a host must follow it, and a line break within the
    // address rules it out.
    const std::pair<const char*, bool> cases[] = {
        {"http://127.0.0.1:8080/a", true}, {"HTTPS://example.org", true},
        {"https://h/p?q=1#f", true},       {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},    {"ZEF://abc", false},
        {"http://", false},                {"http:///x", false},
        {"/home/user/x.html", false},      {"http://h/a\nb", false},
        {"", false},
    };
    for (const auto& [url, web] : cases) EXPECT_EQ(IsWebAddress(url), web) << url;
}

TEST(CommandLine, OptionsAsTheBridgeGivesThem) {
    using V = CommandLineAction;
    struct Case {
        std::vector<std::string> tokens;
        V::Verb verb;
        int32_t id, type;
        std::string url;
    };
    // Quotes around a value are stripped and the blank inside it stays. Numbers lose their
    // fraction, 12.9 giving 12, and text that is no number gives 0 without cancelling the verb.
    const Case cases[] = {
        {{"-download", "-url", "\"ZEF://g/a b.rar\"", "-id", "5"}, V::kDownload, 5, 0,
         "ZEF://g/a b.rar"},
        {{"-download", "-url", "ZEF://g/x", "-id", "5", "-type", "1"}, V::kDownload, 5, 1,
         "ZEF://g/x"},
        {{"-rungame", "-id", "12.9"}, V::kRunGame, 12, 0, ""},
        {{"-rungame", "-id", "abc"}, V::kRunGame, 0, 0, ""},
        {{"-download", "-id"}, V::kNone, 0, 0, ""},         // the id is missing
        {{"-download", "-url"}, V::kNone, 0, 0, ""},        // the URL is missing
        {{"-rungame", "-download", "-id", "3"}, V::kNone, 0, 0, ""},  // a second verb
        {{"-Download", "-id", "3"}, V::kNone, 3, 0, ""},    // options compare exactly
        {{"-openurl", "-url", "http://h"}, V::kOpenUrl, 0, 0, "http://h"},
        {{}, V::kNone, 0, 0, ""},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv{"tovi"};
        // t must be a reference: argv keeps the c_str() pointers, and those of a per-round copy
        // would dangle before the parser runs.
        for (const auto& t : c.tokens) argv.push_back(t.c_str());
        const CommandLineAction action = ParseCommandLineTokens(
            CommandLineTokens(static_cast<int>(argv.size()), argv.data()));
        std::string line;
        for (const auto& t : c.tokens) line += t + " ";
        EXPECT_EQ(action.verb, c.verb) << line;
        // Without a verb the other fields are not compared, so the values in the kNone rows bind
        // nothing.
        if (c.verb == V::kNone) continue;
        EXPECT_EQ(action.id, c.id) << line;
        EXPECT_EQ(action.type, c.type) << line;
        EXPECT_EQ(action.url, c.url) << line;
    }
    // Values beyond the 32-bit range stop at its limit, fractions are cut toward zero (-7.5 gives
    // -7, not -8), and NaN becomes 0.
    EXPECT_EQ(CommandLineNumber("1e12"), INT32_MAX);
    EXPECT_EQ(CommandLineNumber("-7.5"), -7);
    EXPECT_EQ(CommandLineNumber("nan"), 0);
}

TEST(UpdateProgress, TheSplashFollowsTheUpdatersEvents) {
    tagUpdateVersionInfo version{0, 9030716, 9030717};
    tagUpdateDownloadInfo download{};
    download.totalSize = 1000;
    download.totalReceived = 500;
    download.packageIndex = 1;
    download.packageCount = 2;
    tagUpdateInstallInfo install{};
    install.packageIndex = 2;
    install.packageCount = 2;
    tagUpdateExtractInfo extract{};
    extract.totalSize = 1000;
    extract.compressedDone = 250;
    std::strcpy(extract.entryName, "res/face.xml");

    // info is untyped, so each row must pair its code with the matching record. An unset text or
    // percent means that the step carries none.
    struct Case {
        int code;
        const void* info;
        std::optional<std::u16string> text;
        std::optional<int> percent;
    };
    // The download gives 10 + 500 * 70 / 1000 = 45 and the extraction 80 + 250 * 20 / 1000 = 85.
    // The package index and count show only in the text. An unknown code such as 64 yields neither
    // text nor percent.
    const Case cases[] = {
        {UPDATE_EVENT_CHECK, &version, u" 正在查询最新版本...", 10},
        {UPDATE_EVENT_VERSION, &version, u"最新版本:9030717", std::nullopt},
        {UPDATE_EVENT_DOWNLOAD, &download, u"正在下载更新包...(1/2)", 45},
        {UPDATE_EVENT_INSTALL, &install, u"正在更新文件...(2/2)", std::nullopt},
        {UPDATE_EVENT_EXTRACT, &extract, std::nullopt, 85},
        {UPDATE_EVENT_RESTART, "x", u"更新完成，稍后重启Tovi！", 100},
        {64, &version, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const UpdateProgressStep step = UpdateProgressFor(c.code, c.info);
        EXPECT_EQ(step.text, c.text) << c.code;
        EXPECT_EQ(step.percent, c.percent) << c.code;
        EXPECT_FALSE(step.bridgeUpdated) << c.code;
    }
}

TEST(UpdateProgress, PercentagesIn64BitsWithinRangeAndNoneForAnEmptyTotal) {
    struct Case {
        int64_t done, total;
        int span, base;
        std::optional<int> percent;
    };
    // The result is base + done * span / total, held within 0 to 100. For 2000000000 of 2100000000
    // the product is 140000000000, the quotient 66 and the result 76.
    const Case cases[] = {
        {0, 0, 70, 10, std::nullopt},                    // no bytes announced: unchanged
        {5, -1, 70, 10, std::nullopt},
        {2000000000, 2100000000, 70, 10, 76},            // would overflow in 32 bits
        {2100000000, 2100000000, 20, 80, 100},
        {3000, 1000, 70, 10, 100},                       // more than announced: clamped
        {-500, 1000, 70, 10, 0},
        {1, 3, 70, 10, 33},                              // truncating
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScaledPercent(c.done, c.total, c.span, c.base), c.percent)
            << c.done << "/" << c.total;

    // The zeroed record has a total of 0, so the event gives no percentage instead of dividing by
    // it.
    tagUpdateDownloadInfo empty{};
    EXPECT_FALSE(UpdateProgressFor(UPDATE_EVENT_DOWNLOAD, &empty).percent);
}

TEST(UpdateProgress, OnlyTheBridgeLibrarySetsTheBridgeFlag) {
    // The whole entry name has to match: a suffix or a leading directory is enough to leave the
    // flag unset.
    const std::pair<const char*, bool> entries[] = {
        {kBridgeLibraryFileName, true},
        {"libtovibridge.so.bak", false},
        {"sub/libtovibridge.so", false},
        {"tovi", false},
    };
    for (const auto& [name, flagged] : entries) {
        tagUpdateExtractInfo extract{};
        extract.totalSize = 10;
        // Copying at most size - 1 bytes into the zeroed record keeps its last byte as the NUL.
        std::strncpy(extract.entryName, name, sizeof extract.entryName - 1);
        EXPECT_EQ(UpdateProgressFor(UPDATE_EVENT_EXTRACT, &extract).bridgeUpdated, flagged)
            << name;
    }
    // An entry name that fills the record without a NUL is read within the record.
    tagUpdateExtractInfo full{};
    // Fills the last byte too, so a read that relied on a NUL would run past the array.
    std::memset(full.entryName, 'a', sizeof full.entryName);
    EXPECT_FALSE(UpdateProgressFor(UPDATE_EVENT_EXTRACT, &full).bridgeUpdated);
}

}  // namespace
