#pragma once
// The per-user registry: typed values under key paths such as "HKCU\SOFTWARE\KyoSoft\Tovi".
//
// Values live in one ini file, "<ConfigDir>/registry.ini" (platform/userdirs.h), mode 0600, one
// section per key path.  Key paths and value names compare without regard to case; blank
// components of a path ("A\\B\") are dropped.  Names and string values are narrow CP936 text.
// The empty value name is the key's default value.
//
// Every change reads, edits and replaces the file (atomically) while holding an flock on
// "registry.ini.lock" beside it, so concurrent writers in several processes lose nothing, and a
// value written by one process is seen by the next read of any other.  Safe from any thread.
//
// File form (readers outside this class should not depend on it):
//   [HKCU\SOFTWARE\KyoSoft\Tovi]
//   App=sz:/opt/tovi/tovi
//   AutoRun=dword:1
//   Big=qword:18446744073709551615
//   Blob=hex:0A0B
//   @=sz:the default value
// Bytes that the ini form cannot hold ("%", line breaks, and in names "=", "[", "]", ";", "@")
// are written as "%XX".

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Registry {
public:
    // The user's registry file; when ConfigDir() is unavailable every call fails.
    Registry();
    // Another file (its folder must exist).
    explicit Registry(std::string file);

    const std::string& file() const { return file_; }

    bool SetString(std::string_view key, std::string_view name, std::string_view value);
    bool SetU32(std::string_view key, std::string_view name, uint32_t value);
    bool SetU64(std::string_view key, std::string_view name, uint64_t value);
    bool SetBinary(std::string_view key, std::string_view name, const void* data, size_t size);

    // nullopt when the value is missing or of another type.
    std::optional<std::string> GetString(std::string_view key, std::string_view name) const;
    std::optional<uint32_t> GetU32(std::string_view key, std::string_view name) const;
    std::optional<uint64_t> GetU64(std::string_view key, std::string_view name) const;
    std::optional<std::vector<uint8_t>> GetBinary(std::string_view key,
                                                  std::string_view name) const;

    // Creates a key without values (a key that only marks something, or one kept empty); an
    // existing key is left as it is.
    bool CreateKey(std::string_view key);
    // Whether the key exists: it was created, holds a value, or has a subkey that does.
    bool KeyExists(std::string_view key) const;

    // True when something was deleted.  DeleteKey removes the key with all its values and
    // subkeys ("A\B" removes "A\B\C" but not "A\BC").
    bool DeleteValue(std::string_view key, std::string_view name);
    bool DeleteKey(std::string_view key);

private:
    bool Set(std::string_view key, std::string_view name, const std::string& stored);
    std::optional<std::string> Get(std::string_view key, std::string_view name,
                                   std::string_view type) const;

    std::string file_;
};

}  // namespace platform
