// Little-endian packing: exact bytes both ways, at an address and appended to a string.

#include "platform/byteorder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

TEST(ByteOrder, LowestByteFirstBothWays) {
    unsigned char b[8] = {};
    platform::PutLe<uint16_t>(b, 0xA1B2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 2), "\xB2\xA1");
    platform::PutLe<uint32_t>(b, 0x01020304u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 4), std::string("\x04\x03\x02\x01", 4));
    EXPECT_EQ(platform::GetLe<uint32_t>(b), 0x01020304u);
    platform::PutLe<uint64_t>(b, 0xF1E2D3C4B5A69788ull);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 8), "\x88\x97\xA6\xB5\xC4\xD3\xE2\xF1");
    EXPECT_EQ(platform::GetLe<uint64_t>(b), 0xF1E2D3C4B5A69788ull);
    // Only the first two bytes of the 64-bit value are read: 88 97 gives 0x9788.
    EXPECT_EQ(platform::GetLe<uint16_t>(b), 0x9788);

    // The leading x proves that appending keeps what the string already held.
    std::string out = "x";
    platform::AppendLe<uint32_t>(out, 0xFFFFFFFEu);
    platform::AppendLe<uint16_t>(out, 1);
    // The explicit length 7 keeps the final zero byte; a plain literal would end before it and
    // compare as six characters.
    EXPECT_EQ(out, std::string("x\xFE\xFF\xFF\xFF\x01\x00", 7));
}
