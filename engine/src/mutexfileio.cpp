#include "mutexfileio.h"

namespace kestrel {

bool CMutexFileIo::Open(const std::string& path, int mode) {
    OptexLock guard(lock_);
    return CBaseFile::Open(path, mode);
}

bool CMutexFileIo::Close() {
    OptexLock guard(lock_);
    return CBaseFile::Close();
}

bool CMutexFileIo::Seek(int origin, int64_t offset) {
    OptexLock guard(lock_);
    return CBaseFile::Seek(origin, offset);
}

bool CMutexFileIo::IsOpen() {
    OptexLock guard(lock_);
    return CBaseFile::IsOpen();
}

uint64_t CMutexFileIo::Size() {
    OptexLock guard(lock_);
    return CBaseFile::Size();
}

bool CMutexFileIo::SetSize(uint64_t size) {
    OptexLock guard(lock_);
    return CBaseFile::SetSize(size);
}

int64_t CMutexFileIo::ReadLocked(void* buffer, int64_t length) {
    if (!buffer || length <= 0) return -1;
    OptexLock guard(lock_);
    return Read(buffer, length);
}

int64_t CMutexFileIo::WriteLocked(const void* data, int64_t length) {
    OptexLock guard(lock_);
    return Write(data, length);
}

}  // namespace kestrel
