#pragma once
// Per-user folders of the platform layer.

#include <optional>
#include <string>

namespace platform {

// What keeps a folder from being a private folder of ours.
enum class FolderProblem {
    kNone,
    kCannotCreate,  // missing, and it cannot be made
    kNotAFolder,    // a file, a link or anything else in its place
    kOtherOwner,    // a folder of another user
    kCannotRepair,  // our folder, open to others, and its mode cannot be narrowed
};

// Makes `path` (CP936) a private folder of ours: creates it 0700 (with missing parents) and
// narrows a folder of ours that is open to others to 0700, as an earlier run under a loose umask
// may have left it.  Anything else in its place is left alone and refused.
FolderProblem EnsurePrivateFolder(const std::string& path);

// "$XDG_RUNTIME_DIR/tovi", else "/tmp/tovi-<uid>", in UTF-8, whether or not it is usable: the
// name that messages about it show.
std::string RuntimeDirPath();

// "$XDG_RUNTIME_DIR/tovi", else "/tmp/tovi-<uid>": created mode 0700 when missing; nullopt when it
// cannot be made or belongs to another user or is open to others (a folder of another user must
// never hold our sockets and locks).  Like every narrow path of the
// layer, the result is in the system code page.
std::optional<std::string> RuntimeDir();

// "$XDG_CONFIG_HOME/tovi" (default "~/.config/tovi"), created when missing; the place of tovi.ini,
// the registry file and the key file.
std::optional<std::string> ConfigDir();

}  // namespace platform
