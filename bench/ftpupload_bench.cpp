// Upload throughput of the FTP client on loopback against a real server (pyftpdlib run by
// /usr/bin/python3): one 64 MiB file sent whole, best of three runs.  Prints MB/s (10^6 bytes per
// second).  The client moves at most 128 bytes per wait by design, so this measures that cost.

#include "common/ftpclient.h"

#include "ftpserver.h"
#include "tempdir.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>

int main() {
    constexpr uint64_t kSize = 64ull << 20;
    constexpr int kRuns = 3;

    testsupport::TempDir temp;
    const std::string root = temp.File("srv");
    ::mkdir(root.c_str(), 0755);
    const std::string local = temp.File("upload.bin");
    {
        std::string data(kSize, '\0');
        std::mt19937 random(1);
        for (auto& c : data) c = static_cast<char>(random());
        testsupport::WriteFile(local, data);
    }
    testsupport::FtpServer server(root);
    if (!server.ok()) {
        std::fprintf(stderr, "pyftpdlib did not start\n");
        return 1;
    }

    double best = 0;
    for (int run = 0; run < kRuns; ++run) {
        CFtpClient client;
        if (!client.Connect(server.user(), server.password(), "127.0.0.1", server.port())) {
            std::fprintf(stderr, "connect failed\n");
            return 1;
        }
        const auto start = std::chrono::steady_clock::now();
        const uint64_t sent = client.UploadFile(local, "upload.bin", 0, kSize);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (sent != kSize) {
            std::fprintf(stderr, "upload moved %llu of %llu bytes\n",
                         static_cast<unsigned long long>(sent),
                         static_cast<unsigned long long>(kSize));
            return 1;
        }
        best = std::max(best, kSize / seconds / 1e6);
    }
    std::printf("FTP upload on loopback (64 MiB, 128-byte pieces): %.1f MB/s (best of %d)\n", best,
                kRuns);
    return 0;
}
