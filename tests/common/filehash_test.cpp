#include "common/filehash.h"
#include "tempdir.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <dirent.h>
#include <gtest/gtest.h>
#include <openssl/md4.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using testsupport::Pattern;
using testsupport::TempDir;

std::string Hex(const uint8_t* digest) {
    char text[32];
    HashToHex(digest, text);
    return std::string(text, sizeof text);
}

std::string OpensslMd4(const char* data, size_t n) {
    std::string digest(MD4_DIGEST_LENGTH, '\0');
    MD4(reinterpret_cast<const unsigned char*>(data), n,
        reinterpret_cast<unsigned char*>(digest.data()));
    return digest;
}

// The file hash computed independently: libcrypto's MD4 of the whole content, or of the
// concatenated MD4s of its parts.
std::string ExpectedFileHash(const std::string& data) {
    if (data.size() <= kHashPartSize) return OpensslMd4(data.data(), data.size());
    std::string partHashes;
    for (size_t at = 0; at < data.size(); at += kHashPartSize)
        partHashes +=
            OpensslMd4(data.data() + at, std::min<size_t>(kHashPartSize, data.size() - at));
    return OpensslMd4(partHashes.data(), partHashes.size());
}

// A byte's hexadecimal text repeated over a whole hash.
std::string Repeated(const std::string& byteText) {
    std::string text;
    for (size_t i = 0; i < kHashSize; ++i) text += byteText;
    return text;
}

size_t OpenDescriptors() {
    size_t n = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    while (dirent* e = ::readdir(dir))
        if (e->d_name[0] != '.') ++n;
    ::closedir(dir);
    return n;
}

struct Call {
    uint32_t length;
    std::string hash;
};

int Record(const uint8_t*, uint32_t length, const uint8_t* hash, void* user) {
    static_cast<std::vector<Call>*>(user)->push_back(
        {length, std::string(reinterpret_cast<const char*>(hash), kHashSize)});
    return 0;
}

TEST(FileHash, MatchesLibcryptoAtThePartEdges) {
    struct Case {
        size_t size;
        std::vector<uint32_t> callbackLengths;  // one per part, then the final MD4 over the parts
    } cases[] = {
        {0, {0}},
        {1, {1}},
        {8193, {8193}},
        {kHashPartSize, {kHashPartSize}},
        {kHashPartSize + 1, {kHashPartSize, 1, 32}},
        {2 * kHashPartSize, {kHashPartSize, kHashPartSize, 32}},  // no third, empty part
        {2 * kHashPartSize + 63, {kHashPartSize, kHashPartSize, 63, 48}},
    };
    TempDir tmp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string data = Pattern(c.size, static_cast<uint32_t>(c.size));
        const std::string path = tmp.File("f" + std::to_string(c.size));
        testsupport::WriteFile(path, data);

        uint8_t hash[kHashSize];
        std::vector<Call> calls;
        ASSERT_TRUE(HashFile(path, hash, Record, &calls));
        const std::string expected = ExpectedFileHash(data);
        EXPECT_EQ(Hex(hash), Hex(reinterpret_cast<const uint8_t*>(expected.data())));

        std::vector<uint32_t> lengths;
        for (const auto& call : calls) lengths.push_back(call.length);
        EXPECT_EQ(lengths, c.callbackLengths);
        // Each part's callback carries that part's own MD4; the last carries the result.
        if (calls.size() > 1) {
            for (size_t i = 0; i + 1 < calls.size(); ++i)
                EXPECT_EQ(calls[i].hash,
                          OpensslMd4(data.data() + i * kHashPartSize, calls[i].length));
        }
        EXPECT_EQ(calls.back().hash, expected);
        ASSERT_TRUE(HashFile(path, hash, nullptr, nullptr));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(hash), kHashSize), expected);
    }
}

TEST(FileHash, EmptyFileHasTheMd4OfNoBytes) {
    TempDir tmp;
    testsupport::WriteFile(tmp.File("empty"), "");
    uint8_t hash[kHashSize];
    ASSERT_TRUE(HashFile(tmp.File("empty"), hash, nullptr, nullptr));
    EXPECT_EQ(Hex(hash), "31D6CFE0D16AE931B73C59D7E0C089C0");
}

TEST(FileHash, CallbackAbortFailsAndClosesTheFile) {
    TempDir tmp;
    const std::string path = tmp.File("big");
    testsupport::WriteFile(path, Pattern(kHashPartSize + 100, 3));
    struct Case {
        int abortAtCall;  // 1: the first part, 3: the final MD4 over the parts
    } cases[] = {{1}, {2}, {3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.abortAtCall);
        struct State {
            int calls = 0;
            int abortAt = 0;
        } state{0, c.abortAtCall};
        auto callback = [](const uint8_t*, uint32_t, const uint8_t*, void* user) {
            auto* s = static_cast<State*>(user);
            return ++s->calls == s->abortAt ? 1 : 0;
        };
        const size_t before = OpenDescriptors();
        uint8_t hash[kHashSize];
        std::memset(hash, 0xAB, sizeof hash);
        EXPECT_FALSE(HashFile(path, hash, callback, &state));
        EXPECT_EQ(state.calls, c.abortAtCall);
        EXPECT_EQ(OpenDescriptors(), before);
        EXPECT_EQ(Hex(hash), Repeated("AB")) << "the hash is stored only on success";
    }
}

