#include "platform/extractionfolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>

namespace platform {

namespace {

// Closes a descriptor on scope exit while keeping errno.
class FdCloser {
public:
    explicit FdCloser(int fd) : fd_(fd) {}
    ~FdCloser() {
        if (fd_ >= 0) {
            int saved = errno;
            ::close(fd_);
            errno = saved;
        }
    }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;

private:
    int fd_;
};

// A hidden, short name for a temporary beside the final one; short so that a final name near
// the length limit still leaves room.
std::string TempName() {
    static std::atomic<unsigned> counter{0};
    char buf[40];
    std::snprintf(buf, sizeof buf, ".tovi-%x-%lx-%x.tmp", static_cast<unsigned>(::getpid()),
                  static_cast<unsigned long>(::time(nullptr)), counter.fetch_add(1));
    return buf;
}

// Installed games are run and read by their user and may be shared: folders and programs 0755,
// other files 0644, whatever the umask and whatever modes the archive carries.
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kProgramMode = 0755;
constexpr mode_t kDataFileMode = 0644;

// mkdirat(2) with exactly kFolderMode; errno EEXIST when something has the name.
bool MakeFolderAt(int dirFd, const char* name) {
    if (::mkdirat(dirFd, name, kFolderMode) != 0) return false;
    return ::fchmodat(dirFd, name, kFolderMode, 0) == 0;
}

// Renames tempName over finalName in dirFd and removes the temporary whatever happened (a
// rename between two names of one file leaves both).
bool MoveIntoPlace(int dirFd, const std::string& tempName, const std::string& finalName) {
    bool ok = ::renameat(dirFd, tempName.c_str(), dirFd, finalName.c_str()) == 0;
    int saved = errno;
    ::unlinkat(dirFd, tempName.c_str(), 0);
    errno = saved;
    return ok;
}

// True unless `name` in dirFd is a symbolic link whose text would lead outside when it stands
// at `parts` (errno EPERM then).
bool SymlinkStaysInsideAt(int dirFd, const std::string& name,
                          const ExtractionFolder::Parts& parts) {
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISLNK(st.st_mode)) return true;
    char text[4096];
    ssize_t n = ::readlinkat(dirFd, name.c_str(), text, sizeof text);
    if (n < 0) return false;
    if (static_cast<size_t>(n) < sizeof text &&
        ExtractionFolder::LinkStaysInside(parts, std::string_view(text, static_cast<size_t>(n)))) {
        return true;
    }
    errno = EPERM;
    return false;
}

}  // namespace

std::unique_ptr<ExtractionFolder> ExtractionFolder::Open(const std::string& path) {
    if (path.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        // Make the missing folders from the top down; existing ones are passed.
        for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
            std::string prefix = path.substr(0, slash);
            if (!MakeFolderAt(AT_FDCWD, prefix.c_str()) && errno != EEXIST) return nullptr;
            if (slash == std::string::npos) break;
        }
        fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0) return nullptr;
    return std::unique_ptr<ExtractionFolder>(new ExtractionFolder(fd));
}

ExtractionFolder::~ExtractionFolder() {
    ::close(fd_);
}

std::optional<ExtractionFolder::Parts> ExtractionFolder::SplitEntryPath(std::string_view path) {
    if (path.empty() || path.front() == '/') return std::nullopt;
    Parts parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") parts.emplace_back(part);
        start = end + 1;
    }
    if (parts.empty()) return std::nullopt;
    return parts;
}

bool ExtractionFolder::LinkStaysInside(const Parts& link, std::string_view target) {
    if (target.empty() || target.front() == '/') return false;
    size_t depth = link.size() - 1;  // folders between the destination and the link
    size_t climbs = 0;
    bool named = false;
    size_t start = 0;
    while (start <= target.size()) {
        size_t end = target.find('/', start);
        if (end == std::string_view::npos) end = target.size();
        std::string_view part = target.substr(start, end - start);
        if (part == "..") {
            if (named || ++climbs > depth) return false;
        } else if (!part.empty() && part != ".") {
            named = true;
        }
        start = end + 1;
    }
    return true;
}

