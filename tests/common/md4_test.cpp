/*
 * Checks CMD4 against published digests, against libcrypto for 201 short lengths, and with one
 * input fed in pieces of different sizes. All comparisons are made on the upper-case hex text from
 * HashToHex. A digest is read only after Update and Final have run, and Init makes the object
 * ready for another message.
 */
#include "common/md4.h"
#include "common/filehash.h"
#include "tempdir.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/md4.h>

#include <string>
#include <vector>

using testsupport::Pattern;

namespace {

// The 32 characters for 16 digest bytes fill the array with no room for a NUL, so the string is
// built from an explicit length.
std::string Hex(const uint8_t* digest) {
    char text[32];
    HashToHex(digest, text);
    return std::string(text, sizeof text);
}

std::string Md4Hex(const std::string& data) {
    CMD4 md4;
    md4.Update(data.data(), data.size());
    md4.Final();
    return Hex(md4.GetDigest());
}

std::string OpensslMd4Hex(const std::string& data) {
    uint8_t digest[MD4_DIGEST_LENGTH];
    MD4(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    return Hex(digest);
}

TEST(Md4, Rfc1320TestSuite) {
    struct Case {
        std::string input;
        std::string digest;
    } cases[] = {
        {"", "31D6CFE0D16AE931B73C59D7E0C089C0"},
        {"a", "BDE52CB31DE33E46245E05FBDBD6FB24"},
        {"abc", "A448017AAF21D8525FC10AE87AA6729D"},
        {"message digest", "D9130A8164549FE818874806E1C7014B"},
        {"abcdefghijklmnopqrstuvwxyz", "D79E1C308AA5BBCDEEA8ED63DF412DA9"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "043F8582F241DB351CE627E153E7F0E4"},
        {"12345678901234567890123456789012345678901234567890"
         "123456789012345678901234567890",
         "E33B4DDC9C38F2199C3E7B164FCC0536"},
    };
    for (const auto& c : cases) EXPECT_EQ(Md4Hex(c.input), c.digest) << '"' << c.input << '"';
}

TEST(Md4, EveryLengthAroundTheBlockAndPaddingEdgesMatchesLibcrypto) {
    // Lengths 0..200 cross the 56-byte padding limit and the 64-byte block edge several times.
    const std::string data = Pattern(200, 7);
    // The bound is inclusive, so both the empty input and all 200 bytes are tried. At 55 bytes the
    // padding byte and the 8-byte length still fit the block (55 + 1 + 8 = 64); at 56 they spill
    // into another.
    for (size_t n = 0; n <= data.size(); ++n) {
        std::string part = data.substr(0, n);
        EXPECT_EQ(Md4Hex(part), OpensslMd4Hex(part)) << "length " << n;
    }
}

TEST(Md4, PiecewiseFeedingGivesTheSameDigestAsOneCall) {
    const std::string data = Pattern(5000, 11);
    const std::string expected = OpensslMd4Hex(data);
    // Pieces of 64 keep every call on a block edge, while 63 and 65 shift the buffered remainder
    // by one byte per call. The last piece is usually shorter: with 3, the final call gets 2
    // bytes.
    for (size_t piece : {1u, 3u, 55u, 63u, 64u, 65u, 127u, 4096u}) {
        CMD4 md4;
        for (size_t at = 0; at < data.size(); at += piece)
            md4.Update(data.data() + at, std::min(piece, data.size() - at));
        md4.Final();
        EXPECT_EQ(Hex(md4.GetDigest()), expected) << "pieces of " << piece;

        // Init starts over: the same object gives the same digest again.
        md4.Init();
        md4.Update(data.data(), data.size());
        md4.Final();
        uint8_t copy[16];
        md4.CopyDigest(copy);
        EXPECT_EQ(Hex(copy), expected);
    }
}

}  // namespace
