#pragma once
// A block of memory shared by name between the processes of one session, in place of a named
// file mapping backed by the page file.
//
// The block is the file "<runtime>/shm/<name>" (RuntimeDir(); the block "ToviClient Share Data"
// is "<runtime>/shm/ToviClient Share Data"), mapped with mmap, mode 0600, created exclusively and
// opened only when it belongs to this user.  Like the named mutexes and the copy-data socket it
// belongs to the session's runtime folder: two sessions of one user never meet each other's
// blocks.
//
// Stale blocks: the creator holds the named mutex "<name>.shm" (NamedMutex) for the block's whole
// life, and the kernel drops it when the creator dies.  A block whose mutex nobody holds was left
// by a creator that died: Open treats it as gone, as the block of a dead program would be, and
// the next Create replaces it.  The creator unlinks the block when it closes it; views still
// mapped elsewhere stay valid.
//
// An object is used by one thread at a time.  The memory itself is shared: whoever writes it
// decides how readers get a consistent copy.

#include "platform/namedmutex.h"
#include "platform/userdirs.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

class SharedMemory {
public:
    SharedMemory() = default;
    ~SharedMemory() { Close(); }
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // Creates a zero-filled block of `size` bytes (> 0) and opens it read-write.  A stale object
    // of the name is replaced, whoever owns it (the folder is ours).  False with EEXIST when a
    // live creator has a block of this name, EINVAL for a bad name or size, and the system's
    // error when the object in the way cannot be removed (EISDIR for a folder).
    bool Create(const std::string& name, size_t size);
    // Opens an existing block of this user, read-only unless writable.  False with ENOENT when it
    // is missing or stale, EACCES when it belongs to another user, EINVAL when it is smaller than
    // minSize (or empty: its creator has not sized it yet).
    bool Open(const std::string& name, bool writable = false, size_t minSize = 0);
    // Unmaps; the creator also unlinks the block and lets its name go.
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    bool IsCreator() const { return creatorLock_.IsLocked(); }

    // Maps the whole block, read-write when it was created or opened writable; the same address
    // while mapped.  Null on failure.
    uint8_t* Map();
    void Unmap();
    uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }

    // "<runtime>/shm/ToviClient Share Data" for "ToviClient Share Data" (in UTF-8, as the kernel
    // sees it), creating the folder "shm" (0700) when missing; nullopt (errno set) for a name that
    // cannot be one (empty, ".", "..", holding "/" or NUL, not convertible) or no runtime folder.
    static std::optional<std::string> BlockPath(const std::string& name);

    // The folder that keeps the session from having blocks (the runtime folder or its "shm", in
    // UTF-8) and what is wrong with it; kNone when blocks can be made.  Makes and repairs the
    // folders as BlockPath does: a loose "shm" of ours is narrowed to 0700, a link or a folder of
    // another user is refused.
    struct FolderState {
        std::string path;
        FolderProblem problem = FolderProblem::kNone;
    };
    static FolderState BlockFolderState();

private:
    bool OpenExisting(const std::string& path, bool writable);

    int fd_ = -1;
    bool writable_ = false;
    size_t size_ = 0;
    uint8_t* data_ = nullptr;
    std::string path_;        // UTF-8
    NamedMutex creatorLock_;  // locked only by the creator
};

}  // namespace platform
