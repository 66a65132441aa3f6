/*
 * Keeps typed values as tagged text, such as "dword:1", in the sections of an ini file. Key paths
 * and value names pass through the same escaping on writes and lookups, so names are matched in
 * their escaped form and are not decoded again. The typed setters format their data and hand it to
 * one routine that takes the lock file before the ini file is read and edited; the typed getters
 * fetch the text after the expected tag without that lock and parse it. An object holds just the
 * file path and caches no values.
 */
#include "platform/registry.h"

#include "platform/fileio.h"
#include "platform/inidocument.h"
#include "platform/numberparse.h"
#include "platform/profilestore.h"
#include "platform/userdirs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace platform {
namespace {

constexpr unsigned kFileMode = 0600;

// A trail byte may equal an ASCII character such as "\" (0x5C) or "[" (0x5B), so callers must step
// through text from its start in whole characters. A lead byte at the very end counts as no pair.
bool IsPair(std::string_view s, size_t i) {
    auto lead = static_cast<unsigned char>(s[i]);
    if (lead < 0x81 || lead > 0xFE || i + 1 >= s.size()) return false;
    auto trail = static_cast<unsigned char>(s[i + 1]);
    return trail >= 0x40 && trail <= 0xFE && trail != 0x7F;
}

// Writes the bytes that `mustEscape` picks as "%XX"; double-byte characters pass whole.
template <typename Pred>
std::string Escape(std::string_view s, Pred mustEscape) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < s.size();) {
        if (IsPair(s, i)) {
            out.append(s.substr(i, 2));
            i += 2;
            continue;
        }
        auto c = static_cast<unsigned char>(s[i]);
        // A byte of 0x80 or more that gets here belongs to no pair. "%" itself must be escaped, or
        // a literal "%41" would be read back as "A".
        if (c == '%' || c < 0x20 || c == 0x7F || c >= 0x80 ||
            mustEscape(c, i == 0, i + 1 == s.size())) {
            out += '%';
            out += kDigits[c >> 4];
            out += kDigits[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    return out;
}

// Key path components and value names: nothing that ends a name or starts a comment or section
// in the ini form, and no blanks at the edges, which reading would drop.
std::string EscapeName(std::string_view s) {
    // Blanks inside a name stay: " a b " becomes "%20a b%20".
    return Escape(s, [](unsigned char c, bool first, bool last) {
        return c == '=' || c == '[' || c == ']' || c == ';' || c == '@' || c == '\\' ||
               ((first || last) && (c == ' ' || c == '\t'));
    });
}

// String data follows "sz:", so only a trailing blank is at risk of being trimmed.
std::string EscapeData(std::string_view s) {
    // Escaping the last blank shields those before it: two trailing blanks become " %20".
    return Escape(s,
                  [](unsigned char c, bool, bool last) { return last && (c == ' ' || c == '\t'); });
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Works byte by byte without IsPair, since "%" (0x25) lies below the trail range and cannot be
// half of a character. A "%" without two hex digits after it is kept as it stands.
std::string Unescape(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && HexDigit(s[i + 1]) >= 0 && HexDigit(s[i + 2]) >= 0) {
            out += static_cast<char>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The section of a key path: its non-empty components, escaped, joined by "\".
std::optional<std::string> SectionFor(std::string_view key) {
    std::string section;
    size_t start = 0;
    // Takes the component from start up to end and skips an empty one, so the path "A\\B\" gives
    // "A", nothing, "B", nothing, and the section "A\B".
    auto flush = [&](size_t end) {
        if (end > start) {
            if (!section.empty()) section += '\\';
            section += EscapeName(key.substr(start, end - start));
        }
    };
    for (size_t i = 0; i < key.size();) {
        // Skips the whole character, so a trail byte of 0x5C does not split the path.
        if (IsPair(key, i)) {
            i += 2;
            continue;
        }
        if (key[i] == '\\') {
            flush(i);
            start = i + 1;
        }
        ++i;
    }
    flush(key.size());
    // An empty path, or one of backslashes alone, names no key; the public calls then fail.
    if (section.empty()) return std::nullopt;
    return section;
}

// Whether section `name` is the key whose folded section is `folded`, or one of its subkeys
// ("A\B" covers "A\B\C" but not "A\BC").
bool IsKeyOrSubkey(const std::string& name, const std::string& folded) {
    // `folded` must already be folded by the caller. The size test also keeps the index of the
    // following "\" in range.
    const std::string f = FoldProfileName(name);
    return f == folded || (f.size() > folded.size() && f.compare(0, folded.size(), folded) == 0 &&
                           f[folded.size()] == '\\');
}

// A value really named "@" is escaped to "%40", so it cannot collide with the default value.
std::string ValueKey(std::string_view name) {
    return name.empty() ? "@" : EscapeName(name);
}

// Holds an exclusive flock on "<file>.lock" for one read-modify-write.  The lock file is never
// replaced, unlike the registry file, so every process locks the same inode.
class FileLock {
public:
    explicit FileLock(const std::string& file) {
        fd_ = OpenFile(file + ".lock", O_RDWR | O_CREAT, kFileMode);
        if (fd_ < 0) return;
        int r;
        // Waits without a time limit; a signal that interrupts the wait is no failure, so the call
        // is repeated.
        do {
            r = ::flock(fd_, LOCK_EX);
        } while (r != 0 && errno == EINTR);
        if (r != 0) {
            ::close(fd_);
            // Makes ok() report the failure and keeps the destructor from closing the descriptor
            // again.
            fd_ = -1;
        }
    }
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    // A copy would close the same descriptor twice and could drop the lock early.
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool ok() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

template <typename T>
std::optional<T> ParseNumber(std::string_view text) {
    return ParseInteger<T>(text, {.wholeText = true, .saturate = false, .bare = true});
}

}  // namespace

Registry::Registry() {
    // Without a folder file_ stays empty, which the calls test for before they touch the disk.
    if (auto dir = ConfigDir()) file_ = *dir + "/registry.ini";
}

Registry::Registry(std::string file) : file_(std::move(file)) {}

bool Registry::Set(std::string_view key, std::string_view name, const std::string& stored) {
    auto section = SectionFor(key);
    if (file_.empty() || !section) return false;
    FileLock lock(file_);
    if (!lock.ok()) return false;
    std::string valueKey = ValueKey(name);
    return EditProfile(
        file_,
        [&](IniDocument& doc) {
            // Compared under the lock, so against the latest contents. The tag is part of the
            // text: replacing "dword:1" with "qword:1" counts as a change.
            if (const std::string* old = doc.Find(*section, valueKey); old && *old == stored)
                return ProfileEdit::kUnchanged;
            return doc.Set(*section, valueKey, stored) ? ProfileEdit::kChanged
                                                       : ProfileEdit::kRefused;
        },
        kFileMode);
}

std::optional<std::string> Registry::Get(std::string_view key, std::string_view name,
                                         std::string_view type) const {
    auto section = SectionFor(key);
    if (file_.empty() || !section) return std::nullopt;
    std::optional<std::string> data;
    std::string valueKey = ValueKey(name);
    // No lock is needed because writers replace the file whole. If the file cannot be read or the
    // value is absent, data stays nullopt.
    ReadProfile(file_, [&](const IniDocument& doc) {
        const std::string* stored = doc.Find(*section, valueKey);
        // For type "dword" and the text "dword:1", the size 7 exceeds 5, the prefix matches, index
        // 5 is ":", and "1" is returned. "sz:" gives an empty string, which differs from a missing
        // value.
        if (stored && stored->size() > type.size() && stored->compare(0, type.size(), type) == 0 &&
            (*stored)[type.size()] == ':')
            data = stored->substr(type.size() + 1);
    });
    return data;
}

bool Registry::SetString(std::string_view key, std::string_view name, std::string_view value) {
    return Set(key, name, "sz:" + EscapeData(value));
}

bool Registry::SetU32(std::string_view key, std::string_view name, uint32_t value) {
    return Set(key, name, "dword:" + std::to_string(value));
}

bool Registry::SetU64(std::string_view key, std::string_view name, uint64_t value) {
    return Set(key, name, "qword:" + std::to_string(value));
}

bool Registry::SetBinary(std::string_view key, std::string_view name, const void* data,
                         size_t size) {
    // Null is accepted with size 0, which stores "hex:", an empty blob.
    if (!data && size > 0) return false;
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text = "hex:";
    for (size_t i = 0; i < size; ++i) {
        auto b = static_cast<const unsigned char*>(data)[i];
        text += kDigits[b >> 4];
        text += kDigits[b & 0xF];
    }
    return Set(key, name, text);
}

std::optional<std::string> Registry::GetString(std::string_view key, std::string_view name) const {
    auto data = Get(key, name, "sz");
    if (!data) return std::nullopt;
    return Unescape(*data);
}

std::optional<uint32_t> Registry::GetU32(std::string_view key, std::string_view name) const {
    auto data = Get(key, name, "dword");
    return data ? ParseNumber<uint32_t>(*data) : std::nullopt;
}

std::optional<uint64_t> Registry::GetU64(std::string_view key, std::string_view name) const {
    auto data = Get(key, name, "qword");
    return data ? ParseNumber<uint64_t>(*data) : std::nullopt;
}

std::optional<std::vector<uint8_t>> Registry::GetBinary(std::string_view key,
                                                        std::string_view name) const {
    auto data = Get(key, name, "hex");
    // An odd digit count means half a byte, so the value is refused; no digits at all give an
    // empty vector, not nullopt.
    if (!data || data->size() % 2 != 0) return std::nullopt;
    std::vector<uint8_t> bytes;
    bytes.reserve(data->size() / 2);
    for (size_t i = 0; i < data->size(); i += 2) {
        int hi = HexDigit((*data)[i]);
        int lo = HexDigit((*data)[i + 1]);
        // One bad digit rejects the whole blob rather than returning part of it.
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return bytes;
}

// Adds a section for the full path only: creating "A\B" writes none for "A", which KeyExists still
// finds through its subkey.
bool Registry::CreateKey(std::string_view key) {
    auto section = SectionFor(key);
    if (file_.empty() || !section) return false;
    FileLock lock(file_);
    if (!lock.ok()) return false;
    return EditProfile(
        file_,
        [&](IniDocument& doc) {
            // Looks for the name without regard to case, so a key spelled differently is not added
            // twice.
            for (const auto& name : doc.SectionNames())
                if (ProfileNamesEqual(name, *section)) return ProfileEdit::kUnchanged;
            return doc.AddSection(*section) ? ProfileEdit::kChanged : ProfileEdit::kRefused;
        },
        kFileMode);
}

bool Registry::KeyExists(std::string_view key) const {
    auto section = SectionFor(key);
    if (file_.empty() || !section) return false;
    const std::string folded = FoldProfileName(*section);
    bool exists = false;
    ReadProfile(file_, [&](const IniDocument& doc) {
        for (const auto& name : doc.SectionNames()) exists = exists || IsKeyOrSubkey(name, folded);
    });
    return exists;
}

bool Registry::DeleteValue(std::string_view key, std::string_view name) {
    auto section = SectionFor(key);
    if (file_.empty() || !section) return false;
    FileLock lock(file_);
    if (!lock.ok()) return false;
    bool removed = false;
    std::string valueKey = ValueKey(name);
    bool saved = EditProfile(
        file_,
        [&](IniDocument& doc) {
            removed = doc.RemoveKey(*section, valueKey);
            return removed ? ProfileEdit::kChanged : ProfileEdit::kUnchanged;
        },
        kFileMode);
    // A value that was absent and a save that failed both give false.
    return saved && removed;
}

bool Registry::DeleteKey(std::string_view key) {
    auto section = SectionFor(key);
    if (file_.empty() || !section) return false;
    FileLock lock(file_);
    if (!lock.ok()) return false;
    const std::string folded = FoldProfileName(*section);
    bool removed = false;
    bool saved = EditProfile(
        file_,
        [&](IniDocument& doc) {
            for (const auto& name : doc.SectionNames())
                if (IsKeyOrSubkey(name, folded)) removed = doc.RemoveSection(name) || removed;
            return removed ? ProfileEdit::kChanged : ProfileEdit::kUnchanged;
        },
        kFileMode);
    return saved && removed;
}

}  // namespace platform
