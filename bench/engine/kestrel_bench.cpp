// Prints the throughput of the engine's MD4 and MD5 beside libcrypto's on the same buffer, and
// the time to save and load a known file of 440 parts (about 4.3 GB) in KnownFile.ini.

#include "knownfile.h"
#include "knownfilemanager.h"
#include "md4.h"
#include "md5.h"
#include "utility.h"

#include <openssl/evp.h>
#include <openssl/md4.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace kestrel;
using Clock = std::chrono::steady_clock;

namespace {

// Times `rounds` calls after one untimed call. A megabyte here is 10^6 bytes, while the buffer is
// 64 MiB: five rounds over 67,108,864 bytes in 0.5 s give 671.1 MB/s.
template <typename F>
double MegabytesPerSecond(size_t bytes, int rounds, F&& hash) {
    hash();  // warm up
    auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) hash();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return static_cast<double>(bytes) * rounds / seconds / 1e6;
}

void DigestBench() {
    const size_t size = 64 << 20;
    std::vector<uint8_t> data(size);
    // The fixed seed gives every run the same buffer.
    std::mt19937_64 random(1);
    for (auto& b : data) b = static_cast<uint8_t>(random());
    uint8_t digest[16];
    // Each lambda folds a digest byte into this volatile, so the compiler cannot drop the hashing
    // as unused work.
    volatile uint8_t sink = 0;

    double engineMd4 = MegabytesPerSecond(size, 5, [&] {
        MD4_CONTEXT c;
        MD4Init(&c);
        MD4Update(&c, data.data(), data.size());
        MD4Final(digest, &c);
        sink = sink + digest[0];
    });
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    double cryptoMd4 = MegabytesPerSecond(size, 5, [&] {
        MD4(data.data(), data.size(), digest);
        sink = sink + digest[0];
    });
#pragma GCC diagnostic pop
    double engineMd5 = MegabytesPerSecond(size, 5, [&] {
        CMD5 md5(data.data(), data.size());
        sink = sink + md5.Digest()[0];
    });
    double cryptoMd5 = MegabytesPerSecond(size, 5, [&] {
        unsigned int n = 0;
        EVP_Digest(data.data(), data.size(), digest, &n, EVP_md5(), nullptr);
        sink = sink + digest[0];
    });
    std::printf("digest over a %zu MiB buffer (MB/s):\n", size >> 20);
    std::printf("  MD4  engine %8.1f   libcrypto %8.1f\n", engineMd4, cryptoMd4);
    std::printf("  MD5  engine %8.1f   libcrypto %8.1f\n", engineMd5, cryptoMd5);
}

double Milliseconds(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Writes a minimal section by hand, loads it through the manager, then times three kinds of update
// and a fresh load from the same ini file. The order matters: the first save has to come before
// the status save, or the latter would also pay for writing the part keys.
void KnownFileBench() {
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/kestrel-bench-XXXXXX";
    if (!::mkdtemp(pattern)) return;
    const std::string folder = pattern;
    const uint64_t size = 440 * kPartSize;
    // A sparse data file of the full size stands in for a pre-allocated one.
    const std::string data = folder + "/game.bin.zef";
    int fd = ::open(data.c_str(), O_CREAT | O_WRONLY, 0644);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) return;
    ::close(fd);

    // A section without part keys: loading lays the 440 parts out, the first save writes them.
    const std::string ini = folder + "/KnownFile.ini";
    uint8_t hash[16];
    // Sixteen distinct bytes: 3, 20, 37 and so on up to 241, then 258, which the cast wraps to 2.
    for (int i = 0; i < 16; ++i) hash[i] = static_cast<uint8_t>(i * 17 + 3);
    uint8_t sizeBytes[8];
    // Stores the size lowest byte first whatever the host's byte order: byte i takes bits 8i to 8i
    // + 7.
    for (int i = 0; i < 8; ++i) sizeBytes[i] = static_cast<uint8_t>(size >> (8 * i));
    uint8_t status = kStatusPaused;
    // The hex form serves as both the section name and the "hash" value; the raw bytes are the key
    // for Find below.
    const std::string section = bytes_to_hex(hash, 16);
    IniFile(ini).WriteStrings(section, {{"name", data},
                                        {"size", IniFile::StructText(sizeBytes, 8)},
                                        {"hash", section},
                                        {"status", IniFile::StructText(&status, 1)}});

    CKnownFileManager* manager = CKnownFileManager::Instance();
    manager->Load(ini, kHashMd5);
    CKnownFile* file = manager->Find(hash);
    if (!file) {
        std::printf("known file: the section did not load\n");
        return;
    }
    file->SetIniPath(ini);
    auto start = Clock::now();
    file->Save();
    double first = Milliseconds(start);
    // Changes the status alone, so that the next save is timed with the part keys already written.
    file->SetStatus(kStatusRunning);
    start = Clock::now();
    file->Save();
    double statusSave = Milliseconds(start);
    start = Clock::now();
    // No Save follows, so this time covers just what looking up the part and SetState do
    // themselves.
    file->Part(200)->SetState(kPartComplete);
    double partState = Milliseconds(start);
    // Drops the files and the manager so that the timed load below starts from a new instance. The
    // `file` pointer must not be used again until Find sets it anew.
    manager->ReleaseAll();
    CKnownFileManager::ReleaseInstance();

    start = Clock::now();
    manager = CKnownFileManager::Instance();
    manager->Load(ini, kHashMd5);
    double load = Milliseconds(start);
    file = manager->Find(hash);
    // PartCount comes from the reloaded file and is 0 if Find returned null. The key count is
    // computed, not read back: 5 + 4 * 440 = 1765.
    std::printf("known file of %zu parts (%zu keys):\n", file ? file->PartCount() : size_t{0},
                size_t{5 + 4 * 440});
    std::printf("  first save          %8.2f ms\n", first);
    std::printf("  save after a status %8.2f ms\n", statusSave);
    std::printf("  one part state      %8.2f ms\n", partState);
    std::printf("  load                %8.2f ms\n", load);
    manager->ReleaseAll();
    CKnownFileManager::ReleaseInstance();
    std::filesystem::remove_all(folder);
}

}  // namespace

int main() {
    DigestBench();
    KnownFileBench();
    return 0;
}
