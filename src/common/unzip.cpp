#include "common/unzip.h"

#include "platform/codepage.h"
#include "platform/fileio.h"

#include <unistd.h>
#include <unzip.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <memory>
#include <optional>
#include <type_traits>

namespace {

constexpr size_t kBlockSize = 4096;
constexpr size_t kNameBufferSize = 260;  // longer entry names are refused
constexpr unsigned long kUtf8NameFlag = 1u << 11;

using FilePtr = platform::StdFilePtr;

struct ArchiveCloser {
    void operator()(unzFile f) const { unzClose(f); }
};
using ArchivePtr = std::unique_ptr<std::remove_pointer_t<unzFile>, ArchiveCloser>;

// The folder of the running executable, in the system code page, without a trailing "/".
std::optional<std::string> ProgramFolder() {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return std::nullopt;
    std::string exe(buffer, static_cast<size_t>(n));
    auto narrow = platform::StrictCp936FromUtf8(exe.substr(0, exe.find_last_of('/')));
    return narrow;
}

std::optional<std::string> Resolve(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    auto folder = ProgramFolder();
    if (!folder) return std::nullopt;
    return *folder + "/" + path;
}

// minizip opens the archive through the platform layer, so that the system-code-page path is
// converted like every other and the descriptor is not inherited by started programs.
voidpf OpenArchiveFile(voidpf /*opaque*/, const void* name, int /*mode*/) {
    return platform::OpenStdFile(static_cast<const char*>(name), "rbe");
}

ArchivePtr OpenArchive(const std::string& zipPath) {
    auto path = Resolve(zipPath);
    if (!path) return nullptr;
    zlib_filefunc64_def functions;
    fill_fopen64_filefunc(&functions);
    functions.zopen64_file = OpenArchiveFile;
    return ArchivePtr(unzOpen2_64(path->c_str(), &functions));
}

struct EntryInfo {
    unz_file_info64 info{};
    std::string name;  // system code page, as the callbacks and paths use it
    bool nameUsable = false;
};

// Reads the current entry's information; false when it cannot be read at all.  A name that is
// too long, holds a NUL or cannot be converted is marked unusable.
bool ReadEntry(unzFile archive, EntryInfo& entry) {
    char buffer[kNameBufferSize];
    if (unzGetCurrentFileInfo64(archive, &entry.info, buffer, sizeof buffer, nullptr, 0, nullptr,
                                0) != UNZ_OK)
        return false;
    entry.nameUsable = false;
    entry.name.clear();
    if (entry.info.size_filename >= sizeof buffer) return true;
    std::string name(buffer, entry.info.size_filename);
    if (name.find('\0') != std::string::npos) return true;
    if (entry.info.flag & kUtf8NameFlag) {
        auto narrow = platform::StrictCp936FromUtf8(name);
        if (!narrow) return true;
        name = std::move(*narrow);
    }
    entry.name = std::move(name);
    entry.nameUsable = true;
    return true;
}

// The entry name as a relative path with "/" separators, or nullopt when it would leave the
// target folder: an absolute name, a drive name ("C:..."), or a ".." part.  Archives made on
// Windows may separate with "\".
std::optional<std::string> SafeRelativePath(const std::string& name) {
    std::string path = name;
    for (char& c : path)
        if (c == '\\') c = '/';
    if (path.empty() || path[0] == '/') return std::nullopt;
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
        return std::nullopt;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0) return std::nullopt;
        start = end + 1;
    }
    return path;
}

std::string ParentOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

enum class CopyResult { kDone, kStopped, kFailed };

// Copies the open entry's data into `out`.  With stopOnRefusal a refused block ends the copy;
// otherwise the block is dropped and reading goes on.
CopyResult CopyEntryData(unzFile archive, std::FILE* out, void* user, UnzipDataCallback callback,
                         bool stopOnRefusal) {
    char block[kBlockSize];
    for (;;) {
        int n = unzReadCurrentFile(archive, block, sizeof block);
        if (n < 0) return CopyResult::kFailed;
        if (n == 0) return CopyResult::kDone;
        auto length = static_cast<uint32_t>(n);
        if (callback && callback(user, block, length) != 0) {
            if (stopOnRefusal) return CopyResult::kStopped;
            continue;
        }
        if (std::fwrite(block, 1, length, out) != length) return CopyResult::kFailed;
    }
}

