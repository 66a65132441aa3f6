// Throughput of the chunked MD4 file hash (HashFile) on a 1 GiB file beside `openssl md4` on the
// same file, in paired rounds (see pairedrounds.h).  The file lives in a scratch folder and is
// read from the page cache: one untimed pass of each side warms it first.  Before timing, plain
// MD4 of the file through CMD4 must equal what openssl prints.
// Usage: md4_bench [rounds, at least 5; default 7]

#include "bench/pairedrounds.h"
#include "common/filehash.h"
#include "common/md4.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kFileSize = uint64_t(1) << 30;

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

// Plain MD4 of the whole file in lower-case hex, as openssl prints it.
std::string PlainMd4Hex(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "";
    CMD4 md4;
    std::vector<unsigned char> block(1 << 20);
    size_t n;
    while ((n = std::fread(block.data(), 1, block.size(), f)) > 0) md4.Update(block.data(), n);
    std::fclose(f);
    md4.Final();
    char text[33] = {};
    HashToHex(md4.GetDigest(), text);
    std::string hex(text, 32);
    for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return hex;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = bench::RoundsFromArgs(argc, argv, 1, 7);
    bench::ScratchFolder scratch("tovi-md4-bench");
    const std::string path = scratch.File("data.bin");
    const std::string opensslOut = scratch.File("openssl.txt");
    if (!WriteTestFile(path)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }

    // OpenSSL 3 keeps MD4 in its legacy provider.
    const std::vector<std::string> openssl = {"openssl",   "md4",     "-provider", "legacy",
                                              "-provider", "default", path};
    if (!bench::RunQuietly(openssl, opensslOut)) {
        std::fprintf(stderr, "openssl md4 does not run here\n");
        return 1;
    }
    const std::string expected = PlainMd4Hex(path);
    if (expected.empty() || ReadAll(opensslOut).find(expected) == std::string::npos) {
        std::fprintf(stderr, "MD4 %s differs from openssl's: %s", expected.c_str(),
                     ReadAll(opensslOut).c_str());
        return 1;
    }

    uint8_t hash[kHashSize];
    auto ours = [&] { return HashFile(path, hash, nullptr, nullptr); };
    auto anchor = [&] { return bench::RunQuietly(openssl); };
    bench::PairedRounds warm, timed;
    if (!bench::RunPaired(1, ours, anchor, {}, warm) ||
        !bench::RunPaired(rounds, ours, anchor, {}, timed)) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }
    char hex[33] = {};
    HashToHex(hash, hex);
    std::printf("1 GiB file from the page cache; chunked file hash %s\n", hex);
    bench::PrintPaired("HashFile (chunked MD4)", "openssl md4", static_cast<double>(kFileSize),
                       timed);
    return 0;
}
