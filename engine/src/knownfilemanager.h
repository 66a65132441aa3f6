#pragma once
// CKnownFileManager: the process-wide owner of the known-file list and of KnownFile.ini.
// Created at engine initialisation, released at engine close; the exports reach it only through
// Current(), which is null while the engine has none.

#include "knownfile.h"
#include "knownfilelist.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrel {

class CKnownFileManager {
public:
    static CKnownFileManager* Instance();  // created on first use
    static CKnownFileManager* Current();   // null when not created
    static void ReleaseInstance();

    // Stores the path and the hash kind and loads every section of the file.  Always true.
    bool Load(const std::string& iniPath, int32_t hashKind);
    CKnownFile* Find(const uint8_t hash[16]) const;
    // Runs `use` on the file with that hash under the list's lock (CKnownFileList::WithFile):
    // the way for threads other than the host's to use a file that Remove may delete.
    bool WithFile(const uint8_t hash[16], const std::function<void(CKnownFile&)>& use) const;
    // Runs `use` on every file, in order, under the list's lock.
    void ForEach(const std::function<void(CKnownFile&)>& use) const;
    CKnownFile* FromHandle(uint32_t handle) const;
    // Lists the file (taking it, `file` becomes null) and writes its section.  False when the
    // list refuses it (`file` is then still the caller's) or when the save fails (the file is
    // then listed: Withdraw takes it back).
    bool Add(std::unique_ptr<CKnownFile>& file, bool unique);
    std::unique_ptr<CKnownFile> Withdraw(const CKnownFile* file);
    // Deletes the file's section, with deleteData its data file, and drops the file.  False
    // when no file has the hash, or when the data file exists and cannot be deleted (the file
    // then stays listed, without parts, under its handle).  The file leaves the list first,
    // after any user inside WithFile, so no such user meets it released or deleted.
    bool Remove(const uint8_t hash[16], bool deleteData);
    // Saves and drops every file.
    void ReleaseAll();
    void CollectAll(std::vector<CKnownFile*>& out) const;
    // A new, unlisted known file for a download to `path`; null on failure.
    std::unique_ptr<CKnownFile> CreateNew(const std::string& path, const uint8_t hash[16],
                                          uint64_t size) const;

    int32_t HashKind() const { return hashKind_; }
    const std::string& IniPath() const { return iniPath_; }
    CKnownFileList* List() const { return list_.get(); }

private:
    CKnownFileManager() = default;

    int32_t hashKind_ = kHashMd5;
    std::string iniPath_;
    std::unique_ptr<CKnownFileList> list_;
};

}  // namespace kestrel