TEST(FileHash, ShortReadFailsInsteadOfHashingGarbage) {
    TempDir tmp;
    const std::string path = tmp.File("shrinks");
    testsupport::WriteFile(path, Pattern(kHashPartSize + 5000, 5));

    // The file is cut while its first part is being hashed: the second part cannot be read whole.
    auto truncate = [](const uint8_t*, uint32_t, const uint8_t*, void* user) {
        ::truncate(static_cast<std::string*>(user)->c_str(), kHashPartSize + 10);
        return 0;
    };
    std::string userPath = path;
    uint8_t hash[kHashSize] = {};
    EXPECT_FALSE(HashFile(path, hash, truncate, &userPath));
    EXPECT_EQ(Hex(hash), std::string(32, '0'));

    // The range form reports the short read itself and does not call back.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    int called = 0;
    auto count = [](const uint8_t*, uint32_t, const uint8_t*, void* user) {
        ++*static_cast<int*>(user);
        return 0;
    };
    EXPECT_EQ(HashFileRange(f, kHashPartSize + 11, hash, count, &called), kHashReadError);
    EXPECT_EQ(called, 0);
    std::fclose(f);
}

TEST(FileHash, MissingFileAndFolderFail) {
    TempDir tmp;
    uint8_t hash[kHashSize];
    EXPECT_FALSE(HashFile(tmp.File("nothing-here"), hash, nullptr, nullptr));
    EXPECT_FALSE(HashFile(tmp.path(), hash, nullptr, nullptr));
}

TEST(FileHash, BufferHashEqualsMd4) {
    const std::string data = Pattern(70000, 9);
    uint8_t hash[kHashSize];
    EXPECT_EQ(HashBuffer(data.data(), static_cast<uint32_t>(data.size()), hash, nullptr, nullptr),
              0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(hash), kHashSize),
              OpensslMd4(data.data(), data.size()));
}

TEST(HashText, HexRoundTripAndWideForm) {
    uint8_t hash[kHashSize];
    for (size_t i = 0; i < kHashSize; ++i) hash[i] = static_cast<uint8_t>(i * 17 + 3);
    char text[33];
    std::memset(text, '#', sizeof text);
    HashToHex(hash, text);
    EXPECT_EQ(std::string(text, 32), "031425364758697A8B9CADBECFE0F102");
    EXPECT_EQ(text[32], '#') << "no terminator is written";

    uint8_t back[kHashSize] = {};
    ASSERT_TRUE(HexToHash(std::string(text, 32), back));
    EXPECT_EQ(CompareHash(hash, back), 0);

    char16_t wide[34];
    std::fill(std::begin(wide), std::end(wide), u'#');
    Md4DigestToHexW(hash, wide);
    EXPECT_EQ(std::u16string(wide), u"031425364758697A8B9CADBECFE0F102");

    uint8_t other[kHashSize];
    CopyHash(other, hash);
    EXPECT_EQ(CompareHash(other, hash), 0);
    other[15] ^= 1;
    EXPECT_EQ(CompareHash(other, hash), 1);
}

TEST(HashText, HexToHashAcceptsOnlyThirtyTwoHexDigits) {
    struct Case {
        std::string text;
        bool ok;
    } cases[] = {
        {"31D6CFE0D16AE931B73C59D7E0C089C0", true},
        {"31d6cfe0d16ae931b73c59d7e0c089c0", true},
        {"31D6CFE0D16AE931B73C59D7E0C089C", false},    // 31 characters
        {"31D6CFE0D16AE931B73C59D7E0C089C00", false},  // 33
        {"", false},
        {"31D6CFE0D16AE931B73C59D7E0C089CG", false},
        {"31D6CFE0 16AE931B73C59D7E0C089C0", false},
        {"-1D6CFE0D16AE931B73C59D7E0C089C0", false},
        {"0x D6CFE0D16AE931B73C59D7E0C089C0", false},
    };
    for (const auto& c : cases) {
        uint8_t hash[kHashSize];
        std::memset(hash, 0x5A, sizeof hash);
        EXPECT_EQ(HexToHash(c.text, hash), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(Hex(hash), "31D6CFE0D16AE931B73C59D7E0C089C0");
        else
            EXPECT_EQ(Hex(hash), Repeated("5A")) << "untouched on failure: " << c.text;
    }
}

}  // namespace
