// The one integer reader: each rule of NumberRules against the texts that tell the rules apart
// (garbage, blanks, signs, prefixes, and values just inside and just outside each type).

#include "platform/numberparse.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using platform::NumberRules;
using platform::ParseInteger;

namespace {

constexpr NumberRules kDecimal{};  // strtol-like: stops at a non-digit, saturates
constexpr NumberRules kLiteral{.base = 0};
constexpr NumberRules kDecimalChecked{.saturate = false};
constexpr NumberRules kWhole{.wholeText = true, .saturate = false};
constexpr NumberRules kNoDigitsZero{.saturate = false, .noDigitsIsZero = true};
constexpr NumberRules kBare{.saturate = false, .bare = true};
constexpr NumberRules kBareWhole{.wholeText = true, .saturate = false, .bare = true};

template <typename T>
struct Case {
    const char* text;
    NumberRules rules;
    std::optional<T> value;
};

template <typename T>
void Check(const std::vector<Case<T>>& cases) {
    for (const auto& c : cases) {
        const auto& r = c.rules;
        SCOPED_TRACE(::testing::Message()
                     << '"' << c.text << "\" base " << r.base << " whole " << r.wholeText
                     << " saturate " << r.saturate << " noDigitsIsZero " << r.noDigitsIsZero
                     << " bare " << r.bare);
        EXPECT_EQ(ParseInteger<T>(c.text, r), c.value);
    }
}

TEST(ParseInteger, Int32) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    Check<int32_t>({
        {"12", kDecimal, 12},
        {"  -5", kDecimal, -5},
        {"\t+7", kDecimal, 7},
        {"42px", kDecimal, 42},  // reading stops at the first non-digit
        {"", kDecimal, std::nullopt},
        {"abc", kDecimal, std::nullopt},
        {"-", kDecimal, std::nullopt},
        {"+-5", kDecimal, std::nullopt},  // one sign only
        {"0x1F", kDecimal, 0},            // no prefixes in base 10
        {"2147483647", kDecimal, kMax},
        {"2147483648", kDecimal, kMax},  // saturates
        {"-2147483648", kDecimal, kMin},
        {"-2147483649", kDecimal, kMin},
        {"99999999999999999999999", kDecimal, kMax},  // beyond 64 bits too
        {"-99999999999999999999999", kDecimal, kMin},
        {"2147483648", kDecimalChecked, std::nullopt},
        {"-2147483649", kDecimalChecked, std::nullopt},
        {"-2147483648", kDecimalChecked, kMin},

        {"0x1F", kLiteral, 31},
        {"0X1f", kLiteral, 31},
        {"-0x10", kLiteral, -16},
        {"017", kLiteral, 15},
        {"08", kLiteral, 0},  // octal 0, then a non-digit
        {"0x", kLiteral, 0},  // "0" and a stray x, as strtol reads it
        {"0xg", kLiteral, 0},
        {"0xFFFFFFFF", kLiteral, kMax},

        {" 42 \r\n", kWhole, 42},  // blanks around are fine
        {"42px", kWhole, std::nullopt},
        {"4 2", kWhole, std::nullopt},
        {"   ", kWhole, std::nullopt},
        {"2147483648", kWhole, std::nullopt},
        {"-17", kWhole, -17},

        {"42px", kBare, 42},
        {"-42", kBare, -42},
        {" 42", kBare, std::nullopt},  // no blanks before the number
        {"+42", kBare, std::nullopt},  // nor a plus sign
        {"2147483648", kBare, std::nullopt},
        {"42", kBareWhole, 42},
        {"42 ", kBareWhole, std::nullopt},  // nor blanks after it
        {"-2147483648", kBareWhole, kMin},
    });
}

TEST(ParseInteger, Unsigned) {
    constexpr uint32_t kMax32 = std::numeric_limits<uint32_t>::max();
    Check<uint32_t>({
        {"4294967295", kLiteral, kMax32},
        {"4294967296", kLiteral, kMax32},   // saturates
        {"-1", kLiteral, kMax32},           // negated modulo 2^32, as strtoul does
        {"-4294967296", kLiteral, kMax32},  // a magnitude too large saturates whatever the sign
        {"0x80000000", kLiteral, 0x80000000u},
        {"4294967296", kDecimalChecked, std::nullopt},
        {"x", kLiteral, std::nullopt},
        {"-1", kBare, std::nullopt},  // no sign at all before an unsigned type
        {"7-1", kBare, 7u},
        {"-1", kBareWhole, std::nullopt},
    });
    constexpr uint64_t kMax64 = std::numeric_limits<uint64_t>::max();
    Check<uint64_t>({
        {"18446744073709551615", kDecimal, kMax64},
        {"18446744073709551616", kDecimal, kMax64},  // never wraps to a small value
        {"99999999999999999999", kDecimal, kMax64},
        {"18446744073709551616", kDecimalChecked, std::nullopt},
        {"0xFFFFFFFFFFFFFFFF", kLiteral, kMax64},
        {" 123 bytes", kDecimal, 123},
    });
}

TEST(ParseInteger, Int64AndTextWithoutDigits) {
    Check<int64_t>({
        {"9223372036854775807", kNoDigitsZero, std::numeric_limits<int64_t>::max()},
        {"-9223372036854775808", kNoDigitsZero, std::numeric_limits<int64_t>::min()},
        {"9223372036854775808", kNoDigitsZero, std::nullopt},
        {"-9223372036854775809", kNoDigitsZero, std::nullopt},
        {"", kNoDigitsZero, 0},
        {"abc", kNoDigitsZero, 0},
        {"12abc", kNoDigitsZero, 12},
        {"-0", kNoDigitsZero, 0},
        {"9223372036854775808", kDecimal, std::numeric_limits<int64_t>::max()},
    });
}

TEST(ParsePort, DigitsOnlyFromOneTo65535) {
    const std::pair<const char*, std::optional<uint16_t>> cases[] = {
        {"21", 21},
        {"65535", 65535},
        {"00080", 80},
        {"0", std::nullopt},
        {"65536", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {" 80", std::nullopt},
        {"80 ", std::nullopt},
        {"+80", std::nullopt},
        {"-1", std::nullopt},
        {"80x", std::nullopt},
        {"0x50", std::nullopt},
    };
    for (const auto& [text, port] : cases)
        EXPECT_EQ(platform::ParsePort(text), port) << '"' << text << '"';
}

}  // namespace
