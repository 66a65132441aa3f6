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

// open(2) with the given flags and mode; -1 on failure.
int OpenFile(const std::string& path, int flags, mode_t mode = 0644);
// fopen(3); null on failure.
std::FILE* OpenStdFile(const std::string& path, const char* mode);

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

bool MakeDir(const std::string& path, mode_t mode = 0755);  // an existing folder counts as made
bool MakeDirs(const std::string& path, mode_t mode = 0755); // with all missing parents
bool RenamePath(const std::string& from, const std::string& to);
bool RemoveFile(const std::string& path);
bool RemoveDir(const std::string& path);  // empty folders only

// Names in a folder (CP936, without "." and ".."), unsorted; nullopt when it cannot be read.
// A name that cannot be represented in CP936 is skipped.
std::optional<std::vector<std::string>> ListFolder(const std::string& path);

// Whole-file helpers.
std::optional<std::string> ReadWholeFile(const std::string& path);

}  // namespace platform
