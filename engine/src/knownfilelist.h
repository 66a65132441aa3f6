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
