// The datagram header accessors and the address object.

#include "engine/src/basepackage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

using namespace kestrel;

namespace {

// Writes through the setters and reads the raw bytes, so a setter and getter that agree on a wrong
// offset would still fail.
TEST(KestrelBasePackage, HeaderFieldsSitWhereTheWireHasThem) {
    CBasePackage package;
    const std::string zeros(13, '\0');
    package.Append(zeros.data(), 13);
    package.SetSequence(-2);
    package.SetFragmentCount(3);
    package.SetFragmentIndex(2);
    package.SetCommand(97);
    package.SetStatus(0);
    const uint8_t* bytes = package.GetData(0);
    ASSERT_NE(bytes, nullptr);
    // -2 is FE FF FF FF with the low byte first, in bytes 1 to 4. Checking the two ends fixes both
    // the place and the byte order.
    EXPECT_EQ(bytes[1], 0xFE);
    EXPECT_EQ(bytes[4], 0xFF);
    EXPECT_EQ(bytes[5], 3);
    EXPECT_EQ(bytes[6], 2);
    EXPECT_EQ(bytes[11], 97);
    EXPECT_EQ(package.GetSequence(), -2);
    EXPECT_EQ(package.GetData(13), nullptr);  // past the end
}

TEST(KestrelBasePackage, ShortDatagramsReadAsZeroAndIgnoreWrites) {
    // Twelve bytes end just behind the command at offset 11, so the command is readable while the
    // status at offset 12 is not.
    CBasePackage twelve(12);
    const std::string bytes = std::string(11, '\0') + "\x21";
    twelve.Append(bytes.data(), 12);
    EXPECT_EQ(twelve.GetCommand(), 0x21);
    EXPECT_EQ(twelve.GetStatus(), 0);
    twelve.SetStatus(9);  // no byte 12: nothing happens
    EXPECT_EQ(twelve.GetLength(), 12u);

    CBasePackage empty(0);
    EXPECT_EQ(empty.GetSequence(), 0);
    EXPECT_EQ(empty.GetCommand(), 0);
    // A setter never lengthens the datagram: the length is still 0 afterwards.
    empty.SetSequence(5);
    EXPECT_EQ(empty.GetLength(), 0u);

    CBasePackage longer;
    const std::string twenty(20, 'x');
    longer.Append(twenty.data(), 20);
    // The cut falls right before the command byte. The 'x' stored there earlier must no longer be
    // seen, so GetCommand gives 0 and not 0x78.
    longer.SetLength(11);
    EXPECT_EQ(longer.GetLength(), 11u);
    EXPECT_EQ(longer.GetCommand(), 0);
}

TEST(KestrelBasePackage, OnlyTheRequestCodesAreRequests) {
    const int requests[] = {0,  2,  16, 18, 20, 32, 34, 38, 42, 44, 46, 48,
                            50, 52, 64, 66, 68, 70, 80, 82, 84, 86, 96, 112};
    // The counter is an int because a uint8_t would wrap from 255 to 0 and never reach the end.
    for (int code = 0; code < 256; ++code) {
        bool expected =
            std::find(std::begin(requests), std::end(requests), code) != std::end(requests);
        EXPECT_EQ(CBasePackage::IsRequestCode(static_cast<uint8_t>(code)), expected) << code;
    }
}

TEST(KestrelCommunicationAddr, EqualityIsHostAndPort) {
    CCommunicationAddr a("10.0.0.1", 7135);
    CCommunicationAddr b("10.0.0.1", 7135);
    // A different kind must not affect either comparison, Equals here or SameEndpoint below.
    b.SetKind(6);
    EXPECT_TRUE(a.Equals(b));
    EXPECT_FALSE(a.Equals(CCommunicationAddr("10.0.0.1", 7136)));
    EXPECT_FALSE(a.Equals(CCommunicationAddr("010.0.0.1", 7135)));  // text, as stored

    EXPECT_TRUE(a.SameEndpoint(b));
    EXPECT_FALSE(a.SameEndpoint(CCommunicationAddr("10.0.0.1", 7136)));
    // Equal text is not enough for SameEndpoint: a host name such as "localhost" does not match
    // even itself.
    EXPECT_FALSE(
        CCommunicationAddr("localhost", 1).SameEndpoint(CCommunicationAddr("localhost", 1)));
}

}  // namespace
