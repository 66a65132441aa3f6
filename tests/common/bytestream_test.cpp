/*
 * Checks the byte stream that packs integers and counted texts into one growing block and reads
 * them back in the same order. Writing and reading move a position through the block; GetSize
 * gives the size of the block, not the number of bytes written. Reads never go past the end and
 * fill what is missing with zeros, so a damaged count cannot reach foreign memory. Nothing in the
 * block marks a field's type, so the reader must follow the writer's order exactly.
 */
#include "common/bytestream.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Bytes(const CByteStream& s, int from, int count) {
    return std::string(s.GetData() + from, size_t(count));
}

}  // namespace

TEST(ByteStream, GrowsToTwiceTheNeedAndZeroFillsGrownBytes) {
    CByteStream s;
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_EQ(s.GetData(), nullptr);

    // A write that does not fit grows the block to twice its end. Four bytes give 8; seven more
    // end at 11 and give 22; the last four end at 15 and fit, so the size stays.
    EXPECT_EQ(s.WriteValue(int32_t{0x04030201}), 4);
    EXPECT_EQ(s.GetSize(), 8);
    EXPECT_EQ(s.WriteString("hello"), 7);
    EXPECT_EQ(s.GetSize(), 22);
    EXPECT_EQ(s.WriteValue(uint32_t{0xA1B2C3D4}), 4);
    EXPECT_EQ(s.GetSize(), 22);

    // Little-endian integers, a 16-bit count before the text, no NUL, no gaps.
    EXPECT_EQ(Bytes(s, 0, 15), std::string("\x01\x02\x03\x04\x05\x00hello\xD4\xC3\xB2\xA1", 15));
    // The block travels whole to the receiver: the bytes behind the last field are zeros.
    EXPECT_EQ(Bytes(s, 15, 7), std::string(7, '\0'));
}

TEST(ByteStream, FieldsReadBackInOrder) {
    CByteStream out;
    out << int32_t{-5} << "游戏" << uint32_t{0xFFFFFFFF} << std::string();
    out.WriteValue(uint16_t{0xBEEF});

    CByteStream in(out.GetData(), out.GetSize());
    int32_t a = 0;
    // The targets start with other values, so a read that left them untouched would be noticed.
    std::string text = "x";
    uint32_t b = 0;
    std::string empty = "x";
    uint16_t c = 0;
    in >> a >> text >> b >> empty;
    in.ReadValue(c);
    EXPECT_EQ(a, -5);
    EXPECT_EQ(text, "游戏");
    EXPECT_EQ(b, 0xFFFFFFFFu);
    EXPECT_EQ(empty, "");
    EXPECT_EQ(c, 0xBEEF);
}

TEST(ByteStream, ReadsStopAtTheEndOfTheBlockAndGiveZeros) {
    const char data[] = {1, 2, 3};
    CByteStream s(data, 3);
    char target[6];
    // The filler tells apart the bytes a read zeroes from those it leaves alone. Of five requested
    // bytes three exist, the next two become zero, and the sixth keeps 0x55.
    std::memset(target, 0x55, sizeof target);
    EXPECT_EQ(s.Read(target, 5), 3);
    EXPECT_EQ(std::string(target, 6), std::string("\x01\x02\x03\x00\x00\x55", 6));
    EXPECT_EQ(s.Read(target, 1), 0);  // at the end

    CByteStream three(data, 3);
    uint32_t value = 0xFFFFFFFF;
    EXPECT_EQ(three.ReadValue(value), 3);
    EXPECT_EQ(value, 0x030201u);  // the missing byte reads as zero

    CByteStream empty(data, 0);
    EXPECT_EQ(empty.GetSize(), 0);
    EXPECT_EQ(empty.Read(target, 4), 0);
    EXPECT_EQ(empty.ReadString(), "");
}

