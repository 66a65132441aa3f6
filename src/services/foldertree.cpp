#include "services/foldertree.h"

#include "platform/codepage.h"
#include "platform/fileio.h"
#include "platform/platformsettings.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

// The folder with every link and "."/".." resolved, in kernel (UTF-8) form; nullopt when it does
// not exist.
std::optional<std::string> CanonicalKernelPath(const std::string& kernelPath) {
    char resolved[PATH_MAX];
    if (!::realpath(kernelPath.c_str(), resolved)) return std::nullopt;
    return std::string(resolved);
}

// Makes the folder open for its owner to change, so that entries in it can go.
bool OpenUpFolder(int dirFd) {
    struct stat st {};
    if (::fstat(dirFd, &st) != 0) return false;
    return ::fchmod(dirFd, (st.st_mode & 07777) | S_IRWXU) == 0;
}

bool UnlinkForced(int dirFd, const char* name, int flags) {
    if (::unlinkat(dirFd, name, flags) == 0) return true;
    if (errno != EACCES && errno != EPERM) return false;
    return OpenUpFolder(dirFd) && ::unlinkat(dirFd, name, flags) == 0;
}

bool DeleteContents(int dirFd);

// Deletes the sub-folder `name` of dirFd with all it holds.
bool DeleteSubFolder(int dirFd, const char* name) {
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(dirFd, name, flags);
    if (fd < 0 && errno == EACCES) {
        // A folder its owner may not read: give the owner the right, as a forced delete does.
        struct stat st {};
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
            ::fchmodat(dirFd, name, (st.st_mode & 07777) | S_IRWXU, 0) == 0) {
            fd = ::openat(dirFd, name, flags);
        }
    }
    if (fd < 0) return false;
    bool ok = DeleteContents(fd);  // closes fd
    return UnlinkForced(dirFd, name, AT_REMOVEDIR) && ok;
}

// Deletes every entry of the open folder; closes dirFd.  The names are read first, so that
// removing entries cannot make the listing skip any.
bool DeleteContents(int dirFd) {
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return false;
    }
    bool ok = true;
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0) ok = false;
            break;
        }
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    const int fd = ::dirfd(dir);
    for (const std::string& name : names) {
        struct stat st {};
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (!DeleteSubFolder(fd, name.c_str())) ok = false;
        } else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
            if (!UnlinkForced(fd, name.c_str(), 0)) ok = false;
        } else {
            ok = false;  // a device, pipe or socket is not ours to remove
        }
    }
    ::closedir(dir);
    return ok;
}

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

}  // namespace

bool DeleteFileForce(const std::string& path, bool clearReadOnly) {
    if (clearReadOnly) {
        auto kernel = platform::KernelPath(path);
        struct stat st {};
        if (kernel && ::lstat(kernel->c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            !(st.st_mode & S_IWUSR)) {
            ::chmod(kernel->c_str(), (st.st_mode & 07777) | S_IWUSR);
        }
    }
    return platform::RemoveFile(path);
}

std::vector<std::string> DefaultProtectedFolders() {
    std::vector<std::string> folders{"/"};
    std::string home = HomeFolder();
    if (!home.empty()) folders.push_back(platform::Cp936FromUtf8(home));
    std::string program = platform::ProgramDir();
    if (!program.empty()) folders.push_back(program);
    return folders;
}

bool IsProtectedFolder(const std::string& folder,
                       const std::vector<std::string>& protectedFolders) {
    if (folder.empty() || folder == "/") return true;
    std::string base = folder;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    for (const std::string& item : protectedFolders) {
        std::string p = item;
        while (p.size() > 1 && p.back() == '/') p.pop_back();
        if (p == base) return true;
        if (p.size() > base.size() && p.compare(0, base.size(), base) == 0 && p[base.size()] == '/')
            return true;
    }
    return false;
}

bool DeleteFolderTree(const std::string& folder) {
    return DeleteFolderTree(folder, DefaultProtectedFolders());
}

bool DeleteFolderTree(const std::string& folder, const std::vector<std::string>& protectedFolders) {
    if (folder.empty()) return false;
    auto kernel = platform::KernelPath(folder);
    if (!kernel) return false;
    struct stat st {};
    if (::lstat(kernel->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    auto canonical = CanonicalKernelPath(*kernel);
    if (!canonical) return false;

    // Compare real locations: a path through a link or with ".." parts must not reach a
    // protected folder by another name.
    std::vector<std::string> guarded;
    for (const std::string& item : protectedFolders) {
        auto itemKernel = platform::KernelPath(item);
        if (!itemKernel) continue;
        auto real = CanonicalKernelPath(*itemKernel);
        guarded.push_back(real ? *real : *itemKernel);
    }
    if (IsProtectedFolder(*canonical, guarded)) return false;

    int fd = ::open(canonical->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = DeleteContents(fd);
    ::rmdir(canonical->c_str());
    return ok;
}
