#include "platform/userdirs.h"

#include "platform/codepage.h"
#include "platform/fileio.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {
namespace {

std::string HomeDir() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (passwd* pw = ::getpwuid(::getuid())) return pw->pw_dir;
    return "/tmp";
}

}  // namespace

FolderProblem EnsurePrivateFolder(const std::string& path) {
    auto k = KernelPath(path);
    if (!k) return FolderProblem::kCannotCreate;
    struct stat st {};
    if (::lstat(k->c_str(), &st) != 0) {
        if (errno != ENOENT || !MakeDirs(path, 0700)) return FolderProblem::kCannotCreate;
        if (::lstat(k->c_str(), &st) != 0) return FolderProblem::kCannotCreate;
    }
    if (!S_ISDIR(st.st_mode)) return FolderProblem::kNotAFolder;
    if (st.st_uid != ::getuid()) return FolderProblem::kOtherOwner;
    // lstat said it is our own folder and no link, so the chmod narrows that very folder.
    if ((st.st_mode & 077) != 0 && ::chmod(k->c_str(), 0700) != 0)
        return FolderProblem::kCannotRepair;
    return FolderProblem::kNone;
}

std::string RuntimeDirPath() {
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg)
        return std::string(xdg) + "/tovi";
    return "/tmp/tovi-" + std::to_string(::getuid());
}

std::optional<std::string> RuntimeDir() {
    auto narrow = StrictCp936FromUtf8(RuntimeDirPath());
    if (!narrow || EnsurePrivateFolder(*narrow) != FolderProblem::kNone) return std::nullopt;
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
