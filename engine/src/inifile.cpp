/*
 * Reads and writes typed values in one ini file through platform calls, keeping nothing between
 * calls but the path. WriteStrings and WriteSections edit a whole document inside EditProfile;
 * both go through SetKeys, and their lambdas answer whether the edit was refused, changed
 * something or changed nothing. Binary values are stored as hexadecimal text with a checksum,
 * which StructText builds for callers of the batch writers.
 */
#include "inifile.h"

#include "platform/inidocument.h"
#include "platform/numberparse.h"
#include "platform/privateprofile.h"
#include "platform/profilestore.h"

#include <cctype>
#include <cstring>
#include <vector>

namespace kestrel {

bool IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) {
    return platform::WritePrivateProfileString(section, key, value, path_);
}

bool IniFile::WriteInt(const std::string& section, const std::string& key, int32_t value) {
    return WriteString(section, key, std::to_string(value));
}

bool IniFile::WriteStruct(const std::string& section, const std::string& key, const void* bytes,
                          size_t n) {
    return platform::WritePrivateProfileStruct(section, key, bytes, n, path_);
}

namespace {

// Sets the keys that do not hold their value yet; false when one is refused.
bool SetKeys(platform::IniDocument& doc, const std::string& section,
             const IniFile::KeyValues& values, bool& changed) {
    for (const auto& [key, value] : values) {
        const std::string* old = doc.Find(section, key);
        if (old && *old == value) continue;
        // Keys set before a refused one are already in doc, so the caller has to answer kRefused
        // for the edit as a whole.
        if (!doc.Set(section, key, value)) return false;
        // Only ever set to true, so one change in several sections marks the whole edit as
        // changed.
        changed = true;
    }
    return true;
}

}  // namespace

bool IniFile::WriteStrings(const std::string& section, const KeyValues& values,
                           platform::Durability durability) {
    // One rewrite of the file instead of one per key: a known file of a few hundred parts has
    // over a thousand keys.
    return platform::EditProfile(
        path_,
        [&](platform::IniDocument& doc) {
            bool changed = false;
            if (!SetKeys(doc, section, values, changed)) return platform::ProfileEdit::kRefused;
            return changed ? platform::ProfileEdit::kChanged : platform::ProfileEdit::kUnchanged;
        },
        0600, durability);
}

bool IniFile::WriteSections(const SectionValues& sections, platform::Durability durability) {
    return platform::EditProfile(
        path_,
        [&](platform::IniDocument& doc) {
            bool changed = false;
            for (const auto& [section, values] : sections) {
                if (values.empty())
                    changed = doc.RemoveSection(section) || changed;
                else if (!SetKeys(doc, section, values, changed))
                    return platform::ProfileEdit::kRefused;
            }
            return changed ? platform::ProfileEdit::kChanged : platform::ProfileEdit::kUnchanged;
        },
        0600, durability);
}

std::string IniFile::StructText(const void* bytes, size_t n) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(2 * n + 2);
    unsigned sum = 0;
    auto put = [&text](uint8_t b) {
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0F];
    };
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = static_cast<const uint8_t*>(bytes)[i];
        sum += b;
        put(b);
    }
    // Only the low byte of the sum is stored: the bytes FF 02 sum to 0x101, which gives "FF0201".
    put(static_cast<uint8_t>(sum & 0xFF));
    return text;
}

std::string IniFile::CutText(const std::string& text, size_t maxChars) {
    if (maxChars == 0 || text.size() <= maxChars) return text;
    size_t i = 0;
    while (i < maxChars) {
        // A byte from 0x81 up counts as the first of a two-byte character. For "A" followed by 82
        // A0 and maxChars 2, i goes to 1, the pair would end at 3, and the result is "A". The scan
        // must start at the beginning, since a second byte cannot be recognised on its own.
        size_t width = static_cast<unsigned char>(text[i]) >= 0x81 ? 2 : 1;
        if (i + width > maxChars) break;
        i += width;
    }
    return text.substr(0, i);
}

int IniFile::ReadString(const std::string& section, const std::string& key,
                        const std::string& defaultValue, std::string& out, size_t maxChars) {
    std::string value =
        CutText(platform::GetPrivateProfileString(section, key, defaultValue, path_), maxChars);
    // An empty value leaves out alone too, not just a missing key. The count includes a default
    // that was used: a missing key read with kMissing returns 11.
    if (!value.empty()) out = value;
    return static_cast<int>(value.size());
}

int IniFile::ReadInt(const std::string& section, const std::string& key, int defaultValue) {
    return platform::GetPrivateProfileInt(section, key, defaultValue, path_);
}

int64_t IniFile::ReadInt64(const std::string& section, const std::string& key) {
    std::string text = CutText(platform::GetPrivateProfileString(section, key, "0", path_), 47);
    // Unsigned, so that 20-digit ids keep their bits.
    return static_cast<int64_t>(platform::ParseInteger<uint64_t>(text).value_or(0));
}

bool IniFile::ReadStruct(const std::string& section, const std::string& key, void* out, size_t n) {
    if (!out) return false;
    // Decoded into a separate buffer, so that a failed read cannot leave out half written.
    std::vector<uint8_t> bytes(n);
    if (!platform::GetPrivateProfileStruct(section, key, bytes.data(), n, path_)) return false;
    // With n 0 the vector's data() may be null, which memcpy must not be given even for no bytes.
    if (n) std::memcpy(out, bytes.data(), n);
    return true;
}

std::vector<std::string> IniFile::SectionNames() {
    return platform::GetPrivateProfileSectionNames(path_);
}

bool IniFile::DeleteKey(const std::string& section, const std::string& key) {
    return platform::DeletePrivateProfileKey(section, key, path_);
}

bool IniFile::DeleteSection(const std::string& section) {
    return platform::DeletePrivateProfileSection(section, path_);
}

}  // namespace kestrel
