#pragma once
// The local side of an FTP transfer: a path and a C stream.  The upload manager derives its stream
// and task classes from it to feed bytes and follow progress; the FTP client only calls the
// virtual operations, in the order declared here.
//
// Paths are narrow text in the system code page; they are converted at the system call.

#include <cstdint>
#include <cstdio>
#include <string>

namespace common {

// Flags of CFtpFile::Open.  They make a C open mode in the fixed order r, w, b, +:
// read|binary gives "rb", write|binary "wb", write|binary|update "wb+".
enum FtpFileFlags : unsigned {
    kFtpFileBinary = 0x02,
    kFtpFileUpdate = 0x04,
    kFtpFileRead = 0x08,
    kFtpFileWrite = 0x10,
};

class CFtpFile {
public:
    CFtpFile() = default;
    // SetPath(path), then Open(flags); IsOpen() tells whether the open worked.
    CFtpFile(const std::string& path, unsigned flags);
    // Virtual so that a derived file deleted through this class is torn down whole.
    virtual ~CFtpFile();
    CFtpFile(const CFtpFile&) = delete;
    CFtpFile& operator=(const CFtpFile&) = delete;

    // Releases the stream and keeps the new path; always true.
    virtual bool SetPath(const std::string& path);
    // Closes the stream, when one is open, and forgets it.
    virtual void Release();
    // Opens the stored path with the mode the flags make; the stream, or null on failure.
    virtual std::FILE* Open(unsigned flags);
    virtual void Close();
    // Counts of bytes moved.
    virtual size_t Read(void* buffer, size_t length);
    virtual size_t Write(const void* data, size_t length);
    // origin as fseek's; 0 on success.
    virtual int Seek(int64_t offset, int origin);
    virtual bool IsOpen() const;
    // The file's length, found by seeking to its end (the position stays there); 0 when closed.
    virtual uint64_t GetLength();

    const std::string& GetPath() const { return path_; }

protected:
    std::FILE* stream_ = nullptr;
    std::string path_;
};

}  // namespace common
