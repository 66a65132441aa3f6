/*
 * Stores a folder's two version numbers as decimal text in one INI section, reading and writing
 * both together, and lets the installed one raise the version reported.
 */
#include "platform/updaterecord.h"

#include "platform/inidocument.h"
#include "platform/numberparse.h"
#include "platform/profilestore.h"

#include <algorithm>

namespace platform {
namespace {

constexpr const char* kSection = "Update";
constexpr const char* kInstalled = "Installed";
constexpr const char* kPending = "Pending";

// A missing key and text that does not parse whole both give 0, so callers cannot tell them from a
// stored 0.
uint32_t VersionValue(const IniDocument& doc, const char* key) {
    const std::string* text = doc.Find(kSection, key);
    if (!text) return 0;
    return ParseInteger<uint32_t>(*text, {.wholeText = true, .saturate = false, .bare = true})
        .value_or(0);
}

}  // namespace

std::string UpdateRecordPath(const std::string& folder) {
    return folder + "/Updater.ini";
}

UpdateRecord ReadUpdateRecord(const std::string& folder) {
    UpdateRecord record;
    // If the callback is not run, record keeps its initial zeros.
    ReadProfile(UpdateRecordPath(folder), [&](const IniDocument& doc) {
        record.installed = VersionValue(doc, kInstalled);
        record.pending = VersionValue(doc, kPending);
    });
    return record;
}

bool WriteUpdateRecord(const std::string& folder, const UpdateRecord& record) {
    // Beside the program's own files, which every user of the program reads.
    return EditProfile(
        UpdateRecordPath(folder),
        [&](IniDocument& doc) {
            // A refused first Set skips the second, and kRefused keeps half a pair from being
            // reported as a change.
            return doc.Set(kSection, kInstalled, std::to_string(record.installed)) &&
                           doc.Set(kSection, kPending, std::to_string(record.pending))
                       ? ProfileEdit::kChanged
                       : ProfileEdit::kRefused;
        },
        0644);
}

uint32_t ProgramVersion(const std::string& folder, uint32_t compiledVersion) {
    // Pending plays no part: compiled 5 with installed 7 gives 7, and with no record gives 5.
    return std::max(compiledVersion, ReadUpdateRecord(folder).installed);
}

}  // namespace platform
