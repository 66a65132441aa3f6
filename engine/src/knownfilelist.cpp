/*
 * Holds the owned known files in one vector and hands them out by hash, handle or position, with a
 * linear search under the list's lock. A file gets its handle as it is added and keeps it when it
 * is taken out and put back. Add and PutBack compare hashes before inserting, so no two listed
 * files share a hash. Files leave the vector by being moved out, which lets their destruction or
 * release happen after the lock is dropped.
 */
#include "knownfilelist.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace kestrel {

namespace {

// Handles are never reused within a run, across engine restarts too, so a handle the host kept
// from before can never name another file.
std::atomic<uint32_t> g_nextHandle{1};

// Returns the counter's value from before the increment. A failed exchange reloads handle, so the
// zero test runs again on each try. After 0xFFFFFFFF is given out the counter wraps to 0 and stays
// there, because 0 returns before any exchange; that keeps 0 free to mean "not listed".
uint32_t NewHandle() {
    uint32_t handle = g_nextHandle.load();
    do {
        if (handle == 0) return 0;  // all 32-bit ids used: no more files this run
    } while (!g_nextHandle.compare_exchange_weak(handle, handle + 1));
    return handle;
}

bool SameHash(const CKnownFile& file, const uint8_t hash[16]) {
    return std::memcmp(file.GetHash(), hash, 16) == 0;
}

}  // namespace

bool CKnownFileList::Add(std::unique_ptr<CKnownFile>& file, bool unique) {
    if (!file) return false;
    OptexLock guard(lock_);
    for (const auto& listed : files_)
        if (SameHash(*listed, file->GetHash())) return !unique;
    // The id is drawn only after the duplicate check, so a refused file uses none up.
    uint32_t handle = NewHandle();
    if (handle == 0) return false;
    file->SetHandle(handle);
    files_.push_back(std::move(file));
    return true;
}

bool CKnownFileList::RemoveByHash(const uint8_t hash[16]) {
    // Declared outside the locked block: the destructor of CKnownFile waits for a running
    // pre-allocation, and under the lock that wait would hold up every other user of the list.
    std::unique_ptr<CKnownFile> removed;
    {
        OptexLock guard(lock_);
        for (auto it = files_.begin(); it != files_.end(); ++it) {
            if (SameHash(**it, hash)) {
                removed = std::move(*it);
                files_.erase(it);
                break;
            }
        }
    }
    return removed != nullptr;  // deleted here, outside the lock
}

// Compares addresses only and never dereferences the argument, so a pointer that is not in the
// list just gives null.
std::unique_ptr<CKnownFile> CKnownFileList::Take(const CKnownFile* file) {
    OptexLock guard(lock_);
    for (auto it = files_.begin(); it != files_.end(); ++it) {
        if (it->get() == file) {
            auto taken = std::move(*it);
            files_.erase(it);
            return taken;
        }
    }
    return nullptr;
}

std::unique_ptr<CKnownFile> CKnownFileList::TakeByHash(const uint8_t hash[16], size_t* position) {
    OptexLock guard(lock_);
    for (auto it = files_.begin(); it != files_.end(); ++it) {
        if (SameHash(**it, hash)) {
            if (position) *position = static_cast<size_t>(it - files_.begin());
            auto taken = std::move(*it);
            files_.erase(it);
            return taken;
        }
    }
    return nullptr;
}

bool CKnownFileList::PutBack(std::unique_ptr<CKnownFile>& file, size_t position) {
    if (!file) return false;
    OptexLock guard(lock_);
    for (const auto& listed : files_)
        if (SameHash(*listed, file->GetHash())) return false;
    // The list may have shrunk since the file was taken out, so the position is clamped: position
    // 5 with 3 files left inserts at the end.
    auto at = files_.begin() + static_cast<std::ptrdiff_t>(std::min(position, files_.size()));
    files_.insert(at, std::move(file));
    return true;
}

bool CKnownFileList::WithFile(const uint8_t hash[16],
                              const std::function<void(CKnownFile&)>& use) const {
    OptexLock guard(lock_);
    for (const auto& file : files_) {
        if (SameHash(*file, hash)) {
            use(*file);
            return true;
        }
    }
    return false;
}

void CKnownFileList::ForEach(const std::function<void(CKnownFile&)>& use) const {
    OptexLock guard(lock_);
    for (const auto& file : files_) use(*file);
}

// The lock covers the search only and does not keep the file listed afterwards; WithFile does that
// for the length of its callback.
CKnownFile* CKnownFileList::Find(const uint8_t hash[16]) const {
    OptexLock guard(lock_);
    for (const auto& file : files_)
        if (SameHash(*file, hash)) return file.get();
    return nullptr;
}

CKnownFile* CKnownFileList::FindHandle(uint32_t handle) const {
    if (handle == 0) return nullptr;
    OptexLock guard(lock_);
    for (const auto& file : files_)
        if (file->Handle() == handle) return file.get();
    return nullptr;
}

// The cursor is an index starting at 0, not an iterator, so an insertion or removal between two
// calls cannot invalidate it.
bool CKnownFileList::Next(size_t& cursor, CKnownFile*& out) const {
    OptexLock guard(lock_);
    if (cursor >= files_.size()) return false;
    out = files_[cursor++].get();
    return true;
}

void CKnownFileList::CollectAll(std::vector<CKnownFile*>& out) const {
    OptexLock guard(lock_);
    for (const auto& file : files_) out.push_back(file.get());
}

size_t CKnownFileList::Size() const {
    OptexLock guard(lock_);
    return files_.size();
}

void CKnownFileList::Clear() {
    // The files are swapped into a local vector and destroyed at the end of the function, with the
    // lock already released.
    std::vector<std::unique_ptr<CKnownFile>> files;
    {
        OptexLock guard(lock_);
        files.swap(files_);
    }
}

}  // namespace kestrel
