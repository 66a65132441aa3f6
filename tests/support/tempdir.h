#pragma once
// A temporary folder for one test, removed with everything in it when the object goes.

#include <cstddef>
#include <cstdint>
#include <string>

namespace testsupport {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Writes or reads a whole file (plain UTF-8 paths) for test set-up and checks.
void WriteFile(const std::string& path, const std::string& data);
std::string ReadFile(const std::string& path);

// n bytes of reproducible noise for file contents: the same seed gives the same bytes.
std::string Pattern(size_t n, uint32_t seed);

}  // namespace testsupport
