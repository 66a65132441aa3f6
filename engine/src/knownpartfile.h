#pragma once
// CPartFile / CKnownPartFile: one part of a known file (kPartSize bytes, the last one shorter),
// with its own hash and download state, stored as the keys "<i>_h", "<i>_s", "<i>_o" and "<i>_z"
// of its file's section in KnownFile.ini.
//
// Part threads change the state and hash while the serving side and the controller read them:
// the state is atomic and the hash is guarded, and a hash is stored before its state turns to 4,
// so whoever sees state 4 also sees the hash.

#include "inifile.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace kestrel {

class CKnownFile;

class CPartFile {
public:
    uint32_t GetIndex() const { return index_; }
    uint32_t GetSize() const { return size_; }
    uint64_t GetOffset() const { return offset_; }
    // Also sets the index to offset / kPartSize.
    void SetOffset(uint64_t offset);
    void SetSize(uint32_t size) { size_ = size; }

protected:
    uint32_t index_ = 0;
    uint32_t size_ = 0;
    uint64_t offset_ = 0;
};

class CKnownPartFile : public CPartFile {
public:
    explicit CKnownPartFile(int32_t hashKind) : hashKind_(hashKind) {}
    CKnownPartFile(const CKnownPartFile&) = delete;
    CKnownPartFile& operator=(const CKnownPartFile&) = delete;

    // Copies offset, size, reserved fields, hash, owner and state; not the index.
    void Assign(const CKnownPartFile& other);
    bool SameOffset(const CKnownPartFile& other) const { return offset_ == other.offset_; }

    // Writes the four keys of part `index` and remembers where, so that later state changes
    // reach the file at once.
    bool Save(int index, const std::string& section, const std::string& iniPath);
    // Where the part saves itself from now on (its file wrote the section as a whole).
    void Remember(const std::string& section, const std::string& iniPath);
    // Reads the four keys of part `index` (missing numbers read as 0, a missing state as no
    // defined state).  Does not change where the part saves itself.
    void Load(int index, const std::string& section, const std::string& iniPath);
    // The keys Save writes, in their order.
    IniFile::KeyValues Keys(int index) const;

    void SetHash(const uint8_t hash[16]);
    void GetHash(uint8_t out[16]) const;
    // Reads the part through the owner and hashes it (MD4 for hash kind 1, else MD5); with
    // `md4Out`, its MD4 too, from the same read.  The part's own hash is not changed.
    bool ComputeHash(uint8_t out[16], uint8_t md4Out[16] = nullptr);
    void SetOwner(CKnownFile* owner) { owner_ = owner; }
    CKnownFile* GetOwner() const { return owner_; }
    int32_t GetReserved() const { return reserved_; }
    int32_t GetHashKind() const { return hashKind_; }

    // Stores the state and saves the part where it last saved itself (nothing is written for a
    // part that has not saved itself yet).
    void SetState(uint8_t state);
    uint8_t GetState() const { return state_.load(std::memory_order_acquire); }
    // Sets the state in memory only (loading, resetting).
    void SetStateNoSave(uint8_t state) { state_.store(state, std::memory_order_release); }

private:
    std::atomic<uint8_t> state_{0};
    int32_t reserved_ = 0;
    CKnownFile* owner_ = nullptr;  // not owned
    uint8_t reservedBytes_[8] = {};
    int32_t hashKind_ = 0;

    mutable std::mutex lock_;  // guards hash_, iniPath_, section_
    uint8_t hash_[16] = {};
    std::string iniPath_;
    std::string section_;
};

}  // namespace kestrel
