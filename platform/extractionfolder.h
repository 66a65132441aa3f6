#pragma once
// Writes archive entries into one destination folder without ever leaving it.
//
// Entry paths are relative, "/"-separated and checked before use: absolute paths and any ".."
// part are refused.  Folders on the way are walked one by one without following links, so an
// existing link inside the destination never redirects a write.  Links are created only when
// they stay inside the destination.  A file is written under a temporary name beside its final
// name and renamed into place by Commit; dropped before that, the temporary is removed, so a
// failed entry leaves no partial file and an older file of that name stays intact.
//
// Paths here are kernel (UTF-8) paths.  Failures return false or null with errno set.  An object
// is used by one thread at a time.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class ExtractionFolder {
public:
    using Parts = std::vector<std::string>;

    // Opens the folder, creating it and missing parents first (0755, as every folder made here).
    static std::unique_ptr<ExtractionFolder> Open(const std::string& path);
    ~ExtractionFolder();
    ExtractionFolder(const ExtractionFolder&) = delete;
    ExtractionFolder& operator=(const ExtractionFolder&) = delete;

    // The parts of an entry path without empty and "." parts; nullopt when the path is absolute,
    // has a ".." part or names nothing.
    static std::optional<Parts> SplitEntryPath(std::string_view path);
    // Whether a symbolic link at `link` with the text `target` resolves inside the folder: the
    // target is relative, may climb with leading ".." parts no higher than the folder, and never
    // climbs after naming a part (which could itself be a link).
    static bool LinkStaysInside(const Parts& link, std::string_view target);

    // A file being written.  Write in any order of offsets, then Commit; dropping the object
    // without a successful Commit removes what was written.
    class NewFile {
    public:
        ~NewFile();
        NewFile(const NewFile&) = delete;
        NewFile& operator=(const NewFile&) = delete;
        bool Write(const void* data, size_t size, int64_t offset);
        // Sets the modification time (seconds since the epoch) when one is given, closes the file
        // and renames it over the final name.
        bool Commit(std::optional<int64_t> modifiedTime);

    private:
        friend class ExtractionFolder;
        NewFile(int dirFd, int fd, std::string tempName, std::string finalName);
        int dirFd_;
        int fd_;
        std::string tempName_;
        std::string finalName_;
        bool committed_ = false;
    };

    // Creates folders up to and including the last part.
    bool MakeDirectory(const Parts& parts);
    // Starts a regular file: 0755 when `mode` lets anyone execute it, else 0644.
    std::unique_ptr<NewFile> CreateFile(const Parts& parts, mode_t mode);
    // A symbolic link; refused (EPERM) when it would lead outside.
    bool MakeSymlink(const Parts& parts, std::string_view target);
    // A hard link to an entry already in the folder.  A hard link to a symbolic link is one more
    // symbolic link, so it is refused (EPERM) when its text would lead outside from its own place.
    bool MakeHardlink(const Parts& parts, const Parts& target);

private:
    explicit ExtractionFolder(int fd) : fd_(fd) {}
    // Opens the folder that holds parts[count - 1] (the root for count 1), walking parts without
    // following links; missing folders are made when create is set.  -1 on failure.
    int OpenParent(const Parts& parts, size_t count, bool create) const;

    int fd_;
};

}  // namespace platform
