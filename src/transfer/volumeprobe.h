#pragma once
// What the new-download dialogs ask about the file system that holds a folder: the free space,
// the kind of file system (whether it takes files of 4 GiB) and where it is mounted (the "drive"
// the dialogs name).  Folders are narrow paths in the system code page; a folder that does not
// exist yet is answered for its nearest existing parent.  Tests put their own answers in place.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// Whether a folder can take a download or an installation.
enum class FolderUse {
    kUsable,        // a folder that is, or can be made, and takes new entries
    kIsFile,        // the path names something that is not a folder
    kCannotBeMade,  // missing, and it cannot be made (a part of it is a file, or no rights)
    kNotWritable,   // a folder in which nothing can be made
    kNameTooLong,   // a level longer than a file name may be, or the whole longer than a path
};

struct VolumeProbe {
    std::function<int64_t(const std::string& folder)> freeSpace;  // bytes; -1 when unknown
    // 1 a FAT file system (no file of 4 GiB), 2 one without that limit, 0 unknown.
    std::function<int(const std::string& folder)> fileSystem;
    std::function<std::string(const std::string& folder)> mountPoint;  // empty when unknown
    std::function<FolderUse(const std::string& folder)> folderUse;
};

// The probe in use: the real file systems unless a test set another.
const VolumeProbe& CurrentVolumeProbe();
// nullopt puts the real probe back.
void SetVolumeProbe(std::optional<VolumeProbe> probe);

// The folder where the file system holding `folder` (or its nearest existing parent) is mounted.
std::string MountPointOf(const std::string& folder);

// What the name alone tells, at once and without making anything: kNameTooLong for a level of
// more than NAME_MAX bytes or a path of PATH_MAX bytes or more (as the kernel counts them, in
// UTF-8), kIsFile when it names something that is not a folder, kCannotBeMade when it is not an
// absolute path or a level above it is a file; else kUsable (whether it can be made is then
// known only by trying).
FolderUse FolderNameUse(const std::string& folder);

// FolderNameUse first, then tried for real, so it holds for a read-only file system and for the
// super-user alike: a scratch folder is made in the folder (or in its nearest existing parent) and
// removed at once. Nothing else is made.
FolderUse FolderUseOf(const std::string& folder);
