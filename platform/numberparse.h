#pragma once
// The one reader of integers in text (settings, XML records, file names, URLs, server replies).
// Callers differ only in the rules below, never in their own copies of the digit loop.

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

struct NumberRules {
    // 10: decimal digits only.  0: a C literal as strtol reads it with base 0 ("0x" hexadecimal,
    // a leading 0 octal, otherwise decimal).
    int base = 10;
    // False: reading stops at the first character that is no digit, as strtol does ("42px" is
    // 42).  True: the text must hold the number and blanks around it, nothing else.
    bool wholeText = false;
    // Out of the type's range: true gives the nearest limit, false no value.
    bool saturate = true;
    // Text without a digit: true reads as 0, false gives no value.
    bool noDigitsIsZero = false;
    // True: the number as std::from_chars reads it: no blanks before it (nor after it, with
    // wholeText), no '+', and a '-' only before a signed type.
    bool bare = false;
};

// Unless the rules say bare, leading blanks and one sign are accepted.  For an unsigned type a
// minus sign negates the value modulo 2^bits, as strtoul does; a magnitude beyond the type is out
// of range whatever the sign. T is int32_t, uint32_t, int64_t or uint64_t.
template <typename T>
std::optional<T> ParseInteger(std::string_view text, NumberRules rules = {});

// A port number as addresses write it: decimal digits and nothing else, 1 to 65535.
std::optional<uint16_t> ParsePort(std::string_view text);

}  // namespace platform
