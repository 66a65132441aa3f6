#pragma once
// CBaseFile: a buffered standard file stream with 64-bit positions.  Not locked: one thread at a
// time (CMutexFileIo adds the lock).
//
// Open modes are small numbers combining 1 read, 2 write, 4 append, 8 create and 16 binary; only
// the combinations below are accepted (the engine uses 1, 17 and 19):
//   1 "r"   2,3 "r+"   5,6,7 "a+"   8,10 "w"   11 "w+"   17 "rb"   18,19 "r+b"   26 "wb"   27 "w+b"

#include <cstdint>
#include <cstdio>
#include <string>

namespace kestrel {

class CBaseFile {
public:
    enum Origin { kBegin = 0, kCurrent = 1, kEnd = 2 };

    CBaseFile() = default;
    virtual ~CBaseFile();  // closes the file
    CBaseFile(const CBaseFile&) = delete;
    CBaseFile& operator=(const CBaseFile&) = delete;

    // A file already open is closed first (and the call fails when that fails).  A refused mode
    // fails after that close as well.
    virtual bool Open(const std::string& path, int mode);
    // True also when nothing was open; false (the stream kept) when closing fails.
    virtual bool Close();
    // The count read or written; 0 when not open; -1 when the stream reports an error.
    virtual int64_t Read(void* buffer, int64_t length);
    virtual int64_t Write(const void* data, int64_t length);
    virtual bool Seek(int origin, int64_t offset);
    virtual bool IsOpen();
    // Seeks to the end and answers that position; 0 when not open or when the seek fails.
    virtual uint64_t Size();
    // Extends with zero bytes or cuts.
    virtual bool SetSize(uint64_t size);

    // The descriptor under the stream, or -1 when not open.
    int Descriptor() const;

    // The standard open mode of a mode number, or null when the number is refused.
    static const char* StdMode(int mode);

private:
    std::FILE* file_ = nullptr;
    bool open_ = false;
};

}  // namespace kestrel
