#pragma once
// The engine's small message formatter, type-safe: each argument keeps its own type, so nothing
// is read from an argument list that the caller did not pass.
//
// Conversions: %c/%C (low byte of an integer), %d/%D (decimal of the argument's own type, 64-bit
// values whole), %s/%S (text), %x/%X (lower/upper-case hexadecimal).  Any other character after
// '%' — a flag, a width, a second '%' — is no conversion: the '%' and what follows are copied as
// text and no argument is used.  A conversion without an argument left is copied as text; a text
// given to a number conversion is written as text, a number given to %s in decimal.

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kestrel {

class LogArg {
public:
    template <std::integral T>
    LogArg(T value) {  // NOLINT(google-explicit-constructor)
        if constexpr (std::is_same_v<T, bool>) {
            kind_ = Kind::kUnsigned;
            bits_ = value ? 1 : 0;
            width_ = 32;
        } else if constexpr (std::is_signed_v<T>) {
            kind_ = Kind::kSigned;
            bits_ = static_cast<uint64_t>(static_cast<int64_t>(value));
            width_ = sizeof(T) > 4 ? 64 : 32;
        } else {
            kind_ = Kind::kUnsigned;
            bits_ = static_cast<uint64_t>(value);
            width_ = sizeof(T) > 4 ? 64 : 32;
        }
    }
    LogArg(const char* text) : kind_(Kind::kText), text_(text ? text : "(null)") {}  // NOLINT
    LogArg(const std::string& text) : kind_(Kind::kText), text_(text) {}             // NOLINT
    LogArg(std::string_view text) : kind_(Kind::kText), text_(text) {}               // NOLINT

    void AppendDecimal(std::string& out) const;
    void AppendHex(std::string& out, bool upper) const;
    void AppendChar(std::string& out) const;
    void AppendText(std::string& out) const;

private:
    enum class Kind { kSigned, kUnsigned, kText };
    Kind kind_;
    uint64_t bits_ = 0;
    int width_ = 32;
    std::string_view text_;
};

std::string FormatLogMessage(std::string_view format, std::initializer_list<LogArg> args);

}  // namespace kestrel
