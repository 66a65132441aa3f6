/*
 * Presents one stretch of an upload task's local file as a stream of its own; positions count from
 * the stretch's start and become file offsets only when Read asks the task for bytes.
 */
#include "transfer/core/ftpstream.h"

#include "transfer/core/ftptask.h"

#include <algorithm>

void CFtpStream::Attach(CFtpTask* task, uint64_t start, uint64_t length) {
    task_ = task;
    start_ = start;
    length_ = length;
    position_ = 0;
    closed_ = false;
}

void CFtpStream::Close() {
    closed_ = true;
}

size_t CFtpStream::Read(void* buffer, size_t length) {
    if (!IsOpen() || position_ >= length_) return 0;
    // Clamped to what is left of the range: with length_ 100 and position_ 90, a request for 64
    // bytes asks for 10.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(length, length_ - position_));
    const size_t read = task_->ReadLocal(start_ + position_, buffer, want);
    position_ += read;
    return read;
}

int CFtpStream::Seek(int64_t offset, int origin) {
    int64_t target = offset;
    if (origin == SEEK_CUR)
        target += static_cast<int64_t>(position_);
    else if (origin != SEEK_SET)
        return -1;
    // The end itself is a valid target, where Read returns 0; a refused seek leaves the position
    // alone.
    if (target < 0 || static_cast<uint64_t>(target) > length_) return -1;
    position_ = static_cast<uint64_t>(target);
    return 0;
}

bool CFtpStream::IsOpen() const {
    return task_ != nullptr && !closed_;
}

uint64_t CFtpStream::GetLength() {
    return length_;
}
