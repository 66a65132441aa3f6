#pragma once
// Text conversions, path splitting and joining, percent-escaping, the file-system kind of a
// folder, and starting a program.  All re-entrant; none of them logs.
//
// Narrow text is the system code page (CP936) unless a name says UTF-8; wide text is UTF-16 in a
// std::u16string.  Text arguments are read up to their first NUL, as the C strings they replace
// were, and a null pointer counts as an empty text.
//
// Paths use "/" as their separator.  Where a helper also looks for a second separator (GetFileName)
// that is "\", the separator of paths written by the platform's Windows machines.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// --- Conversions -------------------------------------------------------------------------------
// A character that CP936 lacks becomes "?", an undecodable byte U+FFFD (or "?" in CP936).
std::string WideToAnsi(const char16_t* text);
std::string WideToAnsi(std::u16string_view text);
std::u16string AnsiToWide(const char* text);
std::u16string AnsiToWide(std::string_view text);
std::string WideToUtf8(const char16_t* text);
std::string WideToUtf8(std::u16string_view text);
std::u16string Utf8ToWide(const char* text);
std::u16string Utf8ToWide(std::string_view text);
std::string AnsiToUtf8(const char* text);
std::string AnsiToUtf8(std::string_view text);

// Buffer form: converts `count` characters of `text` (count < 0: up to its NUL) into `buffer` and
// NUL-terminates it.  At most size - 1 bytes are stored, never half a double-byte character.
// Returns the number of bytes stored before the NUL (0 when size <= 0, and nothing is written).
int WideToAnsi(const char16_t* text, int count, char* buffer, int size);

// --- Paths -------------------------------------------------------------------------------------
// The text after the last "." of the whole path ("/a.b/c" gives "b/c"); empty without a dot.
std::u16string GetFileExt(const std::u16string& path);
std::string GetFileExtA(const std::string& path);
// The path up to and including its last "/"; empty when it has none.
std::u16string GetFolderPath(const std::u16string& path);
// The text after the last "/"; without one, after the last "\"; without either, the whole path.
std::u16string GetFileName(const std::u16string& path);
std::string GetFileNameA(const std::string& path);
// Trims white space from both ends of `folder`, gives it a final "/" unless it is empty, appends
// `name` and then a final "/" unless the result is empty or ends in one: "/games" + "Abc" gives
// "/games/Abc/".
void MakeFolderPath(std::u16string& folder, const std::u16string& name);
// Trims `folder` and gives it a final "/" as above, then appends `name` without its leading "/".
void AppendPath(std::u16string& folder, const std::u16string& name);

// --- Percent escaping (every byte, reserved or not) ---------------------------------------------
// Each byte as "%XX" with upper-case hexadecimal digits.
std::string PercentEscapeBytes(const void* data, size_t length);
std::u16string PercentEscapeBytesW(const void* data, size_t length);
// The bytes of a NUL-terminated narrow text.
std::string PercentEscapeString(const char* text);
// The bytes of a NUL-terminated wide text, two per character, low byte first.
std::u16string PercentEscapeStringW(const char16_t* text);

// --- File system and programs ------------------------------------------------------------------
// The kind of file system that holds `path` (CP936), or its nearest existing parent folder:
// 1 for FAT (vfat/msdos: no file of 4 GiB or more), 2 for a known file system without that limit
// (ext2/3/4, XFS, Btrfs, tmpfs, NTFS, exFAT, ...), 0 for any other or when it cannot be read.
int GetVolumeFileSystem(const std::string& path);
// The classification behind it, by statfs(2) f_type.
int VolumeKindFromMagic(uint64_t magic);

// Starts `file` with the given arguments (CP936; each reaches the program as one argument, never
// through a shell) in `directory` (empty: the current folder).  `file` may be an executable path, a
// program name looked up in the current folder and then in PATH, or a document, folder or address
// ("scheme://..."), which is opened with xdg-open and gets no arguments.  A relative path is taken
// from the current folder, not from `directory`.  With `wait`, returns once the process has ended.
// False when the program could not be started.
bool RunProgram(const std::string& file, const std::vector<std::string>& arguments,
                const std::string& directory, bool wait);
