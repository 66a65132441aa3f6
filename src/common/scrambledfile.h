#pragma once
// The program's own small data files (settings, per-game info, the advertisement list): one text
// behind a 20-byte header, checked with the CRC-32 variant and scrambled with the scramble table.
//
// Layout (little-endian): 0 "Kyo.", 4 u32 16, 8 u32 1 (format version, not checked on reading),
// 12 CRC of the plain body, 16 L = body length, 20 the body scrambled with the CRC as offset.
// The plain body is the text in the system code page (CP936) and one NUL, which L counts.
//
// Saving writes a temporary file and renames it over the old one, so a failed save leaves the
// old file whole.  A missing, truncated, foreign or altered file loads as nothing.

#include <string>

// `path` is wide text, or narrow text in the system code page.  False when the file could not be
// written (the old one, if any, is then unchanged) or the path cannot name a file.
bool SaveScrambledFile(const std::u16string& text, const std::u16string& path);
bool SaveScrambledFile(const std::u16string& text, const std::string& path);

// True and the text when the file is a valid container; false with `text` unchanged otherwise.
bool LoadScrambledFile(const std::u16string& path, std::u16string& text);
bool LoadScrambledFile(const std::string& path, std::u16string& text);

// The container's bytes for a text, and the text of a container's bytes (the two file operations
// without the file).
std::string EncodeScrambledText(const std::u16string& text);
bool DecodeScrambledText(const std::string& bytes, std::u16string& text);
