/*
 * Puts a reader-writer lock around a file. Calls that use or change the stream hold it
 * exclusively, while ReadAt, WriteAt and IsOpen share it. The overrides call CBaseFile's methods
 * by qualified name, since dispatching back to this class would lock the same non-recursive mutex
 * twice.
 */
#include "mutexfileio.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace kestrel {

bool CMutexFileIo::Open(const std::string& path, int mode) {
    std::unique_lock guard(lock_);
    // Closed here, not by the base's Open, whose virtual Close would take the lock again.
    if (!CBaseFile::Close()) return false;
    // Reached only once the previous file has closed; if that close fails, the new path is not
    // opened.
    return CBaseFile::Open(path, mode);
}

bool CMutexFileIo::Close() {
    std::unique_lock guard(lock_);
    return CBaseFile::Close();
}

bool CMutexFileIo::Seek(int origin, int64_t offset) {
    std::unique_lock guard(lock_);
    return CBaseFile::Seek(origin, offset);
}

bool CMutexFileIo::IsOpen() {
    std::shared_lock guard(lock_);
    return CBaseFile::IsOpen();
}

uint64_t CMutexFileIo::Size() {
    std::unique_lock guard(lock_);
    return CBaseFile::Size();
}

bool CMutexFileIo::SetSize(uint64_t size) {
    std::unique_lock guard(lock_);
    return CBaseFile::SetSize(size);
}

int64_t CMutexFileIo::ReadLocked(void* buffer, int64_t length) {
    if (!buffer || length <= 0) return -1;
    std::unique_lock guard(lock_);
    return Read(buffer, length);
}

int64_t CMutexFileIo::ReadAt(uint64_t offset, void* buffer, int64_t length) {
    if (!buffer || length <= 0 || offset > static_cast<uint64_t>(INT64_MAX)) return -1;
    // Holding the shared lock for the whole loop keeps Close from ending the descriptor's life
    // between two pieces.
    std::shared_lock guard(lock_);
    const int fd = Descriptor();
    if (fd < 0) return -1;
    auto* p = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, p + done, static_cast<size_t>(length - done),
                                  static_cast<off_t>(offset + static_cast<uint64_t>(done)));
        if (n < 0 && errno == EINTR) continue;
        // An error discards the count, even when earlier pieces were read.
        if (n < 0) return -1;
        // End of file gives a short count: asking for 100 bytes with 60 left returns 60.
        if (n == 0) break;
        done += n;
    }
    return done;
}

int64_t CMutexFileIo::WriteAt(uint64_t offset, const void* data, int64_t length) {
    if (!data || length <= 0 || offset > static_cast<uint64_t>(INT64_MAX)) return -1;
    // Writers share the lock, so nothing here orders two writes to overlapping ranges.
    std::shared_lock guard(lock_);
    const int fd = Descriptor();
    if (fd < 0) return -1;
    auto* p = static_cast<const uint8_t*>(data);
    int64_t done = 0;
    while (done < length) {
        const ssize_t n = ::pwrite(fd, p + done, static_cast<size_t>(length - done),
                                   static_cast<off_t>(offset + static_cast<uint64_t>(done)));
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure too, as the loop could otherwise spin without progress. Pieces
        // already written stay in the file.
        if (n <= 0) return -1;
        done += n;
    }
    return done;
}

int64_t CMutexFileIo::WriteLocked(const void* data, int64_t length) {
    std::unique_lock guard(lock_);
    return Write(data, length);
}

}  // namespace kestrel
