#pragma once
// What the updates did to a program folder, kept beside the program in "Updater.ini":
//   Installed  the version whose packages were last installed whole; the program folder's files
//              are at that version even when the program's compiled-in version is older
//   Pending    the version handed to the finishing program whose install it has not yet
//              confirmed; left behind when the install failed or never ran
// The updater library writes Pending before the hand-off, the finishing program turns it into
// Installed after a whole install, and the next update check reads both, so that a version just
// installed (or just failed) is not installed again at once.  0 stands for none.  `folder` is
// the program folder, narrow CP936.

#include <cstdint>
#include <string>

namespace platform {

struct UpdateRecord {
    uint32_t installed = 0;
    uint32_t pending = 0;
};

std::string UpdateRecordPath(const std::string& folder);

// A missing file, or a value that is not a version, reads as 0.
UpdateRecord ReadUpdateRecord(const std::string& folder);

// Replaces both values in one atomic write; false when the file could not be written.
bool WriteUpdateRecord(const std::string& folder, const UpdateRecord& record);

// The version the program reports: its compiled-in one, or the installed one when that is newer.
uint32_t ProgramVersion(const std::string& folder, uint32_t compiledVersion);

}  // namespace platform
