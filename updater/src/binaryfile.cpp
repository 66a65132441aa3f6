/*
 * Keeps one descriptor that is emptied on opening, written front to back and closed with the
 * object. An fd_ of -1 stands for closed, and the methods test for it before touching the
 * descriptor.
 */
#include "binaryfile.h"

#include "platform/fileio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace updater {

BinaryFile::~BinaryFile() {
    Close();
}

bool BinaryFile::Open(const std::string& path) {
    Close();
    // O_NOFOLLOW: a link planted in the staging folder is not written through.
    fd_ = platform::OpenFile(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    return fd_ >= 0;
}

int64_t BinaryFile::Write(const char* data, int64_t length) {
    if (fd_ < 0 || length <= 0) return -1;
    int64_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on at data + done until the whole
    // block is out.
    while (done < length) {
        ssize_t n = ::write(fd_, data + done, static_cast<size_t>(length - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        done += n;
    }
    return done;
}

bool BinaryFile::Restart() {
    return fd_ >= 0 && ::ftruncate(fd_, 0) == 0 && ::lseek(fd_, 0, SEEK_SET) == 0;
}

void BinaryFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace updater
