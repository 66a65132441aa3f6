/*
 * Keeps one local file as a path and a C stream, with stream_ null whenever nothing is open. A
 * path is stored first, Open turns flags into a stream on it, and reads, writes and seeks then go
 * to that stream. They test stream_ first, so on a closed file they report zero bytes or -1.
 */
#include "common/ftpfile.h"

#include "platform/fileio.h"

#include <sys/types.h>

namespace common {

CFtpFile::CFtpFile(const std::string& path, unsigned flags) {
    SetPath(path);
    Open(flags);
}

CFtpFile::~CFtpFile() {
    // The qualified name states which version runs: a derived part is already destroyed here, so
    // its override cannot be reached.
    CFtpFile::Release();
}

bool CFtpFile::SetPath(const std::string& path) {
    Release();
    path_ = path;
    return true;
}

void CFtpFile::Release() {
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
}

std::FILE* CFtpFile::Open(unsigned flags) {
    std::string mode;
    if (flags & kFtpFileRead) mode += 'r';
    if (flags & kFtpFileWrite) mode += 'w';
    if (flags & kFtpFileBinary) mode += 'b';
    if (flags & kFtpFileUpdate) mode += '+';
    if (stream_) std::fclose(stream_);  // a second open must not leak the first stream
    // Flags with none of the four bits give an empty mode, which ends like a failed open: the old
    // stream is closed and stream_ is null.
    stream_ = mode.empty() ? nullptr : platform::OpenStdFile(path_, mode.c_str());
    return stream_;
}

void CFtpFile::Close() {
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
}

size_t CFtpFile::Read(void* buffer, size_t length) {
    return stream_ ? std::fread(buffer, 1, length, stream_) : 0;
}

size_t CFtpFile::Write(const void* data, size_t length) {
    return stream_ ? std::fwrite(data, 1, length, stream_) : 0;
}

int CFtpFile::Seek(int64_t offset, int origin) {
    if (!stream_) return -1;
    return ::fseeko(stream_, static_cast<off_t>(offset), origin);
}

bool CFtpFile::IsOpen() const {
    return stream_ != nullptr;
}

uint64_t CFtpFile::GetLength() {
    if (!stream_ || ::fseeko(stream_, 0, SEEK_END) != 0) return 0;
    off_t end = ::ftello(stream_);
    return end > 0 ? static_cast<uint64_t>(end) : 0;
}

}  // namespace common
