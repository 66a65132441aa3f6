/*
 * Checks four byte transforms: a CRC-32 variant, a XOR with a fixed 1024-byte table, a hex
 * scrambler with a repeating text key, and Base64. Fixed values pin the output that stored data
 * and pages depend on, while seeded random data tests the round trips and repeats from run to run.
 * The hex scrambler's key is global state, so a test that sets it holds a KeyGuard. The two
 * decoders end their text at a NUL, which is why the random texts contain none.
 */
#include "common/checksum.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::string Sha256Hex(const std::vector<uint8_t>& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned i = 0; i < len; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

// The table itself, seen through the scramble of zero bytes.
std::vector<uint8_t> ScrambleTableBytes() {
    std::vector<uint8_t> table(1024, 0);
    // XOR with zero leaves the other operand, so a zeroed buffer of the table's length comes out
    // as the table.
    XorWithTable(0, table.data(), table.size());
    return table;
}

// Restores the default page key after a test that changes it.
struct KeyGuard {
    // Runs on each way out of a test, a failed ASSERT included, so a changed key does not reach
    // the tests after it.
    ~KeyGuard() { SetHexScrambleKey(kDefaultHexScrambleKey); }
};

}  // namespace

TEST(Crc32, KnownValues) {
    // With no data the start value comes back: 1 inverted is 0xFFFFFFFE.
    EXPECT_EQ(Crc32Update("", 0), 0xFFFFFFFEu);
    EXPECT_EQ(Crc32Update("abc", 3), 0xCB19D40Au);
}

TEST(Crc32, EqualsZlibStartedFromOneWithoutFinalXor) {
    std::mt19937 rng(1234);
    for (size_t length : {1u, 2u, 3u, 7u, 64u, 1299u, 4096u}) {
        std::vector<uint8_t> data(length);
        for (auto& b : data) b = static_cast<uint8_t>(rng());
        // zlib inverts the register on entry and again at the end. Starting from 1 gives
        // 0xFFFFFFFE, and the extra XOR undoes the final inversion.
        uLong zlibValue = crc32(1, data.data(), static_cast<uInt>(data.size())) ^ 0xFFFFFFFFu;
        EXPECT_EQ(Crc32Update(data.data(), data.size()), zlibValue) << "length " << length;
    }
}

TEST(ScrambleTable, IsPinnedSoStoredDataStaysReadable) {
    const auto table = ScrambleTableBytes();
    // A digest covers all 1024 bytes, so a change to a single entry fails here. Data scrambled
    // with the old table could then no longer be restored.
    EXPECT_EQ(Sha256Hex(table), "45e5576a3370f47ac519c01b70b50e5058554fb1c2b1a198c0cf569d0c0c05d4");
}

TEST(ScrambleTable, OffsetWrapsAtTheTableEnd) {
    const auto table = ScrambleTableBytes();
    std::vector<uint8_t> buffer(5, 0);
    // 1023 is the last index, so the second byte already takes table[0].
    XorWithTable(1023, buffer.data(), buffer.size());
    EXPECT_EQ(buffer, (std::vector<uint8_t>{table[1023], table[0], table[1], table[2], table[3]}));

    // Only the low ten bits of the offset count.
    std::vector<uint8_t> high(5, 0);
    XorWithTable(0xABCD0000u + 1023, high.data(), high.size());
    EXPECT_EQ(high, buffer);
}

TEST(ScrambleTable, TwiceWithTheSameOffsetRestoresTheBuffer) {
    std::mt19937 rng(99);
    std::vector<uint8_t> original(3000);
    for (auto& b : original) b = static_cast<uint8_t>(rng());
    // 1024 wraps to the same place as 0, and of 0xCB19D40A only the low ten bits count, which are
    // 10. The 3000 bytes run through the table more than twice.
    for (uint32_t offset : {0u, 1u, 1023u, 1024u, 0xCB19D40Au}) {
        auto buffer = original;
        XorWithTable(offset, buffer.data(), buffer.size());
        EXPECT_NE(buffer, original);
        XorWithTable(offset, buffer.data(), buffer.size());
        EXPECT_EQ(buffer, original) << "offset " << offset;
    }
}

TEST(HexScrambler, DefaultKeyIsPinned) {
    // The platform's pages are encoded with this key: the value must not drift.
    ASSERT_EQ(kDefaultHexScrambleKey.size(), 62u);
    EXPECT_EQ(GetHexScrambleKey(), kDefaultHexScrambleKey);
    EXPECT_EQ(HexEncodeXor("abc"), "050129");
    EXPECT_EQ(HexEncodeXor("\xC3\xDC\xC2\xEB"), "A7BF88D2");  // 密码 in CP936
    EXPECT_EQ(HexDecodeXor("A7BF88D2"), "\xC3\xDC\xC2\xEB");
}

TEST(HexScrambler, EmptyInEmptyOut) {
    EXPECT_EQ(HexEncodeXor(""), "");
    EXPECT_EQ(HexDecodeXor(""), "");
    EXPECT_EQ(HexDecodeXor("4"), "");  // an odd last character is ignored
}

