#pragma once
// The process-wide store of parsed ini files behind the private-profile calls and the registry.
//
// Each path (narrow CP936, compared as given) has one lock and one cached IniDocument.  The file
// is parsed once and parsed again only when its identity changed on disk (inode, size or
// modification time), so writes made by another process are seen by the next call.  Saves go to
// a temporary file renamed over the old one.
//
// The lock is only the process's: two processes that edit one file at the same moment need a
// lock of their own around their calls (the registry takes one).

#include "platform/atomicfile.h"

#include <functional>
#include <string>

namespace platform {

class IniDocument;

// Runs `read` under the lock of the path with the file's current contents; an empty document
// when the file is missing or cannot be read.
void ReadProfile(const std::string& path, const std::function<void(const IniDocument&)>& read);

enum class ProfileEdit {
    kUnchanged,  // nothing to save
    kChanged,    // save the document
    kRefused,    // the edit was refused; the document is as it was
};

// Runs `edit` under the lock of the path on the file's current contents and saves the result
// when it reports a change.  A new file gets `newFileMode`; an existing one keeps its mode.
// False when the edit was refused, when an existing file could not be read (it is never
// replaced by a guess), or when the save failed; the file is then unchanged.  `durability` is
// that of the save (see AtomicFileWriter).
bool EditProfile(const std::string& path, const std::function<ProfileEdit(IniDocument&)>& edit,
                 unsigned newFileMode = 0600, Durability durability = Durability::kSynced);

}  // namespace platform
