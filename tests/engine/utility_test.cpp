/*
 * Checks the hex, file and path helpers against fixed expectations. The hex cases pin both the
 * returned size and the exact buffer contents, since a refusal may either clear the output or
 * leave it alone. The file tests work in their own TempDir, and their steps run in order, building
 * on what earlier ones left on disk.
 */
#include "engine/src/utility.h"

#include "tempdir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace kestrel;
using testsupport::TempDir;

namespace {

struct HexCase {
    const char* text;
    size_t outSize;
    size_t result;
    std::vector<uint8_t> bytes;
};

TEST(KestrelHexToBytes, ConvertsOnlyLowerCaseAndAnswersTheOutputSize) {
    const HexCase cases[] = {
        {"0a", 1, 1, {0x0a}},
        {"0A", 1, 0, {0x00}},                        // upper case never converts
        {"abc", 2, 2, {0xab, 0xc0}},                 // odd length: the last nibble is a high nibble
        {"abc", 1, 0, {0x5A}},                       // output too small: left as it was
        {"00ff10", 4, 4, {0x00, 0xff, 0x10, 0x00}},  // the result is the output size
        {"0g", 1, 0, {0x00}},
        {"", 1, 1, {0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The 0x5A fill tells untouched bytes from zeroed ones: "00ff10" into four bytes must end
        // in 0x00, while "abc" into one byte must still show 0x5A.
        std::vector<uint8_t> out(c.outSize, 0x5A);
        EXPECT_EQ(hex_to_bytes(c.text, std::strlen(c.text), out.data(), out.size()), c.result);
        EXPECT_EQ(out, c.bytes);  // a bad character leaves the output zero-filled
    }
    uint8_t out[2];
    EXPECT_EQ(hex_to_bytes(nullptr, 2, out, 2), 0u);
    EXPECT_EQ(hex_to_bytes("00", 2, nullptr, 2), 0u);
}

TEST(KestrelHexText, RoundTripsThroughLowerCase) {
    uint8_t bytes[16];
    // The cast wraps at the end: i = 14 gives 238 + 15 = 0xfd, i = 15 gives 270, stored as 0x0e.
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(i * 17 + 0x0F);
    std::string text = bytes_to_hex(bytes, 16);
    EXPECT_EQ(text, "0f2031425364758697a8b9cadbecfd0e");
    uint8_t back[16];
    // ASSERT ends the test on failure, so memcmp never reads an unfilled buffer.
    ASSERT_EQ(hex_to_bytes(text.data(), text.size(), back, 16), 16u);
    EXPECT_EQ(std::memcmp(bytes, back, 16), 0);

    std::string upper = "0F20ABZ";
    to_lower_in_place(upper);
    EXPECT_EQ(upper, "0f20abz");
}

TEST(KestrelFileHelpers, CreateRemoveAndExist) {
    TempDir dir;
    std::string file = dir.File("a.bin");
    testsupport::WriteFile(file, "old contents");
    // An existing file counts as success and loses its contents.
    EXPECT_EQ(create_empty_file(file), 1);
    EXPECT_EQ(testsupport::ReadFile(file), "");
    EXPECT_TRUE(file_exists(file));
    EXPECT_TRUE(file_exists(dir.path()));  // folders count
    EXPECT_TRUE(remove_file(file));
    EXPECT_FALSE(file_exists(file));
    EXPECT_FALSE(remove_file(file));
    // A missing parent folder is not created, so the result is 0.
    EXPECT_EQ(create_empty_file(dir.File("missing/x")), 0);
}

TEST(KestrelJoinPath, NeverDoublesTheSeparator) {
    EXPECT_EQ(JoinPath("data", "stat.ini"), "data/stat.ini");
    EXPECT_EQ(JoinPath("data/", "stat.ini"), "data/stat.ini");
    EXPECT_EQ(JoinPath("", "stat.ini"), "stat.ini");
}

TEST(KestrelRenameNoReplace, KeepsAnExistingTarget) {
    TempDir dir;
    testsupport::WriteFile(dir.File("a.zef"), "new");
    testsupport::WriteFile(dir.File("a"), "user's file");
    EXPECT_FALSE(RenameNoReplace(dir.File("a.zef"), dir.File("a")));
    EXPECT_EQ(testsupport::ReadFile(dir.File("a")), "user's file");
    EXPECT_EQ(testsupport::ReadFile(dir.File("a.zef")), "new");

    // The refused rename left the source in place, so it can still move to a free name.
    EXPECT_TRUE(RenameNoReplace(dir.File("a.zef"), dir.File("b")));
    EXPECT_EQ(testsupport::ReadFile(dir.File("b")), "new");
    EXPECT_FALSE(file_exists(dir.File("a.zef")));
}

}  // namespace
