#pragma once
// CFileBaseInfo / CKnownFile: a file the engine downloads or has downloaded and shares.
//
// On disk a known file is one section of KnownFile.ini, named after the file hash in lower-case
// hexadecimal, with the keys part, name, size, hash, status and then four keys per part (see
// CKnownPartFile).  Its data file is the save path plus ".zef" while incomplete (created at full
// size by a pre-allocation thread), and the save path itself once complete.
//
// Threads: the status is atomic; the name changes only under the file lock (FinishName), which
// also serialises every open-seek-read/write-close of the data file.  Parts are created when the
// file is loaded or created and freed by Release; nothing else changes the part list.

#include "engineconst.h"
#include "inifile.h"
#include "knownpartfile.h"
#include "mutexfileio.h"
#include "optex.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kestrel {

class CFileBaseInfo {
public:
    uint8_t GetStatus() const { return status_.load(std::memory_order_acquire); }
    uint64_t GetSize() const { return size_; }
    const uint8_t* GetHash() const { return hash_; }

protected:
    std::atomic<uint8_t> status_{0};
    uint64_t size_ = 0;
    std::string name_;  // guarded by the owner's file lock once the file is shared
    uint8_t hash_[16] = {};
};

class CKnownFile : public CFileBaseInfo {
public:
    CKnownFile() = default;
    ~CKnownFile();  // waits for a running pre-allocation
    CKnownFile(const CKnownFile&) = delete;
    CKnownFile& operator=(const CKnownFile&) = delete;

    // Size, name and hash equal.
    bool Equals(const CKnownFile& other) const;
    void Assign(const CKnownFile& other);

    // Reads one section.  False when the section is unusable; a section whose data file is gone
    // is deleted from the file, any other refused section is left as it is.
    bool Load(const std::string& section, const std::string& iniPath, int32_t hashKind);
    // A new download to `path`: deletes a stale "<path>.zef" (and its ".zef.cfg"), checks the
    // free space, starts creating the data file at full size and builds the parts.  Status 2.
    bool Create(const std::string& path, const uint8_t hash[16], uint64_t size, int32_t hashKind);
    // Writes the whole section in one update of the ini file.
    bool Save();
    // Closes the data file and waits for its pre-allocation.  With erase, deletes the section;
    // without, saves it.  The parts are freed when that worked.
    bool Release(const std::string& iniPath, bool erase);

    // One read or write at an offset.  The data file is opened on first use and stays open (for
    // writing once something was written) until FinishName or Release: a download writes
    // thousands of blocks, and the name may change under the lock at any time all the same.
    // -1 for a null buffer, a length below 1, or a file that cannot be opened.
    int64_t ReadData(uint64_t offset, void* buffer, int64_t length);
    int64_t WriteData(uint64_t offset, const void* data, int64_t length);
    // On completion: renames "<save path>.zef" to the save path and takes that name.  Never
    // replaces an existing file; false (the name unchanged) when the rename did not happen.
    bool FinishName();
    // The name is still the data file's "<save path>.zef".
    bool HasPartialName() const;
    // Parts in the given state (nothing for a state of 5 or more).
    void CollectParts(uint8_t state, std::vector<CKnownPartFile*>& out) const;
    CKnownPartFile* FindPartByOffset(uint64_t offset) const;
    size_t PartCount() const { return parts_.size(); }
    CKnownPartFile* Part(size_t i) const { return i < parts_.size() ? parts_[i].get() : nullptr; }

    int32_t GetAllocState() const { return allocState_.load(std::memory_order_acquire); }
    // Blocks until a running pre-allocation has ended.
    void WaitAllocation();

    std::string GetName() const;
    void SetStatus(uint8_t status) { status_.store(status, std::memory_order_release); }
    std::string GetIniPath() const;
    void SetIniPath(const std::string& iniPath);
    std::string Section() const;  // the file hash as 32 lower-case hexadecimal digits

    // The handle the exports hand out: a 32-bit id given when the file joins the known-file
    // list, never reused within a run.  0 while not listed.
    uint32_t Handle() const { return handle_; }
    void SetHandle(uint32_t handle) { handle_ = handle; }

private:
    bool Prepare(uint64_t size, const std::string& path);
    // Opens the data file when it is not open (for writing when asked); under the file lock.
    bool OpenData(bool forWriting);
    // A section whose data file took its final name before a crash kept the section from
    // being saved: the final file is taken when it is whole (its size, and every part's hash).
    bool AdoptFinalFile();
    bool BuildParts(const uint8_t hash[16], uint64_t size, int32_t hashKind);
    void PreAllocate(std::string name, uint64_t size);
    // The section's keys in the order a first save writes them.
    IniFile::KeyValues SectionKeys() const;
    void FreeParts() { parts_.clear(); }

    std::atomic<int32_t> allocState_{kAllocReady};
    std::string loadedSection_;
    mutable Optex fileLock_;  // guards name_ (once shared), iniPath_ and the data file
    std::string iniPath_;
    CMutexFileIo dataFile_;
    bool dataWritable_ = false;  // dataFile_ is open for writing
    std::vector<std::unique_ptr<CKnownPartFile>> parts_;
    std::thread allocThread_;
    uint32_t handle_ = 0;
};

}  // namespace kestrel
