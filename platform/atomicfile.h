#pragma once
// Writes a file so that readers see either the old contents or the new, never a torn file:
// the data goes to a temporary file beside the target, is flushed with fsync and renamed over it.

#include <string>
#include <string_view>

namespace platform {

// How far a commit goes.  kSynced flushes the new contents to the disk before the rename, so they
// survive a power cut.  kDeferred only renames: readers and a killed process still see the old
// file or the new one whole, and the caller makes the latest version durable later with
// SyncFile.  For files rewritten many times a second whose every version need not outlive a power
// cut.
enum class Durability { kSynced, kDeferred };

// Flushes a file's contents to the disk (the last version renamed into place by a deferred
// commit); false when it cannot be opened or flushed.
bool SyncFile(const std::string& path);

class AtomicFileWriter {
public:
    // Opens "<path>.tmp-<pid>-<n>" next to `path`; ok() tells whether that worked.  The first
    // writer of a path in a process removes the temporaries of that path that processes which
    // are gone left behind.
    explicit AtomicFileWriter(std::string path, unsigned mode = 0600,
                              Durability durability = Durability::kSynced);
    ~AtomicFileWriter();  // an uncommitted writer removes its temporary file
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    bool ok() const { return fd_ >= 0 && !failed_; }
    bool Write(const void* data, size_t length);
    bool Write(std::string_view data) { return Write(data.data(), data.size()); }
    // Flushes and renames the temporary file over the target.  False (and the old file kept)
    // when any write failed or the rename did.
    bool Commit();

private:
    std::string path_;
    std::string tempPath_;
    int fd_ = -1;
    bool failed_ = false;
    Durability durability_;
};

// One-call form.
bool WriteFileAtomically(const std::string& path, std::string_view data, unsigned mode = 0600,
                         Durability durability = Durability::kSynced);

}  // namespace platform
