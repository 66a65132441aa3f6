#include "platform/sharedmemory.h"

#include "platform/codepage.h"
#include "platform/fileio.h"
#include "platform/userdirs.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// A creator that is closing its block, or a reader probing it, holds the creator mutex only for a
// moment; a new creator waits that long rather than failing.
constexpr int kCreatorLockWaitMs = 1000;

std::string CreatorLockName(const std::string& name) {
    return name + ".shm";
}

}  // namespace

SharedMemory::FolderState SharedMemory::BlockFolderState() {
    const std::string runtime = RuntimeDirPath();
    auto narrow = StrictCp936FromUtf8(runtime);
    if (!narrow) return {runtime, FolderProblem::kCannotCreate};
    if (FolderProblem problem = EnsurePrivateFolder(*narrow); problem != FolderProblem::kNone)
        return {runtime, problem};
    return {runtime + "/shm", EnsurePrivateFolder(*narrow + "/shm")};
}

std::optional<std::string> SharedMemory::BlockPath(const std::string& name) {
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string("/\0", 2)) != std::string::npos) {
        errno = EINVAL;
        return std::nullopt;
    }
    auto utf8 = StrictUtf8FromCp936(name);
    if (!utf8) {
        errno = EINVAL;
        return std::nullopt;
    }
    // The runtime folder is private; its "shm" must be a real folder of ours, never a link.
    const FolderState folder = BlockFolderState();
    if (folder.problem != FolderProblem::kNone) {
        errno = EACCES;
        return std::nullopt;
    }
    return folder.path + "/" + *utf8;
}

bool SharedMemory::OpenExisting(const std::string& path, bool writable) {
    int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    uint64_t size = 0;
    if (!IsOwnRegularFile(fd, &size)) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    fd_ = fd;
    writable_ = writable;
    size_ = static_cast<size_t>(size);
    path_ = path;
    return true;
}

bool SharedMemory::Create(const std::string& name, size_t size) {
    Close();
    auto path = BlockPath(name);
    if (!path) return false;
    if (size == 0) {
        errno = EINVAL;
        return false;
    }
    if (!creatorLock_.Create(CreatorLockName(name), false)) return false;
    if (!creatorLock_.Lock(kCreatorLockWaitMs)) {
        creatorLock_.Close();
        errno = EEXIST;
        return false;
    }
    // Holding the creator mutex, any object of this name is a stale block of ours, or something
    // another user left while the folder was open to others.  The folder is ours and private
    // now (BlockPath), so it goes whoever owns it; only what cannot be unlinked (a folder) stays.
    constexpr int kCreateFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(path->c_str(), kCreateFlags, 0600);
    if (fd < 0 && errno == EEXIST && ::unlink(path->c_str()) == 0)
        fd = ::open(path->c_str(), kCreateFlags, 0600);
    if (fd < 0) {
        int saved = errno;
        creatorLock_.Close();
        errno = saved;
        return false;
    }
    struct stat st {};
    // The umask may have narrowed the mode, never widened it; 0600 keeps it usable and private.
    bool sized = ::fchmod(fd, 0600) == 0 && ::ftruncate(fd, static_cast<off_t>(size)) == 0 &&
                 ::fstat(fd, &st) == 0;
    if (sized && (st.st_uid != ::getuid() || static_cast<size_t>(st.st_size) != size)) {
        sized = false;
        errno = EIO;
    }
    if (!sized) {
        int saved = errno;
        ::close(fd);
        ::unlink(path->c_str());
        creatorLock_.Close();
        errno = saved;
        return false;
    }
    fd_ = fd;
    writable_ = true;
    size_ = size;
    path_ = *path;
    return true;
}

bool SharedMemory::Open(const std::string& name, bool writable, size_t minSize) {
    Close();
    auto path = BlockPath(name);
    if (!path || !OpenExisting(*path, writable)) return false;
    NamedMutex creator;
    if (!creator.Open(CreatorLockName(name)) || !creator.IsHeld()) {
        Close();
        errno = ENOENT;
        return false;
    }
    if (size_ == 0 || size_ < minSize) {
        Close();
        errno = EINVAL;
        return false;
    }
    return true;
}

uint8_t* SharedMemory::Map() {
    if (data_) return data_;
    if (fd_ < 0) {
        errno = EBADF;
        return nullptr;
    }
    void* p =
        ::mmap(nullptr, size_, writable_ ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd_, 0);
    if (p == MAP_FAILED) return nullptr;
    data_ = static_cast<uint8_t*>(p);
    return data_;
}

void SharedMemory::Unmap() {
    if (data_) ::munmap(data_, size_);
    data_ = nullptr;
}

void SharedMemory::Close() {
    Unmap();
    if (fd_ >= 0) ::close(fd_);
    // Unlink before the creator mutex goes, so that a new creator's block is never the one removed.
    if (creatorLock_.IsLocked() && !path_.empty()) ::unlink(path_.c_str());
    creatorLock_.Close();
    fd_ = -1;
    writable_ = false;
    size_ = 0;
    path_.clear();
}

}  // namespace platform
