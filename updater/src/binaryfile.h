#pragma once
// The package file being written: a plain descriptor, opened for reading and writing, created
// when missing.

#include <cstdint>
#include <string>

namespace updater {

class BinaryFile {
public:
    BinaryFile() = default;
    ~BinaryFile();
    BinaryFile(const BinaryFile&) = delete;
    BinaryFile& operator=(const BinaryFile&) = delete;

    // Opens (CP936 path) and empties the file: every download starts it from the first byte.
    bool Open(const std::string& path);
    // Bytes written, or -1; nothing is written for a closed file or a length of 0 or less.
    int64_t Write(const char* data, int64_t length);
    // Empties the file and goes back to its start.
    bool Restart();
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace updater
