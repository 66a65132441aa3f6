/*
 * Checks how a resource URL is split into type, name, size and hash, and how strictly each part is
 * judged. Tables of URLs go through CResourceUrl, which answers two separate questions: IsValid is
 * lenient about the size and hash of a ZEF URL, while IsDownloadable also demands a plain size in
 * range and a full, nonzero hash. A ZEF name must be a single file name for either to hold.
 * ParseUrlDefaultFileName is tested on its own, for the length it answers and the limits of the
 * caller's buffer.
 */
#include "engine/src/resourceurl.h"
#include "engine/src/clientcore.h"
#include "engine/src/engineconst.h"
#include "engine/src/utility.h"

#include <gtest/gtest.h>

#include <string>

using namespace kestrel;

namespace {

// The same 16 bytes in both cases of letters. The hash is compared as lower-case hex, so a URL
// with either spelling is expected to give kHashLower.
const std::string kHashUpper = "0123456789ABCDEF0123456789ABCDEF";
const std::string kHashLower = "0123456789abcdef0123456789abcdef";

// The type is checked for every row; name, size and hash are compared only when `valid` is true.
struct UrlCase {
    std::string url;
    bool valid;
    int type;
    std::string name;
    uint64_t size;
    std::string hash;  // expected hex of the hash
};

TEST(KestrelResourceUrl, ReadsTheEnginesAndServersSchemes) {
    const std::string zero(32, '0');
    // The scheme's case does not matter, and text after "=" is ignored. A size is read leniently:
    // " +77x" gives 77. A hash that is too short or has a non-hex digit becomes all zeros and
    // leaves the URL valid. HTTP and FTP names start at the last "/" and keep it, without the
    // query, and their size is 0. The type follows from the scheme even when the rest is invalid.
    const UrlCase cases[] = {
        {"zef://a.bin&1024&" + kHashUpper + "=", true, 1, "a.bin", 1024, kHashLower},
        {"ZEF://a.bin&1024&" + kHashLower + "=trailing", true, 1, "a.bin", 1024, kHashLower},
        {"ZEF://a.bin& +77x&abcd=", true, 1, "a.bin", 77, zero},  // short hash: zero, valid
        {"ZEF://a.bin&1&" + kHashLower.substr(0, 31) + "g=", true, 1, "a.bin", 1, zero},
        {"ZEF://游戏.rar&5&" + kHashLower + "=", true, 1, "游戏.rar", 5, kHashLower},
        {"ZEF://a&1&2&" + kHashLower + "=", false, 1, "", 0, zero},  // third "&"
        {"ZEF://a&1=" + kHashLower + "&x", false, 1, "", 0, zero},   // "=" too early
        {"ZEF://a.bin&1024&" + kHashLower, false, 1, "", 0, zero},   // no "="
        {"HTTP://host/dir/file.zip?x=1", true, 2, "/file.zip", 0, zero},
        {"http://host/dir/file.zip", true, 2, "/file.zip", 0, zero},
        {"ftp://host/a/b/game.rar", true, 3, "/game.rar", 0, zero},
        {"HTTP://host", false, 2, "", 0, zero},
        {"HTTP://host/a?b/c", true, 2, "/c", 0, zero},  // "?" before the last "/"
        {"gopher://host/x", false, 4, "", 0, zero},
        {"", false, 4, "", 0, zero},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        CResourceUrl url(c.url);
        EXPECT_EQ(url.IsValid(), c.valid);
        EXPECT_EQ(url.GetType(), c.type);
        if (!c.valid) continue;
        EXPECT_EQ(url.GetName(), c.name);
        EXPECT_EQ(url.GetSize(), c.size);
        EXPECT_EQ(bytes_to_hex(url.Hash(), 16), c.hash);
        EXPECT_EQ(url.GetUrl(), c.url);
    }
}

TEST(KestrelParseUrlDefaultFileName, AnswersTheFullLengthAndCutsSafely) {
    const std::string url = "ZEF://game-name.rar&10&" + kHashLower + "=";
    // With no buffer the call only measures: "game-name.rar" has 13 characters, and the terminator
    // is not counted.
    EXPECT_EQ(CClientCore::ParseUrlDefaultFileName(url.c_str(), nullptr, 0), 13);
    char big[64];
    EXPECT_EQ(CClientCore::ParseUrlDefaultFileName(url.c_str(), big, sizeof(big)), 13);
    EXPECT_STREQ(big, "game-name.rar");
    char small[6] = {'#', '#', '#', '#', '#', '#'};
    // A length of 5 leaves room for four characters and the terminator, yet the answer is still
    // 13, which tells the caller that the name was cut.
    EXPECT_EQ(CClientCore::ParseUrlDefaultFileName(url.c_str(), small, 5), 13);
    EXPECT_STREQ(small, "game");
    EXPECT_EQ(small[5], '#');  // nothing written past the length given
    char untouched = '#';
    // With length 0 not even a terminator is written, though the pointer is valid.
    EXPECT_EQ(CClientCore::ParseUrlDefaultFileName(url.c_str(), &untouched, 0), 13);
    EXPECT_EQ(untouched, '#');
    EXPECT_EQ(CClientCore::ParseUrlDefaultFileName("nonsense", big, sizeof(big)), -1);
    EXPECT_EQ(CClientCore::ParseUrlDefaultFileName(nullptr, big, sizeof(big)), -1);
}

TEST(KestrelResourceUrl, AZefNameIsOnePlainFileName) {
    struct Case {
        std::string name;
        bool valid;
    };
    // The backslash has to be looked for by character, not by byte: in "\x95\x5C" the 0x5C is the
    // second half of one character, so the name is accepted, while "dir\\game.rar" is refused.
    const Case cases[] = {
        {"game.rar", true},
        {"\xD3\xCE\xCF\xB7.rar", true},  // double-byte characters of the system code page
        {"\x95\x5C.rar", true},          // one whose second byte is the backslash's
        {"", false},
        {".", false},
        {"..", false},
        {"../game.rar", false},
        {"dir/game.rar", false},
        {"dir\\game.rar", false},
        {"c:game.rar", false},
        {"game\x01.rar", false},
        {"game\x7F.rar", false},
        {"game\n.rar", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Size and hash are good in every row, so the name alone decides both answers.
        CResourceUrl url("ZEF://" + c.name + "&1024&" + kHashLower + "=");
        EXPECT_EQ(url.IsValid(), c.valid);
        EXPECT_EQ(url.IsDownloadable(), c.valid);
    }
}

TEST(KestrelResourceUrl, OnlyAPlainSizeAndAFullHashCanStartADownload) {
    const std::string zero(32, '0');
    struct Case {
        std::string url;
        bool downloadable;
    };
    // The largest size is allowed and one more is not. " 5", "+5" and "5x" are refused here,
    // although the lenient reading accepts such sizes as valid. A zero hash is refused because an
    // unreadable hash ends up as the same value. An HTTP URL carries neither size nor hash, so it
    // cannot qualify.
    const Case cases[] = {
        {"ZEF://a&1&" + kHashUpper + "=", true},
        {"ZEF://a&" + std::to_string(kMaxFileSize) + "&" + kHashLower + "=", true},
        {"ZEF://a&" + std::to_string(kMaxFileSize + 1) + "&" + kHashLower + "=", false},
        {"ZEF://a&0&" + kHashLower + "=", false},
        {"ZEF://a& 5&" + kHashLower + "=", false},
        {"ZEF://a&+5&" + kHashLower + "=", false},
        {"ZEF://a&5x&" + kHashLower + "=", false},
        {"ZEF://a&99999999999999999999999&" + kHashLower + "=", false},
        {"ZEF://a&5&" + zero + "=", false},
        {"ZEF://a&5&" + kHashLower + "0=", false},  // 33 digits
        {"ZEF://a&5&" + kHashLower.substr(0, 30) + "=", false},
        {"HTTP://host/a.bin", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(CResourceUrl(c.url).IsDownloadable(), c.downloadable);
    }
}

}  // namespace
