#pragma once
// The bytes of one upload range as the FTP client reads them: a view of the task's local file
// from the range's start on.  The client sees a source that starts at 0 and reads on; the stream
// adds the range's start, so the REST that positions the server is sent once, by the range thread.

#include "common/ftpfile.h"

#include <cstdint>

class CFtpTask;

class CFtpStream : public common::CFtpFile {
public:
    CFtpStream() = default;

    // Reads the task's file from `start` on; `length` bytes are offered in all.
    void Attach(CFtpTask* task, uint64_t start, uint64_t length);

    void Close() override;
    // Reads at the stream's position and moves it on by what was read.
    size_t Read(void* buffer, size_t length) override;
    // Positions relative to the range's start (SEEK_SET) or the current position (SEEK_CUR).
    int Seek(int64_t offset, int origin) override;
    bool IsOpen() const override;
    uint64_t GetLength() override;

    uint64_t Position() const { return position_; }

private:
    CFtpTask* task_ = nullptr;
    uint64_t start_ = 0;
    uint64_t length_ = 0;
    uint64_t position_ = 0;  // from start_
    bool closed_ = false;
};
