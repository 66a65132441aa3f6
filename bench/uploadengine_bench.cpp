// A whole upload through the upload engine (hash of the file, the account from the service thread
// and the stand-in's game-info service, then the transfer) beside `curl -T` of the same file to
// the same server (pyftpdlib run by /usr/bin/python3), in paired rounds (see pairedrounds.h).
// Each run stores one 64 MiB file whole; the server's copies are removed untimed before each
// run.  The engine's debug log goes to the scratch folder.
// Usage: uploadengine_bench [rounds, at least 5; default 7]

#include "bench/pairedrounds.h"
#include "common/debuglog.h"
#include "common/filehash.h"
#include "ftpserver.h"
#include "services/commonthread.h"
#include "standin/platformservices.h"
#include "transfer/core/ftpupload.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    constexpr uint64_t kSize = 64ull << 20;
    const int rounds = bench::RoundsFromArgs(argc, argv, 1, 7);

    bench::ScratchFolder scratch("tovi-uploadbench");
    SetDebugLogFolder(scratch.path());
    const std::string root = scratch.File("srv");
    ::mkdir(root.c_str(), 0755);
    ::mkdir(scratch.File("data").c_str(), 0755);
    const std::string local = scratch.File("upload.rar");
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
    uint8_t digest[kHashSize];
    char hex[33] = {};
    if (!HashFile(local, digest, nullptr, nullptr)) return 1;
    HashToHex(digest, hex);
    const std::string remote = std::string(hex) + ".rar";

    testsupport::FtpServer server(root);
    if (!server.ok()) {
        std::fprintf(stderr, "pyftpdlib did not start\n");
        return 1;
    }
    standin::SampleCatalogue catalogue = standin::SampleCatalogue::Default();
    catalogue.uploadAccount =
        server.user() + ":" + server.password() + "@127.0.0.1:" + std::to_string(server.port());
    standin::GameInfoService gameInfo(catalogue);
    standin::StatService stat;
    standin::AnalysisService analysis;
    if (!gameInfo.Start() || !stat.Start() || !analysis.Start()) return 1;
    CommonThreadSettings settings;
    settings.programFolder = scratch.path();
    settings.gameInfoService = gameInfo.HostPort();
    settings.statService = stat.HostPort();
    settings.analysisService = analysis.HostPort();
    settings.userInfoBlock = "ToviBench User Info " + std::to_string(::getpid());
    settings.downGamesBlock = "ToviBench Down Games " + std::to_string(::getpid());
    CCommonThread service(settings);
    if (!service.Start()) return 1;

    auto ours = [&] {
        CFtpUpload engine(&service);
        const UploadHandle handle =
            engine.CreateTask("upload", "bench", "", kUploadLocalFile, local, "rar");
        if (!engine.StartTask(handle)) return false;
        for (;;) {
            const int state = engine.GetTaskState(handle);
            if (state == kUploadFinished) return true;
            if (!engine.GetTaskError(handle).empty()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    const std::string url = "ftp://127.0.0.1:" + std::to_string(server.port()) + "/curl.bin";
    auto anchor = [&] {
        std::error_code ec;
        return bench::RunQuietly({"curl", "-s", "-S", "--user",
                                  server.user() + ":" + server.password(), "-T", local, url}) &&
               std::filesystem::file_size(root + "/curl.bin", ec) == kSize && !ec;
    };
    auto reset = [&] {
        std::error_code ec;
        std::filesystem::remove(root + "/" + remote, ec);
        std::filesystem::remove(root + "/curl.bin", ec);
    };
    bench::PairedRounds warm, timed;
    const bool ran = bench::RunPaired(1, ours, anchor, reset, warm) &&
                     bench::RunPaired(rounds, ours, anchor, reset, timed);
    service.Stop();
    if (!ran) {
        std::fprintf(stderr, "an upload failed\n");
        return 1;
    }
    bench::PrintPaired("upload engine: hash, account and FTP upload of 64 MiB", "curl -T",
                       static_cast<double>(kSize), timed);
    return 0;
}