int ExtractionFolder::OpenParent(const Parts& parts, size_t count, bool create) const {
    int dir = ::dup(fd_);
    if (dir < 0) return -1;
    for (size_t i = 0; i + 1 < count; ++i) {
        const char* name = parts[i].c_str();
        int next = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && create) {
            if (!MakeFolderAt(dir, name) && errno != EEXIST) {
                FdCloser closer(dir);
                return -1;
            }
            next = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        FdCloser closer(dir);
        if (next < 0) return -1;  // ELOOP or ENOTDIR for a link on the way
        dir = next;
    }
    return dir;
}

bool ExtractionFolder::MakeDirectory(const Parts& parts) {
    int dir = OpenParent(parts, parts.size(), true);
    if (dir < 0) return false;
    FdCloser closer(dir);
    const char* name = parts.back().c_str();
    if (MakeFolderAt(dir, name)) return true;
    if (errno != EEXIST) return false;
    struct stat st {};
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) return true;
    errno = EEXIST;
    return false;
}

std::unique_ptr<ExtractionFolder::NewFile> ExtractionFolder::CreateFile(const Parts& parts,
                                                                        mode_t mode) {
    int dir = OpenParent(parts, parts.size(), true);
    if (dir < 0) return nullptr;
    const mode_t exact = (mode & 0111) != 0 ? kProgramMode : kDataFileMode;
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string temp = TempName();
        int fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          exact);
        if (fd >= 0 && ::fchmod(fd, exact) != 0) {
            ::close(fd);
            ::unlinkat(dir, temp.c_str(), 0);
            break;
        }
        if (fd >= 0) return std::unique_ptr<NewFile>(new NewFile(dir, fd, temp, parts.back()));
        if (errno != EEXIST) break;
    }
    FdCloser closer(dir);
    return nullptr;
}

bool ExtractionFolder::MakeSymlink(const Parts& parts, std::string_view target) {
    if (!LinkStaysInside(parts, target)) {
        errno = EPERM;
        return false;
    }
    int dir = OpenParent(parts, parts.size(), true);
    if (dir < 0) return false;
    FdCloser closer(dir);
    std::string temp = TempName();
    if (::symlinkat(std::string(target).c_str(), dir, temp.c_str()) != 0) return false;
    return MoveIntoPlace(dir, temp, parts.back());
}

bool ExtractionFolder::MakeHardlink(const Parts& parts, const Parts& target) {
    int from = OpenParent(target, target.size(), false);
    if (from < 0) return false;
    FdCloser fromCloser(from);
    int dir = OpenParent(parts, parts.size(), true);
    if (dir < 0) return false;
    FdCloser closer(dir);
    std::string temp = TempName();
    if (::linkat(from, target.back().c_str(), dir, temp.c_str(), 0) != 0) return false;
    // A hard link to a symbolic link is that link again at a new place, where its relative text
    // may lead elsewhere: it is judged where it lands.  The text is read from the new name, so
    // what is judged is what stays.
    if (!SymlinkStaysInsideAt(dir, temp, parts)) {
        int saved = errno;
        ::unlinkat(dir, temp.c_str(), 0);
        errno = saved;
        return false;
    }
    return MoveIntoPlace(dir, temp, parts.back());
}

ExtractionFolder::NewFile::NewFile(int dirFd, int fd, std::string tempName, std::string finalName)
    : dirFd_(dirFd), fd_(fd), tempName_(std::move(tempName)), finalName_(std::move(finalName)) {}

ExtractionFolder::NewFile::~NewFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlinkat(dirFd_, tempName_.c_str(), 0);
    ::close(dirFd_);
}

bool ExtractionFolder::NewFile::Write(const void* data, size_t size, int64_t offset) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::pwrite(fd_, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

bool ExtractionFolder::NewFile::Commit(std::optional<int64_t> modifiedTime) {
    if (modifiedTime) {
        struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(*modifiedTime), 0}};
        ::futimens(fd_, times);  // a time that cannot be set is no reason to lose the file
    }
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return false;  // delayed write errors of network file systems
    if (!MoveIntoPlace(dirFd_, tempName_, finalName_)) return false;
    committed_ = true;
    return true;
}

}  // namespace platform
