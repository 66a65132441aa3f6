/*
 * Wraps a C stream so that the engine can open, read, write, seek and resize a file by mode
 * number. Open translates the number through StdMode and stores the stream in file_, which the
 * other calls test before they use it. Read, Write, Seek and Size share one file position, so
 * their order matters.
 */
#include "basefile.h"

#include "platform/fileio.h"

#include <unistd.h>

namespace kestrel {

// The result of fclose is lost here. A caller that must know whether the last buffered bytes were
// written calls Close itself.
CBaseFile::~CBaseFile() {
    if (file_) std::fclose(file_);
}

const char* CBaseFile::StdMode(int mode) {
    // Only the low 12 bits choose the mode: 0x1013 becomes 0x013, which is 19, and opens as "r+b".
    // A sum without an entry, such as 9 (8 + 1), gives null and makes Open fail.
    switch (mode & 0xFFF) {
        case 1:
            return "r";
        case 2:
        case 3:
            return "r+";
        case 5:
        case 6:
        case 7:
            return "a+";
        case 8:
        case 10:
            return "w";
        case 11:
            return "w+";
        case 17:
            return "rb";
        case 18:
        case 19:
            return "r+b";
        case 26:
            return "wb";
        case 27:
            return "w+b";
        default:
            return nullptr;
    }
}

int CBaseFile::Descriptor() const {
    return file_ ? ::fileno(file_) : -1;
}

bool CBaseFile::Open(const std::string& path, int mode) {
    if (file_ && !Close()) return false;
    const char* stdMode = StdMode(mode);
    if (!stdMode) return false;
    file_ = platform::OpenStdFile(path, stdMode);
    open_ = file_ != nullptr;
    return open_;
}

bool CBaseFile::Close() {
    if (file_) {
        if (std::fclose(file_) != 0) {
            // The stream is gone even when fclose reports an error; keeping the pointer would
            // only invite a second close.
            file_ = nullptr;
            open_ = false;
            return false;
        }
    }
    file_ = nullptr;
    open_ = false;
    return true;
}

// A count below length means the end of the file was reached. The stream's error flag stays set
// until the file is reopened, so after one error later reads and writes keep answering -1.
int64_t CBaseFile::Read(void* buffer, int64_t length) {
    if (!file_ || length <= 0 || !buffer) return 0;
    size_t n = std::fread(buffer, 1, static_cast<size_t>(length), file_);
    if (std::ferror(file_)) return -1;
    return static_cast<int64_t>(n);
}

// Bytes may still be in the stream's buffer on return, so a full disk can show up later, in Close
// or SetSize. The C library requires a Seek between a read and a write on the same stream.
int64_t CBaseFile::Write(const void* data, int64_t length) {
    if (!file_ || length <= 0 || !data) return 0;
    size_t n = std::fwrite(data, 1, static_cast<size_t>(length), file_);
    if (std::ferror(file_)) return -1;
    return static_cast<int64_t>(n);
}

bool CBaseFile::Seek(int origin, int64_t offset) {
    if (!file_) return false;
    // Any origin other than kCurrent and kEnd counts from the start.
    int whence = origin == kCurrent ? SEEK_CUR : origin == kEnd ? SEEK_END : SEEK_SET;
    return ::fseeko(file_, static_cast<off_t>(offset), whence) == 0;
}

bool CBaseFile::IsOpen() {
    return open_;
}

// Leaves the position at the end, so callers must Seek before the next read. Seeking also flushes
// pending writes, which are therefore counted.
uint64_t CBaseFile::Size() {
    if (!file_ || ::fseeko(file_, 0, SEEK_END) != 0) return 0;
    off_t pos = ::ftello(file_);
    return pos < 0 ? 0 : static_cast<uint64_t>(pos);
}

bool CBaseFile::SetSize(uint64_t size) {
    // ftruncate works below the stream's buffer. Without the flush, bytes still waiting there
    // could be written after the cut and lengthen the file again.
    if (!file_ || std::fflush(file_) != 0) return false;
    return ::ftruncate(::fileno(file_), static_cast<off_t>(size)) == 0;
}

}  // namespace kestrel
