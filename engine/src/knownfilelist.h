#pragma once
// CKnownFileList: the known files of the engine, owned, in the order they were added.
//
// The host's calls, the controller, the download threads and the UDP event thread all reach the
// list, so every operation takes the list's lock, and an enumeration keeps its cursor with the
// caller.  Each file gets its handle when it joins the list.

#include "knownfile.h"
#include "optex.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kestrel {

class CKnownFileList {
public:
    CKnownFileList() = default;
    ~CKnownFileList() { Clear(); }
    CKnownFileList(const CKnownFileList&) = delete;
    CKnownFileList& operator=(const CKnownFileList&) = delete;

    // Appends the file and takes it (`file` becomes null).  A null file is refused.  A file
    // whose hash is listed is not taken, and the answer is !unique.
    bool Add(std::unique_ptr<CKnownFile>& file, bool unique);
    // Deletes the listed file with that hash; false when none.
    bool RemoveByHash(const uint8_t hash[16]);
    // Takes a listed file out of the list without deleting it; null when it is not listed.
    std::unique_ptr<CKnownFile> Take(const CKnownFile* file);
    // The same by hash; *position receives where it stood.  A caller inside WithFile is waited
    // for, so once this returns nobody uses the file through the list any more.
    std::unique_ptr<CKnownFile> TakeByHash(const uint8_t hash[16], size_t* position);
    // Puts a file taken out before back at `position` (or the end), keeping its handle.  A file
    // whose hash was listed meanwhile is refused and stays the caller's.
    bool PutBack(std::unique_ptr<CKnownFile>& file, size_t position);
    // Runs `use` on the listed file with that hash while holding the list's lock, so the file
    // cannot be taken out and deleted meanwhile; false (not run) when none is listed.  Keep
    // `use` short: every other user of the list waits.  Lock order: the list's lock, then the
    // file's own lock.
    bool WithFile(const uint8_t hash[16], const std::function<void(CKnownFile&)>& use) const;
    // Runs `use` on every listed file, in order, under the list's lock.
    void ForEach(const std::function<void(CKnownFile&)>& use) const;
    CKnownFile* Find(const uint8_t hash[16]) const;
    CKnownFile* FindHandle(uint32_t handle) const;
    // Hands out the entry at the cursor and advances it; false when the cursor is past the end.
    bool Next(size_t& cursor, CKnownFile*& out) const;
    void CollectAll(std::vector<CKnownFile*>& out) const;
    size_t Size() const;
    void Clear();

private:
    mutable Optex lock_;
    std::vector<std::unique_ptr<CKnownFile>> files_;
};

}  // namespace kestrel
