#include "platform/atomicfile.h"

#include "platform/fileio.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace platform {

namespace {
std::atomic<unsigned> g_tempCounter{0};
}

AtomicFileWriter::AtomicFileWriter(std::string path, unsigned mode) : path_(std::move(path)) {
    tempPath_ = path_ + ".tmp-" + std::to_string(::getpid()) + "-" +
                std::to_string(g_tempCounter.fetch_add(1));
    fd_ = OpenFile(tempPath_, O_WRONLY | O_CREAT | O_TRUNC | O_EXCL, mode);
}

AtomicFileWriter::~AtomicFileWriter() {
    if (fd_ >= 0) {
        ::close(fd_);
        RemoveFile(tempPath_);
    }
}

bool AtomicFileWriter::Write(const void* data, size_t length) {
    if (!ok()) return false;
    auto p = static_cast<const char*>(data);
    while (length > 0) {
        ssize_t n = ::write(fd_, p, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failed_ = true;
            return false;
        }
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool AtomicFileWriter::Commit() {
    if (fd_ < 0) return false;
    if (failed_) {
        ::close(fd_);
        fd_ = -1;
        RemoveFile(tempPath_);
        return false;
    }
    bool synced = ::fsync(fd_) == 0;
    bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (!synced || !closed || !RenamePath(tempPath_, path_)) {
        RemoveFile(tempPath_);
        return false;
    }
    return true;
}

bool WriteFileAtomically(const std::string& path, std::string_view data, unsigned mode) {
    AtomicFileWriter writer(path, mode);
    return writer.Write(data) && writer.Commit();
}

}  // namespace platform
