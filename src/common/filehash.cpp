#include "common/filehash.h"

#include "common/md4.h"
#include "platform/fileio.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// Large reads keep the system calls few: with 8 KiB reads they cost a fifth of the hash's time.
constexpr size_t kReadBlock = 1 << 20;
const char kHexDigits[] = "0123456789ABCDEF";

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

int HashFileRange(std::FILE* file, uint32_t n, uint8_t* hashOut, HashCallback callback,
                  void* user) {
    CMD4 md4;
    // Small ranges (the scanner hashes many small files) get a buffer of their own size.
    const size_t blockSize = std::min<size_t>(kReadBlock, std::max<uint32_t>(n, 64));
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[blockSize]);
    if (!block) return kHashReadError;
    uint8_t* buffer = block.get();
    uint32_t remaining = n;
    // Whole 64-byte blocks first, then the tail in one read, so that every read but the last is a
    // multiple of the MD4 block size.
    while (remaining > 0) {
        size_t want =
            remaining >= 64 ? std::min<size_t>(remaining / 64 * 64, blockSize) : remaining;
        if (std::fread(buffer, 1, want, file) != want) return kHashReadError;
        md4.Update(buffer, want);
        remaining -= static_cast<uint32_t>(want);
    }
    uint8_t hash[kHashSize];
    md4.Final();
    md4.CopyDigest(hash);
    if (hashOut) CopyHash(hashOut, hash);
    return callback ? callback(buffer, n, hash, user) : 0;
}

int HashBuffer(const void* data, uint32_t n, uint8_t* hashOut, HashCallback callback, void* user) {
    CMD4 md4;
    md4.Update(data, n);
    md4.Final();
    uint8_t hash[kHashSize];
    md4.CopyDigest(hash);
    if (hashOut) CopyHash(hashOut, hash);
    return callback ? callback(static_cast<const uint8_t*>(data), n, hash, user) : 0;
}

bool HashFile(const std::string& path, uint8_t* hashOut, HashCallback callback, void* user) {
    platform::StdFilePtr file(platform::OpenStdFile(path, "rbe"));
    if (!file) return false;
    struct stat st {};
    if (::fstat(::fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const uint64_t size = static_cast<uint64_t>(st.st_size);

    // An empty file is one empty part.
    const uint64_t parts = size == 0 ? 1 : (size + kHashPartSize - 1) / kHashPartSize;
    std::vector<platform::PartMd4> partHashes(parts);
    for (uint64_t i = 0; i < parts; ++i) {
        const auto length =
            static_cast<uint32_t>(std::min<uint64_t>(size - i * kHashPartSize, kHashPartSize));
        if (HashFileRange(file.get(), length, partHashes[i].data(), callback, user) != 0)
            return false;
    }
    uint8_t hash[kHashSize];
    platform::CombinePartHashes(partHashes, hash);
    // The combination of several parts is reported as one more step, over the parts' hashes.
    if (parts > 1 && callback &&
        callback(partHashes.front().data(), static_cast<uint32_t>(parts * kHashSize), hash,
                 user) != 0)
        return false;
    if (hashOut) CopyHash(hashOut, hash);
    return true;
}

void HashToHex(const uint8_t* hash, char* textOut) {
    for (size_t i = 0; i < kHashSize; ++i) {
        textOut[2 * i] = kHexDigits[hash[i] >> 4];
        textOut[2 * i + 1] = kHexDigits[hash[i] & 0x0F];
    }
}

void Md4DigestToHexW(const uint8_t* hash, char16_t* textOut) {
    char narrow[2 * kHashSize];
    HashToHex(hash, narrow);
    for (size_t i = 0; i < sizeof narrow; ++i) textOut[i] = static_cast<char16_t>(narrow[i]);
    textOut[sizeof narrow] = u'\0';
}

bool HexToHash(std::string_view text, uint8_t* hashOut) {
    if (text.size() != 2 * kHashSize) return false;
    uint8_t hash[kHashSize];
    for (size_t i = 0; i < kHashSize; ++i) {
        int high = HexValue(text[2 * i]);
        int low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        hash[i] = static_cast<uint8_t>(high << 4 | low);
    }
    if (hashOut) CopyHash(hashOut, hash);
    return true;
}

int CompareHash(const uint8_t* a, const uint8_t* b) {
    return std::memcmp(a, b, kHashSize) == 0 ? 0 : 1;
}

void CopyHash(uint8_t* target, const uint8_t* source) {
    std::memcpy(target, source, kHashSize);
}
