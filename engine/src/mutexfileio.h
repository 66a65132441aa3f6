#pragma once
// CMutexFileIo: a CBaseFile whose every call runs under a lock of its own, so the download
// threads writing blocks and the serving side reading them never act on the stream at the same
// moment.  Each call locks for itself only: a seek-then-read is atomic only under a lock of the
// caller's.  Positioned reads and writes share the lock with each other (they move no stream
// position), so a part being hashed never holds up the blocks being written; opening, closing
// and the stream calls take it alone and wait for those under way.

#include "basefile.h"

#include <mutex>
#include <shared_mutex>

namespace kestrel {

class CMutexFileIo : public CBaseFile {
public:
    bool Open(const std::string& path, int mode) override;
    bool Close() override;
    bool Seek(int origin, int64_t offset) override;
    bool IsOpen() override;
    uint64_t Size() override;
    bool SetSize(uint64_t size) override;

    // -1 for a null buffer or a length below 1; otherwise Read under the lock.
    int64_t ReadLocked(void* buffer, int64_t length);
    int64_t WriteLocked(const void* data, int64_t length);
    // Positioned reads and writes straight on the file's descriptor, past the stream's buffer
    // and without moving its position: one system call per piece, so a file that stays open
    // serves any number of them.  The count (0 at the end of the file for a read), or -1 when
    // not open or on an error.  A file used this way is used only this way.
    int64_t ReadAt(uint64_t offset, void* buffer, int64_t length);
    int64_t WriteAt(uint64_t offset, const void* data, int64_t length);

private:
    std::shared_mutex lock_;
};

}  // namespace kestrel
