#pragma once
// The file hash that identifies files to the platform, by the rule of platform/parthash.h (MD4
// over parts of kHashPartSize bytes, the parts' MD4s combined).  Scanners compare it with the
// feature list and uploads name files by it.
//
// All functions are re-entrant: every call uses its own MD4 context.  Paths are narrow text in the
// system code page.

#include "platform/parthash.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

constexpr uint32_t kHashPartSize = platform::kFileHashPartSize;
constexpr size_t kHashSize = 16;

// Progress callback: (buffer of the last block read, length of the range just hashed, that
// range's 16-byte hash, user data).  A non-zero result aborts the hash.
using HashCallback = int (*)(const uint8_t* block, uint32_t length, const uint8_t* hash,
                             void* user);

// Returned by HashFileRange when the file ends or fails before n bytes were read, or when it has
// no memory for its read buffer.
constexpr int kHashReadError = -1;

// MD4 of the next n bytes of an open file, read from its current position in blocks of at most
// 1 MiB.  The hash is stored when hashOut is not null.  Returns the callback's result (0
// without a callback), or kHashReadError on a short read or when no read buffer can be had (the
// callback is then not called).
int HashFileRange(std::FILE* file, uint32_t n, uint8_t* hashOut, HashCallback callback, void* user);
// The same over n bytes in memory; returns the callback's result or 0.
int HashBuffer(const void* data, uint32_t n, uint8_t* hashOut, HashCallback callback, void* user);

// The file hash of the file at `path`.  False when the file cannot be opened or read whole, or
// when the callback aborts; hashOut is written only on success.  The file is always closed.
bool HashFile(const std::string& path, uint8_t* hashOut, HashCallback callback, void* user);

// 32 upper-case hexadecimal characters, high digit first, written without a terminator.
void HashToHex(const uint8_t* hash, char* textOut);
// The same as wide text followed by a terminator (33 characters in all).
void Md4DigestToHexW(const uint8_t* hash, char16_t* textOut);
// Reads exactly 32 hexadecimal digits (either case).  False, and hashOut untouched, when the text
// has another length or a character is not a hexadecimal digit.
bool HexToHash(std::string_view text, uint8_t* hashOut);

// 0 when the two hashes are equal, 1 otherwise.
int CompareHash(const uint8_t* a, const uint8_t* b);
void CopyHash(uint8_t* target, const uint8_t* source);
