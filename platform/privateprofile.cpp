/*
 * Reads and writes single ini values as thin steps over the shared profile store. Readers go
 * through ReadProfile and copy what they need out of the cached document while the path's lock is
 * held; writers go through EditProfile and tell it with a ProfileEdit value whether the file must
 * be saved. Integers and structs are only text encodings on top of the same string lookup and
 * write. The lock is taken anew by each call, so a read followed by a write is not one atomic
 * step.
 */
#include "platform/privateprofile.h"

#include "platform/inidocument.h"
#include "platform/numberparse.h"
#include "platform/profilestore.h"

#include <cstdint>
#include <cstring>
#include <optional>

namespace platform {
namespace {

// Copies the value inside the callback because the pointer from Find belongs to the cached
// document, which another thread may change once the lock is released. A key with an empty value
// yields an empty string, not nullopt, and callers rely on that difference.
std::optional<std::string> Lookup(const std::string& section, const std::string& key,
                                  const std::string& path) {
    std::optional<std::string> value;
    ReadProfile(path, [&](const IniDocument& doc) {
        if (const std::string* v = doc.Find(section, key)) value = *v;
    });
    return value;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, const std::string& path) {
    return Lookup(section, key, path).value_or(defaultValue);
}

int GetPrivateProfileInt(const std::string& section, const std::string& key, int defaultValue,
                         const std::string& path) {
    auto value = Lookup(section, key, path);
    if (!value || value->empty()) return defaultValue;
    // Unsigned, so that "4294967295" and "-1" are the same value; no digits read as 0.
    return static_cast<int>(ParseInteger<uint32_t>(*value).value_or(0));
}

bool WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::string& value, const std::string& path) {
    return EditProfile(path, [&](IniDocument& doc) {
        // kRefused makes EditProfile return false without touching the file.
        return doc.Set(section, key, value) ? ProfileEdit::kChanged : ProfileEdit::kRefused;
    });
}

bool GetPrivateProfileStruct(const std::string& section, const std::string& key, void* data,
                             size_t size, const std::string& path) {
    if (!data && size > 0) return false;
    auto value = Lookup(section, key, path);
    // For a size of 1 the text must have exactly 4 characters. The check also keeps every index in
    // the loop below inside the string.
    if (!value || value->size() != 2 * size + 2) return false;
    // Decodes into a local buffer, with one extra byte for the checksum, so that a bad digit or
    // sum found late leaves the caller's data alone.
    std::string bytes(size + 1, '\0');
    for (size_t i = 0; i <= size; ++i) {
        int hi = HexDigit((*value)[2 * i]);
        int lo = HexDigit((*value)[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes[i] = static_cast<char>(hi * 16 + lo);
    }
    unsigned sum = 0;
    for (size_t i = 0; i < size; ++i) sum += static_cast<unsigned char>(bytes[i]);
    if ((sum & 0xFF) != static_cast<unsigned char>(bytes[size])) return false;
    if (size > 0) std::memcpy(data, bytes.data(), size);
    return true;
}

bool WritePrivateProfileStruct(const std::string& section, const std::string& key, const void* data,
                               size_t size, const std::string& path) {
    if (!data && size > 0) return false;
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(2 * size + 2);
    unsigned sum = 0;
    auto put = [&](unsigned char b) {
        text += kDigits[b >> 4];
        text += kDigits[b & 0xF];
    };
    for (size_t i = 0; i < size; ++i) {
        auto b = static_cast<const unsigned char*>(data)[i];
        sum += b;
        put(b);
    }
    // The bytes FF and 02 add up to 257, which leaves 1 after the mask, so the stored text is
    // "FF0201".
    put(static_cast<unsigned char>(sum & 0xFF));
    return WritePrivateProfileString(section, key, text, path);
}

std::vector<std::string> GetPrivateProfileSectionNames(const std::string& path) {
    std::vector<std::string> names;
    ReadProfile(path, [&](const IniDocument& doc) { names = doc.SectionNames(); });
    return names;
}

std::vector<std::string> GetPrivateProfileKeyNames(const std::string& section,
                                                   const std::string& path) {
    std::vector<std::string> names;
    ReadProfile(path, [&](const IniDocument& doc) { names = doc.KeyNames(section); });
    return names;
}

bool DeletePrivateProfileKey(const std::string& section, const std::string& key,
                             const std::string& path) {
    return EditProfile(path, [&](IniDocument& doc) {
        // Nothing removed counts as unchanged, which EditProfile answers with true without saving;
        // deleting from a missing file therefore does not create it.
        return doc.RemoveKey(section, key) ? ProfileEdit::kChanged : ProfileEdit::kUnchanged;
    });
}

bool DeletePrivateProfileSection(const std::string& section, const std::string& path) {
    return EditProfile(path, [&](IniDocument& doc) {
        return doc.RemoveSection(section) ? ProfileEdit::kChanged : ProfileEdit::kUnchanged;
    });
}

}  // namespace platform
