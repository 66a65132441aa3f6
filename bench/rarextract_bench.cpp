// Extraction speed of a large stored RAR archive (formats 4 and 5) through the four RAR calls,
// beside `bsdtar -xf` on the same archive, in paired rounds (see pairedrounds.h).  The archives
// are written by the tests' RAR writer into a scratch folder; each run extracts into an empty
// folder there, emptied again untimed before the next run.  MB/s count unpacked bytes.
// Usage: rarextract_bench [total MiB, default 256] [rounds, at least 5; default 7]

#include "bench/pairedrounds.h"
#include "platform/unrar.h"
#include "tests/transfer/rarwriter.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr size_t kEntrySize = 32u << 20;

// Incompressible filler, so that no file system shortcut flatters either side.
std::string Filler(size_t size, uint64_t seed) {
    std::string s(size, '\0');
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (size_t i = 0; i + 8 <= size; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(&s[i], &x, 8);
    }
    return s;
}

bool WriteArchive(const std::string& path, int format, size_t entries) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << (format == 4 ? rartest::Rar4Begin() : rartest::Rar5Begin());
    for (size_t i = 0; i < entries; ++i) {
        rartest::Entry e{"game/data" + std::to_string(i) + ".pak", Filler(kEntrySize, i)};
        out << (format == 4 ? rartest::Rar4Entry(e) : rartest::Rar5Entry(e));
    }
    out << (format == 4 ? rartest::Rar4End() : rartest::Rar5End());
    return static_cast<bool>(out.flush());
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
    return ok && r == platform::kRarEndArchive;
}

// Both sides must leave the same bytes: every file as large as the archive says.
bool SameResult(const std::string& dest, size_t entries) {
    for (size_t i = 0; i < entries; ++i) {
        std::error_code ec;
        auto size = fs::file_size(dest + "/game/data" + std::to_string(i) + ".pak", ec);
        if (ec || size != kEntrySize) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
    const int rounds = bench::RoundsFromArgs(argc, argv, 2, 7);
    const size_t entries = std::max<size_t>(1, (mib << 20) / kEntrySize);
    const double bytes = static_cast<double>(entries * kEntrySize);

    bench::ScratchFolder scratch("tovi-rarbench");
    const std::string dest = scratch.File("out");
    auto reset = [&] {
        std::error_code ec;
        fs::remove_all(dest, ec);
        fs::create_directories(dest, ec);
    };
    int failures = 0;
    for (int format : {4, 5}) {
        const std::string archive = scratch.File("stored" + std::to_string(format) + ".rar");
        if (!WriteArchive(archive, format, entries)) {
            std::fprintf(stderr, "cannot write %s\n", archive.c_str());
            return 1;
        }
        auto ours = [&] { return ExtractWithRarCalls(archive, dest); };
        auto anchor = [&] { return bench::RunQuietly({"bsdtar", "-xf", archive, "-C", dest}); };
        // One untimed pair warms the page cache and checks that both sides give every file.
        bench::PairedRounds warm, timed;
        reset();
        bool ok = ExtractWithRarCalls(archive, dest) && SameResult(dest, entries);
        reset();
        ok = ok && anchor() && SameResult(dest, entries);
        ok = ok && bench::RunPaired(rounds, ours, anchor, reset, timed);
        if (!ok) {
            std::fprintf(stderr, "format %d: a run failed\n", format);
            ++failures;
        } else {
            char what[80];
            std::snprintf(what, sizeof what, "format %d, %zu x %zu MiB stored", format, entries,
                          kEntrySize >> 20);
            bench::PrintPaired(what, "bsdtar -xf", bytes, timed);
        }
        fs::remove(archive);
    }
    reset();
    return failures ? 1 : 0;
}
