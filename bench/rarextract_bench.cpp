// Extraction speed of a large stored RAR archive (formats 4 and 5), through the four RAR calls,
// beside bsdtar on the same archive.  Prints MB/s (10^6 bytes of unpacked data per second), the
// best of three runs each.  Usage: rarextract_bench [total MiB, default 256]

#include "platform/process.h"
#include "platform/unrar.h"
#include "tests/standin/rarwriter.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Unpacked size of each entry, 32 MiB. It is a multiple of 8, so Filler's whole-word loop leaves
// no zero tail.
constexpr size_t kEntrySize = 32u << 20;

// Incompressible filler, so that no file system shortcut flatters either side.
std::string Filler(size_t size, uint64_t seed) {
    std::string s(size, '\0');
    // The + 1 matters for entry 0, whose seed is 0: x starts at 1, whereas from 0 the shifts and
    // xors below would yield nothing but zeros.
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (size_t i = 0; i + 8 <= size; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(&s[i], &x, 8);
    }
    return s;
}

void WriteArchive(const std::string& path, int format, size_t entries) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << (format == 4 ? rartest::Rar4Begin() : rartest::Rar5Begin());
    for (size_t i = 0; i < entries; ++i) {
        // The index seeds the filler, so entries differ from each other. Each is built and written
        // in turn, which keeps only about one entry's data in memory rather than the whole
        // archive.
        rartest::Entry e{"game/data" + std::to_string(i) + ".pak", Filler(kEntrySize, i)};
        out << (format == 4 ? rartest::Rar4Entry(e) : rartest::Rar5Entry(e));
    }
    out << (format == 4 ? rartest::Rar4End() : rartest::Rar5End());
}

bool ExtractWithRarCalls(const std::string& archive, const std::string& dest) {
    platform::RarOpenArchiveData data{};
    data.archiveName = archive.c_str();
    data.openMode = platform::kRarOpenExtract;
    platform::RarHandle h = platform::RAROpenArchiveEx(&data);
    if (!h) return false;
    platform::RarHeaderData header;
    bool ok = true;
    int r;
    while ((r = platform::RARReadHeader(h, &header)) == platform::kRarSuccess) {
        ok = ok && platform::RARProcessFile(h, platform::kRarExtract, dest.c_str(), nullptr) ==
                       platform::kRarSuccess;
    }
    platform::RARCloseArchive(h);
    // The loop stops on any code but success, so a header that cannot be read ends it just as the
    // end of the archive does. Only the latter counts, and only if no entry failed.
    return ok && r == platform::kRarEndArchive;
}

bool ExtractWithBsdtar(const std::string& archive, const std::string& dest) {
    // bsdtar's -C needs an existing folder, and Measure has just removed it. Creating it falls
    // within the timed span.
    fs::create_directories(dest);
    int status = -1;
    return platform::RunProgramArgv({"bsdtar", "-xf", archive, "-C", dest}, "", true, &status) &&
           status == 0;
}

// Best of three runs, in MB/s; negative when a run failed.
double Measure(const std::function<bool(const std::string&)>& extract, const std::string& root,
               double megabytes) {
    double best = 0;
    for (int run = 0; run < 3; ++run) {
        const std::string dest = root + "/out";
        // Cleared before the clock starts, so a run neither overwrites old output nor pays for
        // deleting it. This also removes what a failed earlier measurement left behind.
        fs::remove_all(dest);
        auto start = Clock::now();
        if (!extract(dest)) return -1;
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        best = std::max(best, megabytes / seconds);
    }
    fs::remove_all(root + "/out");
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
    // Rounds down to whole entries, with at least one: 256 gives 8 entries, 100 gives 3 (96 MiB),
    // and 10 or a non-number gives 1. The speeds use this rounded size, 268.4 MB for the default.
    size_t entries = std::max<size_t>(1, (mib << 20) / kEntrySize);
    double megabytes = static_cast<double>(entries * kEntrySize) / 1e6;

    std::string root = (fs::temp_directory_path() / "tovi-rarbench-XXXXXX").string();
    if (!::mkdtemp(root.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    int failures = 0;
    for (int format : {4, 5}) {
        const std::string archive = root + "/stored" + std::to_string(format) + ".rar";
        WriteArchive(archive, format, entries);
        double ours = Measure([&](const std::string& d) { return ExtractWithRarCalls(archive, d); },
                              root, megabytes);
        double bsdtar = Measure([&](const std::string& d) { return ExtractWithBsdtar(archive, d); },
                                root, megabytes);
        std::printf("format %d, %zu x %zu MiB stored:  RAR calls %8.1f MB/s   bsdtar %8.1f MB/s\n",
                    format, entries, kEntrySize >> 20, ours, bsdtar);
        // Only a failure of the RAR calls affects the exit code; a failed bsdtar run just shows as
        // -1.0 in the printed line.
        if (ours < 0) ++failures;
        // Removed before the next format is written, so the two archives never take up disk space
        // together.
        fs::remove(archive);
    }
    fs::remove_all(root);
    return failures ? 1 : 0;
}
