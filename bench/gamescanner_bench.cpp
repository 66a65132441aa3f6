// The installed-game scanner over a generated tree of 50,000 files of 4 KiB in 500 folders, with
// a feature list of 1,000 signatures whose names fit one file in a hundred (those are hashed, but
// no hash fits, so nothing is handed to the library).  Prints the walk's files per second (best
// of three scans) and the MD4 file hash's MB/s over every file of the tree.  The files were just
// written, so both figures are for a warm page cache.  The tree lives in a temporary folder under
// /tmp, removed at the end.

#include "common/filehash.h"
#include "platform/codepage.h"
#include "services/gamelibrary.h"
#include "services/mainwindowport.h"
#include "services/scanthread.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFolders = 500;
constexpr int kFilesPerFolder = 100;
constexpr size_t kFileSize = 4096;
constexpr int kSignatures = 1000;
constexpr int kScans = 3;

// Counts the scans that ended.
class FinishWindow : public IMainWindowPort {
public:
    intptr_t Send(uint32_t message, uintptr_t, intptr_t) override {
        if (message == WM_SCAN_FINISHED) {
            std::lock_guard lock(mutex_);
            ++finished_;
            changed_.notify_all();
        }
        return 0;
    }
    bool Post(uint32_t, uintptr_t, intptr_t) override { return true; }
    void WaitFor(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return finished_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int finished_ = 0;
};

std::string FeaturesXml() {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<GameFeatures>";
    for (int i = 0; i < kSignatures; ++i) {
        xml += "<GameFeature><GameID>" + std::to_string(1000 + i) + "</GameID><Name>G" +
               std::to_string(i) + "</Name><ExeName>BIN\\GAME" + std::to_string(i % 500) +
               ".EXE</ExeName><FileHash>00112233445566778899AABBCCDDEEFF</FileHash>"
               "<FileSize>0</FileSize></GameFeature>";
    }
    return xml + "</GameFeatures>\n";
}

}  // namespace

int main() {
    char pattern[] = "/tmp/gamescanner_bench.XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string root = pattern;
    const std::string tree = root + "/tree/";

    std::vector<std::string> files;
    std::string content(kFileSize, '\0');
    for (int f = 0; f < kFolders; ++f) {
        const std::string folder = tree + "d" + std::to_string(f) + "/bin/";
        fs::create_directories(folder);
        for (int i = 0; i < kFilesPerFolder; ++i) {
            // One file a folder carries a name of the list; the others do not.
            const std::string name =
                i == 0 ? "game" + std::to_string(f) + ".exe" : "data" + std::to_string(i) + ".pak";
            for (size_t b = 0; b < content.size(); ++b)
                content[b] = static_cast<char>((b * 31 + f * 7 + i) & 0xFF);
            std::ofstream(folder + name, std::ios::binary) << content;
            files.push_back(folder + name);
        }
    }
    fs::create_directories(root + "/data");
    std::ofstream(root + "/data/Features.xml") << FeaturesXml();

    FinishWindow window;
    CGameLibrary library(root, nullptr, "ToviBench Install Games " + std::to_string(getpid()));
    ScanThreadSettings settings;
    settings.programFolder = root;
    settings.mainWindow = &window;
    settings.library = &library;
    CScanThread scanner(settings);
    scanner.Start();
    while (scanner.SignatureCount() != kSignatures) usleep(1000);

    double bestSeconds = 1e9;
    const std::u16string folder = platform::Utf16FromUtf8(tree);
    for (int run = 1; run <= kScans; ++run) {
        const auto start = Clock::now();
        scanner.ScanPaths(&folder, 1);
        window.WaitFor(run);
        bestSeconds =
            std::min(bestSeconds, std::chrono::duration<double>(Clock::now() - start).count());
    }
    const double walked = static_cast<double>(kFolders) * kFilesPerFolder;
    std::printf("scanner walk: %.0f files in %.3f s = %.0f files/s (%d hashed each scan)\n", walked,
                bestSeconds, walked / bestSeconds, kFolders);

    uint8_t hash[kHashSize];
    const auto start = Clock::now();
    for (const std::string& file : files) HashFile(file, hash, nullptr, nullptr);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double megabytes = static_cast<double>(files.size()) * kFileSize / 1e6;
    std::printf("file hash (MD4): %.1f MB in %zu files in %.3f s = %.1f MB/s\n", megabytes,
                files.size(), seconds, megabytes / seconds);

    scanner.Stop();
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return 0;
}
