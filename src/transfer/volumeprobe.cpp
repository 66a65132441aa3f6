/*
 * Answers where a folder is mounted and whether it can take new files, and bundles these answers
 * with free space and file system type in one replaceable probe. CurrentVolumeProbe hands out the
 * real functions or those set by SetVolumeProbe. The path checks convert the folder to the
 * kernel's form first, then use stat, climbing towards the root where levels are missing.
 */
#include "transfer/volumeprobe.h"

#include "common/textutil.h"
#include "platform/codepage.h"
#include "platform/fileio.h"
#include "services/apphelpers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <filesystem>

namespace {

VolumeProbe RealProbe() {
    return {GetDiskFreeSpace64, GetVolumeFileSystem, MountPointOf, FolderUseOf};
}

// Whether a new entry can be made in the folder: made and removed.
bool TakesNewEntries(const std::filesystem::path& folder) {
    // mkdtemp replaces the six X in place, so it needs a writable string, which then holds the
    // name to remove.
    std::string scratch = (folder / ".tovi-XXXXXX").string();
    if (::mkdtemp(scratch.data()) == nullptr) return false;
    ::rmdir(scratch.c_str());
    return true;
}

std::optional<VolumeProbe>& TestProbe() {
    static std::optional<VolumeProbe> probe;
    return probe;
}

}  // namespace

// With a replacement set, the reference points into it, so it must not be kept across a call of
// SetVolumeProbe.
const VolumeProbe& CurrentVolumeProbe() {
    static const VolumeProbe real = RealProbe();
    return TestProbe() ? *TestProbe() : real;
}

void SetVolumeProbe(std::optional<VolumeProbe> probe) {
    TestProbe() = std::move(probe);
}

std::string MountPointOf(const std::string& folder) {
    std::optional<std::string> kernel = platform::KernelPath(folder);
    if (!kernel || kernel->empty() || kernel->front() != '/') return {};
    std::filesystem::path path = std::filesystem::path(*kernel).lexically_normal();
    struct stat info {};
    while (::stat(path.c_str(), &info) != 0) {
        if (path == path.root_path()) return {};
        path = path.parent_path();
    }
    const dev_t device = info.st_dev;
    // Climbs while the parent is on the same device. For /mnt/usb/a with a file system mounted on
    // /mnt/usb, it steps to /mnt/usb, finds another device at /mnt and stops.
    while (path != path.root_path()) {
        struct stat parent {};
        if (::stat(path.parent_path().c_str(), &parent) != 0 || parent.st_dev != device) break;
        path = path.parent_path();
    }
    return platform::Cp936FromUtf8(path.string());
}

FolderUse FolderNameUse(const std::string& folder) {
    const std::optional<std::string> kernel = platform::KernelPath(folder);
    if (!kernel || kernel->empty() || kernel->front() != '/') return FolderUse::kCannotBeMade;
    // Lengths are tested before stat, whose ENAMETOOLONG would otherwise end as kUsable in the
    // last line.
    if (kernel->size() >= PATH_MAX) return FolderUse::kNameTooLong;  // PATH_MAX counts the NUL
    size_t start = 0;
    while (start < kernel->size()) {
        size_t end = kernel->find('/', start);
        if (end == std::string::npos) end = kernel->size();
        // Doubled slashes give pieces of length 0, which pass.
        if (end - start > NAME_MAX) return FolderUse::kNameTooLong;
        start = end + 1;
    }
    struct stat info {};
    if (::stat(kernel->c_str(), &info) == 0)
        return S_ISDIR(info.st_mode) ? FolderUse::kUsable : FolderUse::kIsFile;
    return errno == ENOTDIR ? FolderUse::kCannotBeMade : FolderUse::kUsable;
}

FolderUse FolderUseOf(const std::string& folder) {
    const FolderUse named = FolderNameUse(folder);
    if (named != FolderUse::kUsable) return named;
    std::optional<std::string> kernel = platform::KernelPath(folder);
    // The conversion needs no second check: FolderNameUse has already turned away a path without
    // one.
    std::filesystem::path path = std::filesystem::path(*kernel).lexically_normal();
    // "/a/b/" has an empty last part; dropping it makes the first step up reach /a, not /a/b
    // again.
    if (!path.has_filename() && path != path.root_path()) path = path.parent_path();
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) return FolderUse::kIsFile;
        return TakesNewEntries(path) ? FolderUse::kUsable : FolderUse::kNotWritable;
    }
    // Missing: whatever exists of it must be a folder that takes the first missing level.
    while (errno == ENOENT || errno == ENOTDIR) {
        // The loop tests errno from the latest stat, so no other call may come between. With only
        // /data present, /data/new/sub climbs to /data and tries the scratch folder there.
        if (path == path.root_path()) return FolderUse::kCannotBeMade;
        path = path.parent_path();
        if (::stat(path.c_str(), &info) == 0) {
            return S_ISDIR(info.st_mode) && TakesNewEntries(path) ? FolderUse::kUsable
                                                                  : FolderUse::kCannotBeMade;
        }
    }
    return FolderUse::kCannotBeMade;
}
