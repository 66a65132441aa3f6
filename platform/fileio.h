#pragma once
// File functions over narrow paths in the system code page (CP936).  Each converts the path to
// UTF-8 at the system call; a path that cannot be converted exactly fails (errno EILSEQ) rather
// than touching a file with a guessed name.

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The UTF-8 form of a CP936 path, or nullopt when it cannot be converted.
std::optional<std::string> KernelPath(const std::string& path);

// open(2) with the given flags; -1 on failure.  A file that this call creates gets exactly `mode`,
// whatever the umask; an existing file keeps its own.  Private (0600) unless another program must
// read the file.
int OpenFile(const std::string& path, int flags, mode_t mode = 0600);
// fopen(3) with its mode letters ("r", "w", "a", "+", "x", "b", "e"); null on failure.  A file
// that this call creates gets exactly `createMode`, as with OpenFile.
std::FILE* OpenStdFile(const std::string& path, const char* mode, mode_t createMode = 0600);

// Closes a stdio file when its owner goes.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using StdFilePtr = std::unique_ptr<std::FILE, FileCloser>;
// Whether an open descriptor is a regular file owned by this user, as a private file of ours
// must be; its size goes to *size when given.  errno is EACCES when it is not.
bool IsOwnRegularFile(int fd, uint64_t* size = nullptr);

struct FileInfo {
    bool isDirectory = false;
    bool isSymlink = false;
    uint64_t size = 0;
    int64_t modifiedTime = 0;  // seconds since the epoch
};
// stat(2) (lstat(2) when followLinks is false).
std::optional<FileInfo> StatPath(const std::string& path, bool followLinks = true);
bool PathExists(const std::string& path);
bool IsDirectory(const std::string& path);

// A folder that these calls create gets exactly `mode`, whatever the umask; an existing folder
// counts as made and keeps its own.  Private (0700) unless another program must enter it.
bool MakeDir(const std::string& path, mode_t mode = 0700);
bool MakeDirs(const std::string& path, mode_t mode = 0700);  // with all missing parents
bool RenamePath(const std::string& from, const std::string& to);
bool RemoveFile(const std::string& path);
bool RemoveDir(const std::string& path);  // empty folders only

// Names in a folder (CP936, without "." and ".."), unsorted; nullopt when it cannot be read.
// A name that cannot be represented in CP936 is skipped.
std::optional<std::vector<std::string>> ListFolder(const std::string& path);

// Whole-file helpers.
std::optional<std::string> ReadWholeFile(const std::string& path);

}  // namespace platform