TEST(ByteStream, HostilePayloadsReadSafely) {
    struct Case {
        const char* name;
        std::string payload;
        std::string text;  // what ReadString yields
        int consumed;      // what it returns
    };
    // The return value counts the bytes passed over, the two of the count included. A count of
    // 0x10 asks for 16 bytes, but only three follow, so 2 + 3 = 5. In the last case all 7 are
    // consumed although the text ends at the NUL. The literals are split because \x00abc would be
    // read as one long hex escape.
    const Case cases[] = {
        {"no bytes", std::string(), "", 0},
        {"half a count", std::string("\x05", 1), "", 1},
        {"count without text", std::string("\xFF\xFF", 2), "", 2},
        {"count past the end",
         std::string("\x10\x00"
                     "abc",
                     5),
         "abc", 5},
        {"count of the whole block",
         std::string("\xFF\xFF"
                     "ab\0cd",
                     7),
         "ab", 7},
    };
    for (const auto& c : cases) {
        CByteStream s(c.payload.data(), int(c.payload.size()));
        std::string text = "stale";
        EXPECT_EQ(s.ReadString(text), c.consumed) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
        int32_t after = -1;
        s >> after;
        EXPECT_EQ(after, 0) << c.name;  // nothing left: zeros, never bytes outside the block
    }
}

TEST(ByteStream, StringWithNulReadsUpToItButConsumesItsFullLength) {
    CByteStream out;
    // Two bytes of count and five of text. The reader must skip all seven, though it yields only
    // "ab", or the 42 behind them would be read from the wrong place.
    EXPECT_EQ(out.WriteString(std::string("ab\0cd", 5)), 7);
    out << int32_t{42};
    CByteStream in(out.GetData(), out.GetSize());
    std::string text;
    EXPECT_EQ(in.ReadString(text), 7);
    EXPECT_EQ(text, "ab");
    int32_t next = 0;
    in >> next;
    EXPECT_EQ(next, 42);
}

TEST(ByteStream, LongStringsAreCappedAndStayInStepWithTheirCount) {
    for (size_t length : {65535u, 65536u, 65537u, 70000u}) {
        std::string text(length, 'x');
        text.back() = 'y';
        CByteStream out;
        const int written = out.WriteString(text);
        // 65,535 is the most a 16-bit count can say. If 65,537 characters were written whole, the
        // count would wrap to 1 and the next field would be read from inside the text.
        EXPECT_EQ(written, 65535 + 2) << length;
        out << int32_t{7};

        CByteStream in(out.GetData(), out.GetSize());
        std::string back;
        EXPECT_EQ(in.ReadString(back), written);
        EXPECT_EQ(back, text.substr(0, 65535));
        int32_t next = 0;
        in >> next;
        EXPECT_EQ(next, 7) << "the field after the string is where its count says";
    }
}

TEST(ByteStream, WritesThatCannotBeHeldWriteNothing) {
    CByteStream s;
    s << int32_t{1};
    const int size = s.GetSize();
    const char byte = 'z';
    // The end would lie past a 32-bit size: refused before any allocation.
    EXPECT_EQ(s.Write(&byte, INT_MAX), 0);
    EXPECT_EQ(s.Write(&byte, -1), 0);
    EXPECT_EQ(s.GetSize(), size);
    // Lands directly behind the first number, which shows that the refused writes did not move the
    // position.
    s << int32_t{2};
    CByteStream in(s.GetData(), s.GetSize());
    int32_t a = 0, b = 0;
    in >> a >> b;
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
}

TEST(ByteStream, ReserveKeepsContentAndClampsThePosition) {
    CByteStream s;
    s.WriteString("abcdef");
    ASSERT_TRUE(s.Reserve(40));
    EXPECT_EQ(s.GetSize(), 40);
    EXPECT_EQ(Bytes(s, 0, 8), std::string("\x06\x00"
                                          "abcdef",
                                          8));
    EXPECT_EQ(Bytes(s, 8, 32), std::string(32, '\0'));
    // Shrinking cuts the content to the count and "ab" and pulls the position back from 8 to 4.
    // The next byte ends at 5, so the block grows to 10.
    ASSERT_TRUE(s.Reserve(4));
    EXPECT_EQ(s.GetSize(), 4);
    s.WriteValue(uint8_t{9});  // the position was clamped to 4
    EXPECT_EQ(s.GetSize(), 10);
    EXPECT_EQ(Bytes(s, 0, 5), std::string("\x06\x00"
                                          "ab\x09",
                                          5));
    EXPECT_FALSE(s.Reserve(-1));
}
