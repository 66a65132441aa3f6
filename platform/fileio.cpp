/*
 * Passes CP936 paths to file system calls as UTF-8. A path goes through KernelPath, directly or by
 * way of OpenFile or StatPath, before the kernel sees it, and a path with no exact form ends the
 * call there. OpenStdFile and ReadWholeFile build on OpenFile, which decides whether a file is new
 * and gives only new ones the requested mode. Failures are told through errno, so cleanup after an
 * error saves and restores it.
 */
#include "platform/fileio.h"

#include "platform/codepage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

std::optional<std::string> KernelPath(const std::string& path) {
    auto utf8 = StrictUtf8FromCp936(path);
    // Callers just return failure when the conversion fails, so the reason has to be set here.
    if (!utf8) errno = EILSEQ;
    return utf8;
}

namespace {

int OpenRetrying(const char* path, int flags, mode_t mode) {
    int fd;
    do {
        // O_CLOEXEC is added here for OpenFile and those built on it, so a descriptor does not
        // pass to programs started later.
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The open(2) flags of an fopen(3) mode, or -1 for a mode that is not one.
int FlagsOfStdMode(const char* mode) {
    int flags;
    switch (mode[0]) {
        case 'r':
            flags = 0;
            break;
        case 'w':
            flags = O_CREAT | O_TRUNC;
            break;
        case 'a':
            flags = O_CREAT | O_APPEND;
            break;
        default:
            return -1;
    }
    bool update = false;
    // Letters other than "+" and "x" are passed over; "e" needs nothing, since OpenRetrying sets
    // O_CLOEXEC anyway. "w+x" gives O_CREAT | O_TRUNC | O_EXCL | O_RDWR.
    for (const char* c = mode + 1; *c != '\0'; ++c) {
        if (*c == '+') update = true;
        if (*c == 'x') flags |= O_EXCL;
    }
    if (update) return flags | O_RDWR;
    return flags | (mode[0] == 'r' ? O_RDONLY : O_WRONLY);
}

}  // namespace

int OpenFile(const std::string& path, int flags, mode_t mode) {
    auto k = KernelPath(path);
    if (!k) return -1;
    if ((flags & O_CREAT) == 0) return OpenRetrying(k->c_str(), flags, 0);
    // Only a file made here gets the mode; telling one apart needs O_EXCL.  When the file
    // exists, open it as it is; when it vanished meanwhile, make it again.
    for (;;) {
        // With O_EXCL, success proves that this call made the file, so the fchmod below cannot
        // change the mode of an older one.
        int fd = OpenRetrying(k->c_str(), flags | O_EXCL, mode);
        if (fd >= 0) {
            // The umask may have taken bits away from the mode.
            if (::fchmod(fd, mode) != 0) {
                const int error = errno;
                ::close(fd);
                ::unlink(k->c_str());
                errno = error;
                return -1;
            }
            return fd;
        }
        // EEXIST is the final answer for a caller that passed O_EXCL itself; for others it means
        // an existing file to open.
        if (errno != EEXIST || (flags & O_EXCL) != 0) return -1;
        // O_TRUNC and O_APPEND stay in the flags, so mode "w" still empties an existing file.
        fd = OpenRetrying(k->c_str(), flags & ~O_CREAT, 0);
        if (fd >= 0 || errno != ENOENT) return fd;
    }
}

std::FILE* OpenStdFile(const std::string& path, const char* mode, mode_t createMode) {
    const int flags = mode ? FlagsOfStdMode(mode) : -1;
    if (flags < 0) {
        errno = EINVAL;
        return nullptr;
    }
    const int fd = OpenFile(path, flags, createMode);
    if (fd < 0) return nullptr;
    // On success the stream owns the descriptor and fclose closes it; on failure it is still ours
    // to close.
    std::FILE* file = ::fdopen(fd, mode);
    if (!file) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

// Asks about the open descriptor and not a path, so the answer holds for the very file the caller
// goes on to use. *size is left alone on failure.
bool IsOwnRegularFile(int fd, uint64_t* size) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
        errno = EACCES;
        return false;
    }
    if (size) *size = static_cast<uint64_t>(st.st_size);
    return true;
}

std::optional<FileInfo> StatPath(const std::string& path, bool followLinks) {
    auto k = KernelPath(path);
    if (!k) return std::nullopt;
    struct stat st {};
    if ((followLinks ? ::stat(k->c_str(), &st) : ::lstat(k->c_str(), &st)) != 0)
        return std::nullopt;
    FileInfo info;
    info.isDirectory = S_ISDIR(st.st_mode);
    // Can be true only after lstat; stat reports on the link's target.
    info.isSymlink = S_ISLNK(st.st_mode);
    info.size = static_cast<uint64_t>(st.st_size);
    info.modifiedTime = st.st_mtim.tv_sec;
    return info;
}

// Does not follow links, so a link whose target is gone still exists here, while IsDirectory looks
// at the target.
bool PathExists(const std::string& path) { return StatPath(path, false).has_value(); }

bool IsDirectory(const std::string& path) {
    auto info = StatPath(path);
    return info && info->isDirectory;
}

bool MakeDir(const std::string& path, mode_t mode) {
    auto k = KernelPath(path);
    if (!k) return false;
    // The umask may have taken bits away from the mode.
    if (::mkdir(k->c_str(), mode) == 0) return ::chmod(k->c_str(), mode) == 0;
    // EEXIST also comes up when a plain file has the name; only a folder, or a link to one, counts
    // as made.
    return errno == EEXIST && IsDirectory(path);
}

bool MakeDirs(const std::string& path, mode_t mode) {
    if (path.empty()) return false;
    if (IsDirectory(path)) return true;
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    // "/" is below 0x40 and so cannot be the second byte of a CP936 character; a plain byte search
    // is enough.
    auto slash = trimmed.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        // Parents come first: for "a/b/c" with only "a" present, the inner call makes "a/b" and
        // this one then makes "a/b/c".
        if (!MakeDirs(trimmed.substr(0, slash), mode)) return false;
    }
    return MakeDir(trimmed, mode);
}

bool RenamePath(const std::string& from, const std::string& to) {
    auto a = KernelPath(from);
    auto b = KernelPath(to);
    return a && b && ::rename(a->c_str(), b->c_str()) == 0;
}

bool RemoveFile(const std::string& path) {
    auto k = KernelPath(path);
    return k && ::unlink(k->c_str()) == 0;
}

bool RemoveDir(const std::string& path) {
    auto k = KernelPath(path);
    return k && ::rmdir(k->c_str()) == 0;
}

std::optional<std::vector<std::string>> ListFolder(const std::string& path) {
    auto k = KernelPath(path);
    if (!k) return std::nullopt;
    DIR* dir = ::opendir(k->c_str());
    if (!dir) return std::nullopt;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        if (auto narrow = StrictCp936FromUtf8(name)) names.push_back(std::move(*narrow));
    }
    ::closedir(dir);
    return names;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    int fd = OpenFile(path, O_RDONLY);
    if (fd < 0) return std::nullopt;
    std::string data;
    char chunk[65536];
    for (;;) {
        // Reads until end of file and does not rely on a size asked for beforehand, so a file that
        // grows meanwhile is still read on. An empty file gives an empty string, not nullopt.
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return std::nullopt;
        }
        if (n == 0) break;
        data.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}

}  // namespace platform
