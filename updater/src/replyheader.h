#pragma once
// Reading the head of an HTTP reply as the update server's clients need it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace updater {

// Heads of this size or more are refused.
inline constexpr size_t kMaxReplyHead = 1024;

// The length of the head, blank line included: the head ends at the first LF that is followed,
// after one byte, by another LF.  nullopt when that end has not arrived yet.
std::optional<size_t> FindHeadEnd(std::string_view data);

// The status code: the text between the first and the second blank of the status line, at most
// nine characters of it read as a decimal number; 0 when there is none.
int StatusCode(std::string_view head);

// The version query's rule: the three characters after the first blank read "200".
bool StatusTextIs200(std::string_view head);

// The value of "Content-Length:" (exact case): the digits after the blanks that follow it.
// nullopt when the field is missing, not a number, 0, or too large.
std::optional<uint64_t> ContentLength(std::string_view head);

// The value of an optional 64-bit decimal text as the update server writes numbers: leading
// blanks, an optional sign, then digits up to the first other character; no digits give 0.
// nullopt when the number lies outside the signed 64-bit range.
std::optional<int64_t> ParseDecimal64(std::string_view text);

}  // namespace updater
