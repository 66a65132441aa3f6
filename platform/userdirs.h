#pragma once
// Per-user folders of the platform layer.

#include <optional>
#include <string>

namespace platform {

// "$XDG_RUNTIME_DIR/tovi", else "/tmp/tovi-<uid>": created mode 0700 when missing; nullopt when it
// cannot be made or belongs to another user or is open to others (a folder of another user must
// never hold our sockets and locks).  Like every narrow path of the
// layer, the result is in the system code page.
std::optional<std::string> RuntimeDir();

// "$XDG_CONFIG_HOME/tovi" (default "~/.config/tovi"), created when missing; the place of tovi.ini,
// the registry file and the key file.
std::optional<std::string> ConfigDir();

}  // namespace platform
