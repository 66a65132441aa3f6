/*
 * Pins down the stored share-data block and the rejection of blocks that fail their check. Plain,
 * it holds the CRC of the window value and then the value itself, both low byte first;
 * XorWithTable then scrambles it under the CRC of the phrase.
 */
#include "common/sharedata.h"

#include "common/checksum.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

constexpr std::string_view kPhrase = "ToviClientShareDataKey24";

}  // namespace

TEST(ShareData, RecordIsCheckThenWindowLittleEndianScrambledFromThePhrasesCrc) {
    const auto stored = EncodeShareData(0x12345678u, kPhrase);

    uint8_t plain[kShareDataSize];
    std::memcpy(plain, stored.data(), sizeof plain);
    // A second XOR with the same key undoes the first, so the layout is checked without relying on
    // DecodeShareData.
    XorWithTable(Crc32Update(kPhrase.data(), kPhrase.size()), plain, sizeof plain);
    const uint8_t window[4] = {0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(0, std::memcmp(plain + 4, window, 4));
    const uint32_t check = Crc32Update(window, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(plain[i], static_cast<uint8_t>(check >> (8 * i))) << i;

    EXPECT_EQ(DecodeShareData(stored.data(), kPhrase), 0x12345678u);
}

TEST(ShareData, BlocksThatDoNotCheckOutHoldNoWindow) {
    const auto stored = EncodeShareData(4242, kPhrase);
    const uint8_t zero[kShareDataSize] = {};
    EXPECT_EQ(DecodeShareData(zero, kPhrase), std::nullopt);  // created, not yet written
    EXPECT_EQ(DecodeShareData(stored.data(), "AnotherPhraseOf24Letters"), std::nullopt);
    // Flips one bit in each byte in turn, so damage to the check and damage to the window are both
    // covered.
    for (size_t i = 0; i < kShareDataSize; ++i) {
        auto damaged = stored;
        damaged[i] ^= 0x01;
        EXPECT_EQ(DecodeShareData(damaged.data(), kPhrase), std::nullopt) << i;
    }
}
