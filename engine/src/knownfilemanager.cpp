/*
 * Ties the list of known files to the ini file that records them. Load fills the list from the ini
 * sections, Add lists a file and saves its section, and Remove and ReleaseAll release files before
 * dropping them. The ini path and hash kind stored by Load are used by the later calls, so Load
 * comes first. Lookups answer null or false while there is no list, which is the case before Load
 * or Add and after ReleaseAll.
 */
#include "knownfilemanager.h"

#include "utility.h"

namespace kestrel {

namespace {
CKnownFileManager* g_manager = nullptr;
}

CKnownFileManager* CKnownFileManager::Instance() {
    if (!g_manager) g_manager = new CKnownFileManager();
    return g_manager;
}

CKnownFileManager* CKnownFileManager::Current() {
    return g_manager;
}

void CKnownFileManager::ReleaseInstance() {
    delete g_manager;
    g_manager = nullptr;
}

bool CKnownFileManager::Load(const std::string& iniPath, int32_t hashKind) {
    iniPath_ = iniPath;
    hashKind_ = hashKind;
    if (!list_) list_ = std::make_unique<CKnownFileList>();
    // A missing ini file is not an error: the list stays as it is, and the path is already stored
    // for the first Add to write to.
    if (!file_exists(iniPath)) return true;
    for (const std::string& section : IniFile(iniPath).SectionNames()) {
        auto file = std::make_unique<CKnownFile>();
        // An unusable section is skipped and the remaining ones are still loaded.
        if (!file->Load(section, iniPath, hashKind_)) continue;
        // A second section with a listed hash is skipped (the unique_ptr deletes it).
        list_->Add(file, false);
    }
    return true;
}

CKnownFile* CKnownFileManager::Find(const uint8_t hash[16]) const {
    return list_ ? list_->Find(hash) : nullptr;
}

void CKnownFileManager::ForEach(const std::function<void(CKnownFile&)>& use) const {
    if (list_) list_->ForEach(use);
}

bool CKnownFileManager::WithFile(const uint8_t hash[16],
                                 const std::function<void(CKnownFile&)>& use) const {
    return list_ ? list_->WithFile(hash, use) : false;
}

CKnownFile* CKnownFileManager::FromHandle(uint32_t handle) const {
    return list_ ? list_->FindHandle(handle) : nullptr;
}

bool CKnownFileManager::Add(std::unique_ptr<CKnownFile>& file, bool unique) {
    if (!list_) list_ = std::make_unique<CKnownFileList>();
    // The list empties `file` when it takes it, so the pointer is fetched first. It is used only
    // once the list is known to own the file.
    CKnownFile* raw = file.get();
    if (!list_->Add(file, unique)) return false;
    if (file) return true;  // already listed and not unique: nothing taken, nothing written
    // The path has to be set before Save, which writes the section there.
    raw->SetIniPath(iniPath_);
    return raw->Save();
}

std::unique_ptr<CKnownFile> CKnownFileManager::Withdraw(const CKnownFile* file) {
    return list_ ? list_->Take(file) : nullptr;
}

bool CKnownFileManager::Remove(const uint8_t hash[16], bool deleteData) {
    if (!list_) return false;
    size_t position = 0;
    std::unique_ptr<CKnownFile> file = list_->TakeByHash(hash, &position);
    if (!file) return false;
    // Release closes the data file and waits for its pre-allocation, so neither still has it open
    // when it is deleted below. The file object itself survives, which is why its name can be read
    // afterwards.
    file->Release(iniPath_, true);
    std::string name = file->GetName();
    // A data file that is already gone counts as removed; only one that exists and resists
    // deletion puts the entry back.
    if (deleteData && file_exists(name) && !remove_file(name)) {
        // Still there on disk, so still known.  Only a file of the same hash listed meanwhile
        // (which the host's own thread would have had to add) keeps it out; it is dropped then.
        list_->PutBack(file, position);
        return false;
    }
    return true;
}

void CKnownFileManager::ReleaseAll() {
    if (!list_) return;
    std::vector<CKnownFile*> files;
    list_->CollectAll(files);
    // Runs on collected pointers, without the list's lock, since Release may wait for a
    // pre-allocation. The list still owns the files until the reset below.
    for (CKnownFile* file : files) file->Release(iniPath_, false);
    list_.reset();
}

void CKnownFileManager::CollectAll(std::vector<CKnownFile*>& out) const {
    if (list_) list_->CollectAll(out);
}

std::unique_ptr<CKnownFile> CKnownFileManager::CreateNew(const std::string& path,
                                                         const uint8_t hash[16],
                                                         uint64_t size) const {
    auto file = std::make_unique<CKnownFile>();
    if (!file->Create(path, hash, size, hashKind_)) return nullptr;
    return file;
}

}  // namespace kestrel