TEST(HexScrambler, KeyRepeatsFromCharacter62) {
    const std::string text(70, 'A');
    const std::string hex = HexEncodeXor(text.c_str());
    ASSERT_EQ(hex.size(), 140u);
    // Two digits stand for each character, so character 62 starts at digit 124. The last eight
    // characters must match the first eight, as the text is one repeated letter.
    EXPECT_EQ(hex.substr(124, 16), hex.substr(0, 16));
    EXPECT_NE(hex.substr(2, 2), hex.substr(0, 2));  // the key does not simply repeat one letter
    for (char c : hex)
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c)) && !std::islower(c));
}

TEST(HexScrambler, RoundTripsEveryLengthUpTo200) {
    std::mt19937 rng(7);
    for (size_t length = 0; length <= 200; ++length) {
        std::string text(length, ' ');
        // Gives 1 to 255. The functions take C strings, so a zero would cut the text short.
        for (auto& c : text) c = static_cast<char>(1 + rng() % 255);  // no NUL inside
        const std::string hex = HexEncodeXor(text.c_str());
        ASSERT_EQ(hex.size(), 2 * length);
        ASSERT_EQ(HexDecodeXor(hex.c_str()), text) << "length " << length;
    }
}

TEST(HexScrambler, NonHexPairRepeatsThePreviousValueAndNulEndsTheText) {
    KeyGuard guard;
    ASSERT_TRUE(SetHexScrambleKey("AB"));
    // 'A' ^ 0x20 = 'a'; the bad pair repeats 0x20 and 'B' ^ 0x20 = 'b'; a first bad pair is 0.
    EXPECT_EQ(HexDecodeXor("20ZZ"), "ab");
    EXPECT_EQ(HexDecodeXor("zz20"), "Ab");
    EXPECT_EQ(HexDecodeXor("2g20"), "Ab");  // half a hex pair is not hex either
    // A pair that decodes to NUL ends the text.
    EXPECT_EQ(HexDecodeXor("204220"), "a");
}

TEST(HexScrambler, KeySettingRefusesWhatIsNotLettersAndDigits) {
    KeyGuard guard;
    EXPECT_FALSE(SetHexScrambleKey(""));
    EXPECT_FALSE(SetHexScrambleKey("abc def"));
    EXPECT_FALSE(SetHexScrambleKey("abc\xD6\xD0"));
    // A refused key leaves the current one in force.
    EXPECT_EQ(GetHexScrambleKey(), kDefaultHexScrambleKey);
    ASSERT_TRUE(SetHexScrambleKey("K"));
    // A character XORed with itself is zero, written as two digits.
    EXPECT_EQ(HexEncodeXor("KK"), "0000");
}

TEST(Base64, Rfc4648Vectors) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : cases) {
        // A length of -1 means up to the NUL; the next line passes the same length outright and
        // must get the same text.
        EXPECT_EQ(Base64Encode(plain, -1), encoded) << plain;
        EXPECT_EQ(Base64Encode(plain, static_cast<ptrdiff_t>(std::strlen(plain))), encoded);
        EXPECT_EQ(Base64Decode(encoded), plain) << encoded;
        EXPECT_EQ(Base64Decode(encoded, static_cast<ptrdiff_t>(std::strlen(encoded))), plain);
    }
}

TEST(Base64, PaddingByLength) {
    const unsigned char bytes[] = {0xFF, 0xFE, 0x00};
    // 0xFF gives the bits 111111 and 11, the latter filled up to 110000: 63 is '/' and 48 is 'w'.
    // Two '=' complete the group of four.
    EXPECT_EQ(Base64Encode(bytes, 1), "/w==");
    EXPECT_EQ(Base64Encode(bytes, 2), "//4=");
    EXPECT_EQ(Base64Encode(bytes, 3), "//4A");
}

TEST(Base64, DecodeRoundTripsBinaryAndEndsAtTheFirstNul) {
    std::mt19937 rng(5);
    for (size_t length = 1; length < 100; ++length) {
        std::string data(length, ' ');
        for (auto& c : data) c = static_cast<char>(1 + rng() % 255);
        EXPECT_EQ(Base64Decode(Base64Encode(data.data(), ptrdiff_t(length)).c_str()), data);
    }
    const char withNul[] = {'a', 'b', '\0', 'c'};
    // The encoder takes all four bytes by length; it is the decoder that ends the text at the NUL.
    EXPECT_EQ(Base64Decode(Base64Encode(withNul, 4).c_str()), "ab");
}

TEST(Base64, DecodeSkipsForeignCharactersAndPartialGroups) {
    EXPECT_EQ(Base64Decode("Zm9v\nYmFy"), "foobar");
    // Two characters carry 12 bits, enough for one byte; the single Y on the next line carries 6,
    // too few for any.
    EXPECT_EQ(Base64Decode("Zm9vYg"), "foob");  // padding left off
    EXPECT_EQ(Base64Decode("Zm9vY"), "foo");    // a lone sixth of a byte gives nothing
    EXPECT_EQ(Base64Decode("Zm9vYmFy", 4), "foo");
}
