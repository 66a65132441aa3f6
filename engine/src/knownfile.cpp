#include "knownfile.h"

#include "baselog.h"
#include "utility.h"

#include "platform/byteorder.h"
#include "platform/fileio.h"
#include "platform/numberparse.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <system_error>

namespace kestrel {

namespace {

constexpr const char* kZefSuffix = ".zef";

// Bytes free to this user on the file system that would hold `path`, asked of the nearest
// folder that exists.
std::optional<uint64_t> FreeBytesFor(const std::string& path) {
    std::string folder = path;
    for (;;) {
        auto slash = folder.find_last_of('/');
        if (slash == std::string::npos) {
            folder = std::string(1, '.');
        } else {
            folder.resize(slash == 0 ? 1 : slash);
        }
        if (platform::IsDirectory(folder)) break;
        if (folder.size() == 1) return std::nullopt;  // "." or "/" is not a folder either
    }
    auto k = platform::KernelPath(folder);
    if (!k) return std::nullopt;
    struct statvfs st {};
    if (::statvfs(k->c_str(), &st) != 0) return std::nullopt;
    return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

uint64_t PartsFor(uint64_t size) {
    return (size + kPartSize - 1) / kPartSize;
}

uint32_t ExpectedPartSize(uint64_t fileSize, uint64_t index) {
    uint64_t offset = index * kPartSize;
    uint64_t rest = fileSize - offset;
    return static_cast<uint32_t>(rest < kPartSize ? rest : kPartSize);
}

}  // namespace

CKnownFile::~CKnownFile() {
    WaitAllocation();
    OptexLock guard(fileLock_);
    dataFile_.Close();
}

bool CKnownFile::Equals(const CKnownFile& other) const {
    return size_ == other.size_ && GetName() == other.GetName() &&
           std::memcmp(hash_, other.hash_, sizeof(hash_)) == 0;
}

void CKnownFile::Assign(const CKnownFile& other) {
    if (&other == this) return;
    size_ = other.size_;
    std::string name = other.GetName();
    {
        OptexLock guard(fileLock_);
        name_ = std::move(name);
    }
    std::memcpy(hash_, other.hash_, sizeof(hash_));
}

std::string CKnownFile::GetName() const {
    OptexLock guard(fileLock_);
    return name_;
}

std::string CKnownFile::GetIniPath() const {
    OptexLock guard(fileLock_);
    return iniPath_;
}

void CKnownFile::SetIniPath(const std::string& iniPath) {
    OptexLock guard(fileLock_);
    iniPath_ = iniPath;
}

std::string CKnownFile::Section() const {
    return bytes_to_hex(hash_, sizeof(hash_));
}

void CKnownFile::WaitAllocation() {
    if (allocThread_.joinable()) allocThread_.join();
}

bool CKnownFile::Load(const std::string& section, const std::string& iniPath, int32_t hashKind) {
    if (section.empty() || iniPath.empty()) return false;
    SetIniPath(iniPath);
    loadedSection_ = section;
    IniFile ini(iniPath);

    std::string partText;
    ini.ReadString(section, "part", IniFile::kMissing, partText, 19);

    std::string name;
    ini.ReadString(section, "name", IniFile::kMissing, name, 0);  // a path is never cut
    {
        OptexLock guard(fileLock_);
        name_ = name;
    }

    // The hash identifies the file everywhere; when its key is damaged the section name, which
    // is the same text, stands in.  A section with neither is not loaded.
    std::string hashText;
    ini.ReadString(section, "hash", IniFile::kMissing, hashText, 127);
    if (hashText.size() != 32 || hex_to_bytes(hashText.data(), 32, hash_, 16) != 16) {
        if (section.size() != 32 || hex_to_bytes(section.data(), 32, hash_, 16) != 16) return false;
    }
    if (std::all_of(hash_, hash_ + 16, [](uint8_t b) { return b == 0; })) return false;

    // Without a trustworthy size the parts cannot be laid out, and saving would store a wrong
    // size over the right one: such a section is left as it is.
    uint8_t sizeBytes[8];
    if (!ini.ReadStruct(section, "size", sizeBytes, sizeof(sizeBytes))) return false;
    const auto size = platform::GetLe<uint64_t>(sizeBytes);
    if (size > kMaxFileSize) return false;
    size_ = size;

    uint8_t status = 0;
    if (!ini.ReadStruct(section, "status", &status, 1) || status < kStatusDeleted ||
        status > kStatusDataWrong) {
        status = kStatusPaused;  // damaged: the user can run it again, nothing is lost
    }
    // A file that was queued or running when the engine stopped comes back paused.
    if (status == kStatusQueued || status == kStatusRunning) status = kStatusPaused;
    SetStatus(status);

    // A section without a name has no data file either (and "ERROR_VALUE" must never be
    // looked for in the current folder).
    bool adopting = false;
    if (name != IniFile::kMissing && !file_exists(name) && name.size() > 4 &&
        name.compare(name.size() - 4, 4, kZefSuffix) == 0 &&
        file_exists(name.substr(0, name.size() - 4))) {
        // Finished, renamed, and stopped before the section said so: checked below.
        name.resize(name.size() - 4);
        OptexLock guard(fileLock_);
        name_ = name;
        adopting = true;
    }
    if (name == IniFile::kMissing || !file_exists(name)) {
        allocState_.store(kAllocFailed, std::memory_order_release);
        ini.DeleteSection(section);
        return false;
    }
    CBaseFile probe;
    if (probe.Open(name, 1)) {
        uint64_t actual = probe.Size();
        probe.Close();
        if (actual != size_) return false;
    }
    allocState_.store(kAllocReady, std::memory_order_release);

    // The part list follows from the size; stored parts that do not fit their place are
    // started again rather than trusted.
    uint64_t stored = 0;
    if (partText != IniFile::kMissing)
        stored = platform::ParseInteger<uint64_t>(partText).value_or(0);
    uint64_t expected = PartsFor(size_);
    parts_.clear();
    parts_.reserve(expected);
    for (uint64_t i = 0; i < expected; ++i) {
        auto part = std::make_unique<CKnownPartFile>(hashKind);
        part->SetOwner(this);
        bool good = false;
        if (i < stored) {
            part->Load(static_cast<int>(i), section, iniPath);
            good = part->GetOffset() == i * kPartSize &&
                   part->GetSize() == ExpectedPartSize(size_, i) &&
                   part->GetState() <= kPartComplete;
        }
        if (!good) {
            static const uint8_t kZero[16] = {};
            part->SetHash(kZero);
            part->SetOffset(i * kPartSize);
            part->SetSize(ExpectedPartSize(size_, i));
            part->SetStateNoSave(kPartEmpty);
        }
        parts_.push_back(std::move(part));
    }
    if (adopting && !AdoptFinalFile()) {
        allocState_.store(kAllocFailed, std::memory_order_release);
        ini.DeleteSection(section);
        return false;
    }
    return true;
}

bool CKnownFile::AdoptFinalFile() {
    CBaseFile probe;
    if (!probe.Open(GetName(), 1)) return false;
    const uint64_t actual = probe.Size();
    probe.Close();
    if (actual != size_ || parts_.empty()) return false;
    for (const auto& part : parts_) {
        uint8_t stored[16], computed[16];
        part->GetHash(stored);
        if (part->GetState() != kPartComplete || !part->ComputeHash(computed) ||
            std::memcmp(stored, computed, sizeof(stored)) != 0)
            return false;
    }
    LogPrint("完成文件已改名，补记完成 %s\n", GetName());
    SetStatus(kStatusComplete);
    {
        OptexLock guard(fileLock_);
        dataFile_.Close();
    }
    // The section is saved under this name at once: the task's state file has no use any more.
    remove_file(GetName() + ".zef.cfg");
    return Save();
}

bool CKnownFile::Create(const std::string& path, const uint8_t hash[16], uint64_t size,
                        int32_t hashKind) {
    if (!hash || size > kMaxFileSize) return false;
    if (!Prepare(size, path)) return false;
    if (!BuildParts(hash, size, hashKind)) return false;
    SetStatus(kStatusNew);
    return true;
}

bool CKnownFile::Prepare(uint64_t size, const std::string& path) {
    std::string name = path + kZefSuffix;
    {
        OptexLock guard(fileLock_);
        name_ = name;
    }
    size_ = size;
    if (file_exists(name)) {
        remove_file(name);
        remove_file(path + ".zef.cfg");
        if (file_exists(name)) return false;
    }
    auto freeBytes = FreeBytesFor(name);
    if (!freeBytes || size >= *freeBytes) return false;

    allocState_.store(kAllocPending, std::memory_order_release);
    try {
        allocThread_ = std::thread(&CKnownFile::PreAllocate, this, name, size);
    } catch (const std::system_error&) {
        allocState_.store(kAllocFailed, std::memory_order_release);
        return false;
    }
    return true;
}

void CKnownFile::PreAllocate(std::string name, uint64_t size) {
    // The downloaded file is the user's, for any program of theirs (an installer, an archiver) to
    // read; the engine's own state and logs stay private.
    int fd = platform::OpenFile(name, O_RDWR | O_CREAT | O_TRUNC, 0644);
    bool ok = fd >= 0;
    // posix_fallocate reserves the blocks, so a full disk fails here and not in the middle of
    // the download.
    if (ok && size > 0) ok = ::posix_fallocate(fd, 0, static_cast<off_t>(size)) == 0;
    if (fd >= 0 && ::close(fd) != 0) ok = false;
    allocState_.store(ok ? kAllocReady : kAllocFailed, std::memory_order_release);
}

bool CKnownFile::BuildParts(const uint8_t hash[16], uint64_t size, int32_t hashKind) {
    parts_.clear();
    std::memcpy(hash_, hash, sizeof(hash_));
    uint64_t count = PartsFor(size);
    static const uint8_t kZero[16] = {};
    for (uint64_t i = 0; i < count; ++i) {
        auto part = std::make_unique<CKnownPartFile>(hashKind);
        part->SetOwner(this);
        part->SetHash(kZero);
        part->SetOffset(i * kPartSize);
        part->SetStateNoSave(kPartEmpty);
        part->SetSize(ExpectedPartSize(size, i));
        parts_.push_back(std::move(part));
    }
    return true;
}

IniFile::KeyValues CKnownFile::SectionKeys() const {
    uint8_t sizeBytes[8];
    platform::PutLe<uint64_t>(sizeBytes, size_);
    uint8_t status = GetStatus();
    IniFile::KeyValues keys = {
        {"part", std::to_string(parts_.size())},
        {"name", GetName()},
        {"size", IniFile::StructText(sizeBytes, sizeof(sizeBytes))},
        {"hash", Section()},
        {"status", IniFile::StructText(&status, 1)},
    };
    keys.reserve(keys.size() + 4 * parts_.size());
    for (size_t i = 0; i < parts_.size(); ++i) {
        auto partKeys = parts_[i]->Keys(static_cast<int>(i));
        keys.insert(keys.end(), partKeys.begin(), partKeys.end());
    }
    return keys;
}

bool CKnownFile::Save() {
    std::string iniPath = GetIniPath();
    std::string section = Section();
    if (iniPath.empty() || !IniFile(iniPath).WriteStrings(section, SectionKeys())) {
        LogPrint("写入共享文件的块数量失败\n");
        return false;
    }
    // From now on each part writes its own state changes.
    for (size_t i = 0; i < parts_.size(); ++i) parts_[i]->Remember(section, iniPath);
    return true;
}

bool CKnownFile::Release(const std::string& iniPath, bool erase) {
    WaitAllocation();
    {
        OptexLock guard(fileLock_);
        dataFile_.Close();
        dataWritable_ = false;
    }
    bool ok;
    if (erase) {
        ok = IniFile(iniPath).DeleteSection(Section());
    } else {
        SetIniPath(iniPath);
        ok = Save();
    }
    if (ok) FreeParts();
    return ok;
}

bool CKnownFile::OpenData(bool forWriting) {
    if (dataFile_.IsOpen() && (dataWritable_ || !forWriting)) return true;
    // Mode 19: read and write, the file must exist; mode 17: read.
    dataWritable_ = forWriting;
    if (dataFile_.Open(name_, forWriting ? 19 : 17)) return true;
    dataWritable_ = false;
    return false;
}

// The file lock covers opening only: the positioned reads and writes run beside each other, and
// a close waits for those under way (the data file's own lock).
int64_t CKnownFile::ReadData(uint64_t offset, void* buffer, int64_t length) {
    if (!buffer || length < 1) return -1;
    {
        OptexLock guard(fileLock_);
        if (!OpenData(false)) return -1;
    }
    return dataFile_.ReadAt(offset, buffer, length);
}

int64_t CKnownFile::WriteData(uint64_t offset, const void* data, int64_t length) {
    if (!data || length < 1) return -1;
    {
        OptexLock guard(fileLock_);
        if (!OpenData(true)) return -1;
    }
    return dataFile_.WriteAt(offset, data, length);
}

bool CKnownFile::HasPartialName() const {
    OptexLock guard(fileLock_);
    const size_t n = std::strlen(kZefSuffix);
    return name_.size() > n && name_.compare(name_.size() - n, n, kZefSuffix) == 0;
}

bool CKnownFile::FinishName() {
    OptexLock guard(fileLock_);
    // Nothing is written any more; a reader opens the file anew under its final name.
    dataFile_.Close();
    dataWritable_ = false;
    size_t n = std::strlen(kZefSuffix);
    if (name_.size() <= n || name_.compare(name_.size() - n, n, kZefSuffix) != 0) return false;
    std::string finalName = name_.substr(0, name_.size() - n);
    if (!RenameNoReplace(name_, finalName)) return false;
    name_ = finalName;
    return true;
}

void CKnownFile::CollectParts(uint8_t state, std::vector<CKnownPartFile*>& out) const {
    if (state >= 5) return;
    for (const auto& part : parts_)
        if (part->GetState() == state) out.push_back(part.get());
}

CKnownPartFile* CKnownFile::FindPartByOffset(uint64_t offset) const {
    for (const auto& part : parts_)
        if (part->GetOffset() == offset) return part.get();
    return nullptr;
}

}  // namespace kestrel
