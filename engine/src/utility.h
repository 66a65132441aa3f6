#pragma once
// Small helpers for files and hexadecimal text.  Paths are narrow strings in the system code page.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrel {

// Creates the file or truncates it to 0 bytes; 1 on success, 0 on failure.
int create_empty_file(const std::string& path);
bool remove_file(const std::string& path);
// True when the path exists; folders count.
bool file_exists(const std::string& path);
void zero_bytes(void* buffer, size_t n);

// Converts lower-case hexadecimal text into out (zero-filled first).  Returns outSize, or 0 (with
// out zero-filled) when an argument is null, out is too small for the text, or a character is not
// 0-9 or a-f.  Upper-case digits do not convert: the engine only ever writes lower case.
size_t hex_to_bytes(const char* text, size_t textLength, uint8_t* out, size_t outSize);
// 2n lower-case hexadecimal digits, high nibble first.
std::string bytes_to_hex(const uint8_t* bytes, size_t n);
void to_lower_in_place(std::string& text);

// folder + "/" + name, without a doubled separator; an empty folder gives the name alone.
std::string JoinPath(const std::string& folder, const std::string& name);

// The first IPv4 address of a host name (or the dotted text itself) as dotted text; empty when
// the lookup fails.
std::string ResolveIpv4(const std::string& name);

// A URL's request target as it goes on the wire: bytes that may not stand in a request line
// (blanks, control characters, bytes above 0x7F such as UTF-8 names) become %XX; "%XX" already
// in the text stays, so an encoded and a raw form of one name give the same target.
std::string EncodeUrlTarget(const std::string& target);
// The value of a hexadecimal digit of either case; -1 for any other character.
int HexDigitValue(char c);
// Replaces each "%XX" of two hexadecimal digits by its byte; other text stays as it is.
std::string DecodePercent(const std::string& text);

// Renames without ever replacing an existing file at `to`.  False when `to` exists or the rename
// fails.
bool RenameNoReplace(const std::string& from, const std::string& to);

}  // namespace kestrel
