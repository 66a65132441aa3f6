#pragma once
// The checksum and the reversible transforms that mark and hide bytes exchanged with the bridge,
// the platform's services and our own data files: the CRC-32 variant, the XOR scramble with the
// 1024-byte scramble table, the hex scrambler with the page key, and Base64.
//
// Every build that exchanges scrambled data must produce the same table and use the same key:
// changing either makes stored files and the bridge's messages unreadable.  All functions are
// re-entrant.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// CRC-32 with the standard reflected table (0xEDB88320), starting from 0xFFFFFFFE and without a
// final XOR.  No bytes give 0xFFFFFFFE.
uint32_t Crc32Update(const void* data, size_t length);

// XORs byte i of the buffer with byte ((offset + i) mod 1024) of the scramble table, in place; the
// same call again restores the buffer.  Only the low ten bits of the offset matter.
void XorWithTable(uint32_t offset, void* buffer, size_t length);

// The page key of the hex scrambler: 62 letters and digits unless configured otherwise.
inline constexpr std::string_view kDefaultHexScrambleKey =
    "dcJ9KqXm9peAxCsEL9cbbrlTqN6PYPR9feTBMBZWcuTkZ1liqrHcydd8FXYKmZ";
// Replaces the key (read from the platform settings at start-up).  A key that is empty or holds
// anything but ASCII letters and digits is refused and the old one kept.
bool SetHexScrambleKey(std::string_view key);
std::string GetHexScrambleKey();

// Each byte of the text (up to its first NUL) XORed with key[i mod key length], as two upper-case
// hexadecimal digits.
std::string HexEncodeXor(const char* text);
// The reverse: pairs of hexadecimal digits XORed with the key, up to the first NUL byte of the
// result.  A pair that is not two hexadecimal digits repeats the previous pair's value (0 for the
// first); an odd last character is ignored.
std::string HexDecodeXor(const char* text);

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).  length < 0: data is a
// NUL-terminated string.
std::string Base64Encode(const void* data, ptrdiff_t length);
// Trailing "=" are dropped, characters outside the alphabet are skipped, a last group of two or
// three characters yields one or two bytes.  The result ends at the first NUL byte.  length < 0:
// the whole NUL-terminated text.
std::string Base64Decode(const char* text, ptrdiff_t length = -1);
