#include "platform/userdirs.h"

#include "platform/codepage.h"
#include "platform/fileio.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {
namespace {

bool EnsurePrivateDir(const std::string& path) {
    if (!MakeDirs(path, 0700)) return false;
    auto k = KernelPath(path);
    struct stat st {};
    if (!k || ::lstat(k->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if (st.st_uid != ::getuid()) return false;
    if ((st.st_mode & 077) != 0 && ::chmod(k->c_str(), 0700) != 0) return false;
    return true;
}

std::string HomeDir() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (passwd* pw = ::getpwuid(::getuid())) return pw->pw_dir;
    return "/tmp";
}

}  // namespace

std::optional<std::string> RuntimeDir() {
    std::string dir;
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg)
        dir = std::string(xdg) + "/tovi";
    else
        dir = "/tmp/tovi-" + std::to_string(::getuid());
    auto narrow = StrictCp936FromUtf8(dir);
    if (!narrow || !EnsurePrivateDir(*narrow)) return std::nullopt;
    return narrow;
}

std::optional<std::string> ConfigDir() {
    std::string base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        base = xdg;
    else
        base = HomeDir() + "/.config";
    auto narrow = StrictCp936FromUtf8(base + "/tovi");
    if (!narrow || !MakeDirs(*narrow, 0700)) return std::nullopt;
    return narrow;
}

}  // namespace platform
