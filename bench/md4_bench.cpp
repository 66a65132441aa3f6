// Throughput of the file hash on a 1 GiB file: the chunked file hash (HashFile), plain MD4 of the
// same file through CMD4, and `openssl dgst -md4` on the same file for comparison.  The file is
// written to /tmp first (so every run reads it from the page cache) and removed at the end.
// Prints MB/s (10^6 bytes per second), best of three runs each.

#include "common/filehash.h"
#include "common/md4.h"
#include "platform/process.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint64_t kFileSize = uint64_t(1) << 30;
constexpr int kRuns = 3;

bool WriteTestFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::vector<unsigned char> chunk(8 << 20);
    uint32_t seed = 1;
    bool ok = true;
    for (uint64_t written = 0; ok && written < kFileSize; written += chunk.size()) {
        for (auto& byte : chunk) {
            seed = seed * 1664525u + 1013904223u;
            byte = static_cast<unsigned char>(seed >> 24);
        }
        ok = std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size();
    }
    return std::fclose(f) == 0 && ok;
}

// Best MB/s of kRuns runs of `run`, which returns false on failure.
double BestMegabytesPerSecond(const std::function<bool()>& run) {
    double best = 0;
    for (int i = 0; i < kRuns; ++i) {
        auto start = Clock::now();
        if (!run()) return -1;
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        best = std::max(best, static_cast<double>(kFileSize) / 1e6 / seconds);
    }
    return best;
}

bool PlainMd4(const std::string& path, std::string& hex) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    CMD4 md4;
    std::vector<unsigned char> block(8192);
    size_t n;
    while ((n = std::fread(block.data(), 1, block.size(), f)) > 0) md4.Update(block.data(), n);
    std::fclose(f);
    md4.Final();
    char text[32];
    HashToHex(md4.GetDigest(), text);
    hex.assign(text, sizeof text);
    return true;
}

}  // namespace

int main() {
    const std::string path = "/tmp/tovi-md4-bench-" + std::to_string(::getpid()) + ".bin";
    if (!WriteTestFile(path)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        ::unlink(path.c_str());
        return 1;
    }

    uint8_t hash[kHashSize];
    double fileHash =
        BestMegabytesPerSecond([&] { return HashFile(path, hash, nullptr, nullptr); });
    std::string plainHex;
    double plain = BestMegabytesPerSecond([&] { return PlainMd4(path, plainHex); });
    // OpenSSL 3 keeps MD4 in its legacy provider.  Its output line shows the same plain MD4.
    std::printf("openssl prints:\n");
    std::fflush(stdout);
    int runs = 0;
    double openssl = BestMegabytesPerSecond([&] {
        int status = -1;
        bool started = platform::RunProgramArgv(
            {"openssl", "dgst", "-provider", "legacy", "-provider", "default", "-md4", path}, "",
            true, &status);
        ++runs;
        return started && status == 0;
    });
    ::unlink(path.c_str());

    char hex[32];
    HashToHex(hash, hex);
    std::printf("\n1 GiB file, best of %d runs (page cache warm)\n", kRuns);
    std::printf("  HashFile (chunked MD4 file hash)  %8.1f MB/s  %.32s\n", fileHash, hex);
    std::printf("  CMD4 over the whole file          %8.1f MB/s  %s\n", plain, plainHex.c_str());
    if (openssl > 0)
        std::printf("  openssl dgst -md4                 %8.1f MB/s\n", openssl);
    else
        std::printf("  openssl dgst -md4                 unavailable (failed after %d runs)\n",
                    runs);
    return fileHash > 0 && plain > 0 ? 0 : 1;
}
