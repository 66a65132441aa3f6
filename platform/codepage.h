#pragma once
// Text conversions between the system code page (CP936/GBK), UTF-8 and UTF-16.
//
// Narrow "system code page" text in this program is CP936, as on the platform's own machines:
// datagrams, data containers, answer blocks and copy-data payloads carry it.  File names reach the
// kernel as UTF-8.  All functions are thread-safe (each call opens its own iconv descriptor).

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Lenient conversions: a character that the target lacks becomes '?', an undecodable input byte
// becomes U+FFFD (or '?' in CP936).  They never fail.
std::string Cp936FromUtf16(std::u16string_view text);
std::u16string Utf16FromCp936(std::string_view text);
std::string Utf8FromUtf16(std::u16string_view text);
std::u16string Utf16FromUtf8(std::string_view text);
std::string Utf8FromCp936(std::string_view text);
std::string Cp936FromUtf8(std::string_view text);

// Strict conversions: nullopt when any character cannot be converted exactly.  Used where a wrong
// guess would be harmful, such as file names.
std::optional<std::string> StrictUtf8FromCp936(std::string_view text);
std::optional<std::string> StrictCp936FromUtf8(std::string_view text);

// A wide path as the narrow system-code-page text the file layer takes; nullopt when a character
// has no exact counterpart or is NUL (a guessed or cut name could reach another file).
std::optional<std::string> NarrowPath(std::u16string_view path);

}  // namespace platform
