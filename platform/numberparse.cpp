/*
 * Reads integers in two stages: Scan collects sign, radix and a 64-bit magnitude, then
 * ParseInteger checks what follows the number and fits the magnitude into T. Keeping sign and
 * magnitude apart until the end lets one digit loop serve all four types. ParsePort narrows the
 * accepted text first and then takes the same path.
 */
#include "platform/numberparse.h"

#include <cstddef>
#include <limits>

namespace platform {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    // Larger than any radix up to 36, so the digit loop stops here.
    return 99;
}

struct Scanned {
    bool digits = false;
    bool negative = false;
    bool tooLong = false;  // beyond 64 bits
    uint64_t magnitude = 0;
    size_t end = 0;  // first character not read
};

Scanned Scan(std::string_view text, const NumberRules& rules, bool isSigned) {
    Scanned s;
    size_t i = 0;
    if (!rules.bare) {
        while (i < text.size() && IsBlank(text[i])) ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) s.negative = text[i++] == '-';
    } else if (isSigned && i < text.size() && text[i] == '-') {
        s.negative = true;
        ++i;
    }
    const int base = rules.base;
    int radix = base;
    // "0x1F" selects radix 16 and skips the prefix. "017" selects radix 8 but leaves its 0 to be
    // read as a digit, so a lone "0" still counts as a number.
    if (base == 0) {
        radix = 10;
        if (i < text.size() && text[i] == '0') {
            radix = 8;
            // "0x" counts as a prefix only before a hexadecimal digit; "0xg" is the number 0.
            if (i + 2 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
                DigitValue(text[i + 2]) < 16) {
                radix = 16;
                i += 2;
            }
        }
    }
    const auto r = static_cast<uint64_t>(radix);
    for (; i < text.size(); ++i) {
        const int d = DigitValue(text[i]);
        if (d >= radix) break;
        s.digits = true;
        const auto digit = static_cast<uint64_t>(d);
        // Tested before multiplying, because the product could wrap. In decimal, after
        // 1844674407370955161 a 5 still fits and a 6 sets tooLong. Later digits are still
        // consumed, so end lies behind the whole number.
        if (s.magnitude > (std::numeric_limits<uint64_t>::max() - digit) / r)
            s.tooLong = true;
        else
            s.magnitude = s.magnitude * r + digit;
    }
    s.end = i;
    return s;
}

}  // namespace

template <typename T>
std::optional<T> ParseInteger(std::string_view text, NumberRules rules) {
    static_assert(std::numeric_limits<T>::is_integer && sizeof(T) >= 4);
    const Scanned s = Scan(text, rules, std::numeric_limits<T>::is_signed);
    // Comes before the digit check: with wholeText and noDigitsIsZero, "" reads as 0 but "abc"
    // gives no value.
    if (rules.wholeText) {
        size_t i = s.end;
        while (!rules.bare && i < text.size() && IsBlank(text[i])) ++i;
        if (i != text.size()) return std::nullopt;
    }
    if (!s.digits) return rules.noDigitsIsZero ? std::optional<T>(0) : std::nullopt;

    constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<T>::max());
    if constexpr (std::numeric_limits<T>::is_signed) {
        // Two's complement reaches one further below zero: as int32_t, 2147483648 fits only with a
        // minus.
        const uint64_t limit = s.negative ? kMax + 1 : kMax;
        if (s.tooLong || s.magnitude > limit) {
            if (!rules.saturate) return std::nullopt;
            return s.negative ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
        }
        if (!s.negative) return static_cast<T>(s.magnitude);
        if (s.magnitude == 0) return T(0);
        // Subtracting 1 first keeps every step in range: for -2147483648, 2147483647 is negated
        // and then lowered by 1. Zero has returned already, since 0 - 1 would wrap.
        return static_cast<T>(-static_cast<T>(s.magnitude - 1) - 1);
    } else {
        if (s.tooLong || s.magnitude > kMax) {
            if (!rules.saturate) return std::nullopt;
            return std::numeric_limits<T>::max();
        }
        const auto value = static_cast<T>(s.magnitude);
        // "-1" as uint32_t gives 4294967295.
        return s.negative ? static_cast<T>(T(0) - value) : value;
    }
}

// The template's body is visible only here, so other source files link against these four
// instantiations.
template std::optional<int32_t> ParseInteger<int32_t>(std::string_view, NumberRules);
template std::optional<uint32_t> ParseInteger<uint32_t>(std::string_view, NumberRules);
template std::optional<int64_t> ParseInteger<int64_t>(std::string_view, NumberRules);
template std::optional<uint64_t> ParseInteger<uint64_t>(std::string_view, NumberRules);

std::optional<uint16_t> ParsePort(std::string_view text) {
    // Refuses the blanks and signs that ParseInteger's default rules would accept.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    const auto value = ParseInteger<uint32_t>(text, {.saturate = false});
    if (!value || *value == 0 || *value > 65535) return std::nullopt;
    return static_cast<uint16_t>(*value);
}

}  // namespace platform
