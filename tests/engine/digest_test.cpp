/*
 * Checks the MD4 and MD5 code against known digests, against itself with the message fed in
 * pieces, and, for MD5, against the system's md5sum on files. Two helpers hash a whole string in
 * one go and return it as hex; the split and midway tests use them as the reference. MD4 works on
 * a context that must go through init, updates and final in that order, and final clears it. An
 * MD5 object is ready once constructed and accepts more data even after its digest was read.
 */
#include "engine/src/md4.h"
#include "engine/src/md5.h"
#include "engine/src/utility.h"

#include "tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace kestrel;

namespace {

std::string Md4Hex(const std::string& data) {
    MD4_CONTEXT c;
    MD4Init(&c);
    MD4Update(&c, data.data(), data.size());
    uint8_t digest[16];
    MD4Final(digest, &c);
    return bytes_to_hex(digest, 16);
}

std::string Md5Hex(const std::string& data) {
    CMD5 md5(data.data(), data.size());
    return bytes_to_hex(md5.Digest(), 16);
}

const std::string kDigits = "1234567890";
// Eighty characters, one full 64-byte block and 16 more. It must stay below `kDigits`, since
// globals in one file are initialized from top to bottom.
const std::string kEighty =
    kDigits + kDigits + kDigits + kDigits + kDigits + kDigits + kDigits + kDigits;
// With 62 characters the message leaves no room for padding and length in its block, so a second
// one is needed.
const std::string kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

TEST(KestrelMd4, GivesTheResultsOfRfc1320) {
    const std::pair<std::string, std::string> suite[] = {
        {"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
        {"a", "bde52cb31de33e46245e05fbdbd6fb24"},
        {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
        {"message digest", "d9130a8164549fe818874806e1c7014b"},
        {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
        {kAlnum, "043f8582f241db351ce627e153e7f0e4"},
        {kEighty, "e33b4ddc9c38f2199c3e7b164fcc0536"},
    };
    for (const auto& [input, digest] : suite) EXPECT_EQ(Md4Hex(input), digest) << input;
}

TEST(KestrelMd5, GivesTheResultsOfRfc1321) {
    const std::pair<std::string, std::string> suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {kAlnum, "d174ab98d277d9f5a5611c2c9f419d9f"},
        {kEighty, "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [input, digest] : suite) EXPECT_EQ(Md5Hex(input), digest) << input;
}

TEST(KestrelDigests, ASplitUpdateEqualsOneUpdate) {
    std::string data(1000, '\0');
    // The fixed seed gives the same bytes on every run, so a failing split can be reproduced.
    std::mt19937 random(7);
    for (char& c : data) c = static_cast<char>(random());
    const std::string md4 = Md4Hex(data), md5 = Md5Hex(data);
    // Split points around the 64-byte block and the 56-byte padding edges.
    for (size_t split : {0, 1, 55, 56, 57, 63, 64, 65, 127, 128, 500, 999, 1000}) {
        SCOPED_TRACE(split);
        MD4_CONTEXT c;
        MD4Init(&c);
        MD4Update(&c, data.data(), split);
        // Splits 0 and 1000 make one of the two updates empty, which must change nothing. Split 65
        // hashes one block and holds back a single byte for this call to continue from.
        MD4Update(&c, data.data() + split, data.size() - split);
        uint8_t digest[16];
        MD4Final(digest, &c);
        EXPECT_EQ(bytes_to_hex(digest, 16), md4);

        CMD5 m;
        m.Update(data.data(), split);
        m.Update(data.data() + split, data.size() - split);
        EXPECT_EQ(bytes_to_hex(m.Digest(), 16), md5);
    }
}

TEST(KestrelMd5, DigestMayBeAskedMidwayAndTheMessageGoesOn) {
    CMD5 m("a", 1);
    EXPECT_EQ(bytes_to_hex(m.Digest(), 16), "0cc175b9c0f1b6a831c399e269772661");
    // Asking twice must give the same answer: padding added for the first digest may not remain in
    // the running state.
    EXPECT_EQ(bytes_to_hex(m.Digest(), 16), "0cc175b9c0f1b6a831c399e269772661");
    m.Update("bc", 2);
    EXPECT_EQ(bytes_to_hex(m.Digest(), 16), "900150983cd24fb0d6963f7d28e17f72");

    // Also when the bytes held back fill most of a block (the padding then takes two blocks).
    std::string sixty(60, 'q');
    // 60 bytes plus one padding byte and the 8-byte length make 69, more than the 64 of a block.
    CMD5 long1(sixty.data(), sixty.size());
    // The result is dropped on purpose; the call is there to disturb the state if it can. The next
    // update then fills the block to exactly 64 bytes.
    long1.Digest();
    long1.Update("tail", 4);
    EXPECT_EQ(bytes_to_hex(long1.Digest(), 16), Md5Hex(sixty + "tail"));
}

TEST(KestrelMd4, FinalWipesTheContext) {
    MD4_CONTEXT c;
    MD4Init(&c);
    MD4Update(&c, "secret", 6);
    uint8_t digest[16];
    MD4Final(digest, &c);
    // Looks at the raw bytes of the whole context, so message text left in its buffer is found as
    // well as leftover state.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&c);
    for (size_t i = 0; i < sizeof(c); ++i) ASSERT_EQ(bytes[i], 0) << i;
}

TEST(KestrelMd5, RandomFilesMatchMd5sum) {
    testsupport::TempDir dir;
    std::mt19937_64 random(12345);
    for (size_t size : {size_t{0}, size_t{1}, size_t{64}, size_t{9728001}, size_t{3000017}}) {
        SCOPED_TRACE(size);
        std::string data(size, '\0');
        for (char& c : data) c = static_cast<char>(random());
        const std::string path = dir.File("r" + std::to_string(size));
        testsupport::WriteFile(path, data);

        // Hashed in uneven pieces, as a part is read block by block.
        CMD5 m;
        // 184320 is a multiple of 64, and the extra 7 bytes keep the pieces from lining up with
        // hash blocks. For size 0 the loop does not run, and the digest is that of an empty
        // message.
        for (size_t at = 0; at < size; at += 184320 + 7)
            m.Update(data.data() + at, std::min<size_t>(184320 + 7, size - at));

        std::FILE* p = ::popen(("md5sum '" + path + "'").c_str(), "r");
        ASSERT_NE(p, nullptr);
        char line[128] = {};
        ASSERT_NE(std::fgets(line, sizeof(line), p), nullptr);
        ::pclose(p);
        // md5sum prints the 32 hex digits first and the path after them, so only the start of the
        // line is compared.
        EXPECT_EQ(bytes_to_hex(m.Digest(), 16), std::string(line, 32));
    }
}

}  // namespace
