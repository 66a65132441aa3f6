#pragma once
// The private-profile calls: values in ini files, read and written key by key.
//
// All text (sections, keys, values, defaults) is narrow CP936 as it stands in the file, and
// `path` is a narrow CP936 path.  The file rules are IniDocument's (platform/inidocument.h):
// section and key names without regard to case, comments (";") and lines without "=" kept but
// ignored, the first of duplicate keys wins.  Every file is parsed once and cached per path
// (parsed again when another process changed it), calls on one path are serialised by one lock
// per path across the threads of the process, and every write replaces the file atomically.
// A missing file reads like an empty one; a write creates it (its folder must exist).

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// The key's value (blanks around it and one pair of enclosing quotes removed), or
// `defaultValue` when the section or key is missing.
std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, const std::string& path);

// The key's value as a decimal integer: blanks, an optional sign, then the leading digits (text
// after them is ignored; no digits read as 0; overflow wraps to 32 bits).  `defaultValue` when
// the key is missing or its value is empty.
int GetPrivateProfileInt(const std::string& section, const std::string& key, int defaultValue,
                         const std::string& path);

// Writes "key=value", adding the section and the key when missing.  False when the file could
// not be written, or for names or values that the file could not hold (empty names, line
// breaks, "]" in a section name, "=" in a key).
bool WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::string& value, const std::string& path);

// Structs are stored as two upper-case hexadecimal digits per byte followed by two more for the
// byte sum modulo 256: the byte 6 is "0606".  Reading accepts either case and fills `data` only
// when the value has exactly `size` bytes and the right checksum; otherwise it returns false
// and leaves `data` untouched.
bool GetPrivateProfileStruct(const std::string& section, const std::string& key, void* data,
                             size_t size, const std::string& path);
bool WritePrivateProfileStruct(const std::string& section, const std::string& key, const void* data,
                               size_t size, const std::string& path);

// Names in file order, each once (in the spelling of its first appearance).
std::vector<std::string> GetPrivateProfileSectionNames(const std::string& path);
std::vector<std::string> GetPrivateProfileKeyNames(const std::string& section,
                                                   const std::string& path);

// True when the file no longer holds the key (or section with all its lines), also when it
// never did; false when the file could not be read or written.
bool DeletePrivateProfileKey(const std::string& section, const std::string& key,
                             const std::string& path);
bool DeletePrivateProfileSection(const std::string& section, const std::string& path);

}  // namespace platform
