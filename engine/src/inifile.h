#pragma once
// IniFile: the engine's access to one ini file (stat.ini, reg.cfg, KnownFile.ini, the state files
// of downloads) through the platform's private-profile calls.  It opens nothing itself: every
// operation is one platform call on the path, and the platform serialises the calls on one path.
// Sections, keys and values are narrow strings in the system code page.

#include "platform/atomicfile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kestrel {

class IniFile {
public:
    explicit IniFile(std::string path) : path_(std::move(path)) {}
    const std::string& Path() const { return path_; }

    bool WriteString(const std::string& section, const std::string& key, const std::string& value);
    // The value as signed decimal text.
    bool WriteInt(const std::string& section, const std::string& key, int32_t value);
    // Two upper-case hexadecimal digits per byte and two of the byte sum: the byte 6 is "0606".
    bool WriteStruct(const std::string& section, const std::string& key, const void* bytes,
                     size_t n);
    // Several keys of one section in one update of the file, in the order given; keys that
    // already hold their value are left alone.  All or nothing: false, with the file unchanged,
    // when any key is refused or the file cannot be written.  A deferred save is made durable by
    // a later synced save of the file or by Sync.
    using KeyValues = std::vector<std::pair<std::string, std::string>>;
    bool WriteStrings(const std::string& section, const KeyValues& values,
                      platform::Durability durability = platform::Durability::kSynced);
    // Several sections in one update of the file, each as WriteStrings would write it; a section
    // given no values is removed.  All or nothing, as WriteStrings.
    using SectionValues = std::vector<std::pair<std::string, KeyValues>>;
    bool WriteSections(const SectionValues& sections,
                       platform::Durability durability = platform::Durability::kSynced);
    // Flushes the file as it stands to the disk; false when it is missing or cannot be flushed.
    bool Sync() { return platform::SyncFile(path_); }

    // The default the known-file records read with, so a missing key is told from an empty one.
    static constexpr const char* kMissing = "ERROR_VALUE";

    // Reads at most maxChars characters (0: no limit) and assigns them to out only when at least
    // one came back, so a missing key with an empty default leaves out as it was.  Returns the
    // number of characters read.
    int ReadString(const std::string& section, const std::string& key,
                   const std::string& defaultValue, std::string& out, size_t maxChars = 255);
    // The default when the key is missing.
    int ReadInt(const std::string& section, const std::string& key, int defaultValue);
    // The leading decimal digits with an optional sign; 0 when missing or not a number.  An
    // unsigned value up to 18446744073709551615 survives a cast back to 64 bits unsigned.
    int64_t ReadInt64(const std::string& section, const std::string& key);
    // False, with out unchanged, when the key is missing or its length or checksum is wrong.
    bool ReadStruct(const std::string& section, const std::string& key, void* out, size_t n);

    std::vector<std::string> SectionNames();
    bool DeleteKey(const std::string& section, const std::string& key);
    bool DeleteSection(const std::string& section);

    // The text WriteStruct stores for these bytes, for values that go through WriteStrings.
    static std::string StructText(const void* bytes, size_t n);
    // Cuts text to at most maxChars characters without splitting a double-byte character.
    static std::string CutText(const std::string& text, size_t maxChars);

private:
    std::string path_;
};

}  // namespace kestrel
