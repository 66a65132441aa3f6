// Upload throughput of the FTP client on loopback against a real server (pyftpdlib run by
// /usr/bin/python3) beside `curl -T` to the same server, in paired rounds (see pairedrounds.h).
// Each run logs in, stores one 64 MiB file whole and logs out; both sides store under their own
// name, removed untimed before each run.  The client's debug log goes to the scratch folder.
// Usage: ftpupload_bench [rounds, at least 5; default 7]

#include "bench/pairedrounds.h"
#include "common/debuglog.h"
#include "common/ftpclient.h"
#include "ftpserver.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

int main(int argc, char** argv) {
    constexpr uint64_t kSize = 64ull << 20;
    const int rounds = bench::RoundsFromArgs(argc, argv, 1, 7);

    bench::ScratchFolder scratch("tovi-ftpbench");
    SetDebugLogFolder(scratch.path());  // the client logs its dialogue
    const std::string root = scratch.File("srv");
    ::mkdir(root.c_str(), 0755);
    const std::string local = scratch.File("upload.bin");
    {
        std::string data(kSize, '\0');
        std::mt19937 random(1);
        for (auto& c : data) c = static_cast<char>(random());
        std::FILE* f = std::fopen(local.c_str(), "wb");
        bool ok = f && std::fwrite(data.data(), 1, data.size(), f) == data.size();
        if (!f || std::fclose(f) != 0 || !ok) {
            std::fprintf(stderr, "cannot write %s\n", local.c_str());
            return 1;
        }
    }
    testsupport::FtpServer server(root);
    if (!server.ok()) {
        std::fprintf(stderr, "pyftpdlib did not start\n");
        return 1;
    }

    auto arrived = [&](const char* name) {
        std::error_code ec;
        return std::filesystem::file_size(root + "/" + name, ec) == kSize && !ec;
    };
    auto ours = [&] {
        CFtpClient client;
        if (!client.Connect(server.user(), server.password(), "127.0.0.1", server.port()))
            return false;
        uint64_t sent = client.UploadFile(local, "ours.bin", 0, kSize);
        client.Close();
        return sent == kSize && arrived("ours.bin");
    };
    const std::string url = "ftp://127.0.0.1:" + std::to_string(server.port()) + "/curl.bin";
    auto anchor = [&] {
        return bench::RunQuietly({"curl", "-s", "-S", "--user",
                                  server.user() + ":" + server.password(), "-T", local, url}) &&
               arrived("curl.bin");
    };
    auto reset = [&] {
        std::error_code ec;
        std::filesystem::remove(root + "/ours.bin", ec);
        std::filesystem::remove(root + "/curl.bin", ec);
    };
    bench::PairedRounds warm, timed;
    if (!bench::RunPaired(1, ours, anchor, reset, warm) ||
        !bench::RunPaired(rounds, ours, anchor, reset, timed)) {
        std::fprintf(stderr, "an upload failed\n");
        return 1;
    }
    char what[64];
    std::snprintf(what, sizeof what, "FTP upload, 64 MiB, %zu KiB a call",
                  CFtpClient::kChunkSize >> 10);
    bench::PrintPaired(what, "curl -T", static_cast<double>(kSize), timed);
    return 0;
}