// Closes the output file and the entry; a failed flush or a CRC mismatch of a fully read entry
// turns the result into a failure.
bool FinishEntry(unzFile archive, FilePtr& out, bool ok) {
    if (out && std::fclose(out.release()) != 0) ok = false;
    if (unzCloseCurrentFile(archive) != UNZ_OK) ok = false;
    return ok;
}

enum class ExtractResult { kDone, kNotCreated, kFailed };

// Extracts one file entry (its data already open) to `target`, creating missing parent folders.
ExtractResult ExtractFile(unzFile archive, const std::string& target, void* user,
                          UnzipDataCallback dataCallback, const UnzipModes& modes) {
    FilePtr out;
    std::string parent = ParentOf(target);
    if (parent.empty() || platform::MakeDirs(parent, modes.folder))
        out.reset(platform::OpenStdFile(target, "wbe", modes.file));
    if (!out) {
        unzCloseCurrentFile(archive);
        return ExtractResult::kNotCreated;
    }
    bool ok = CopyEntryData(archive, out.get(), user, dataCallback, false) == CopyResult::kDone;
    return FinishEntry(archive, out, ok) ? ExtractResult::kDone : ExtractResult::kFailed;
}

}  // namespace

bool MakeDirs(const std::string& path) {
    return platform::MakeDirs(path);
}

bool UnzipOneFile(const std::string& zipPath, const std::string& entryName,
                  const std::string& outputPath, void* user, UnzipEntryCallback entryCallback,
                  UnzipDataCallback dataCallback, UnzipModes modes) {
    ArchivePtr archive = OpenArchive(zipPath);
    if (!archive || unzGoToFirstFile(archive.get()) != UNZ_OK) return false;
    EntryInfo entry;
    for (;;) {
        if (!ReadEntry(archive.get(), entry)) return false;
        if (entry.nameUsable && entry.name == entryName) break;
        if (unzGoToNextFile(archive.get()) != UNZ_OK) return false;
    }
    if (unzOpenCurrentFile(archive.get()) != UNZ_OK) return false;
    FilePtr out;
    bool ok = !entryCallback || entryCallback(user, entry.name.c_str(), entry.info.compressed_size,
                                              entry.info.uncompressed_size) == 0;
    if (ok) out.reset(platform::OpenStdFile(outputPath, "wbe", modes.file));
    ok = out &&
         CopyEntryData(archive.get(), out.get(), user, dataCallback, true) != CopyResult::kFailed;
    return FinishEntry(archive.get(), out, ok);
}

bool UnzipToFolder(const std::string& zipPath, const std::string& folder, void* user,
                   UnzipEntryCallback entryCallback, UnzipDataCallback dataCallback,
                   UnzipModes modes) {
    ArchivePtr archive = OpenArchive(zipPath);
    if (!archive) return false;
    auto root = Resolve(folder);
    if (!root || !platform::MakeDirs(*root, modes.folder)) return false;
    if (root->back() != '/') *root += '/';
    if (unzGoToFirstFile(archive.get()) != UNZ_OK) return false;

    bool ok = true;
    EntryInfo entry;
    int step = UNZ_OK;
    for (; step == UNZ_OK; step = unzGoToNextFile(archive.get())) {
        if (!ReadEntry(archive.get(), entry)) return false;
        auto relative = entry.nameUsable ? SafeRelativePath(entry.name) : std::nullopt;
        if (!relative) {
            ok = false;  // refused: it would land outside the folder or has no usable name
            continue;
        }
        if (relative->back() == '/') {
            if (entryCallback && entryCallback(user, entry.name.c_str(), 0, 0) != 0) continue;
            if (!platform::MakeDirs(*root + *relative, modes.folder)) ok = false;
            continue;
        }
        if (unzOpenCurrentFile(archive.get()) != UNZ_OK) continue;
        if (entryCallback && entryCallback(user, entry.name.c_str(), entry.info.compressed_size,
                                           entry.info.uncompressed_size) != 0) {
            unzCloseCurrentFile(archive.get());
            continue;
        }
        // A file that cannot be created is a failure, but the other entries are still tried;
        // a read, write or CRC error ends the run, as the archive or the disk is in trouble.
        switch (ExtractFile(archive.get(), *root + *relative, user, dataCallback, modes)) {
            case ExtractResult::kDone:
                break;
            case ExtractResult::kNotCreated:
                ok = false;
                break;
            case ExtractResult::kFailed:
                return false;
        }
    }
    return ok && step == UNZ_END_OF_LIST_OF_FILE;
}
