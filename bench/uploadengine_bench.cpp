// A whole upload through the upload engine (hash of the file, the account from the service thread
// and the stand-in's game-info service, then the transfer) beside `curl -T` of the same file to
// the same server (pyftpdlib run by /usr/bin/python3), in paired rounds (see pairedrounds.h).
// Each run stores one 64 MiB file whole; the server's copies are removed untimed before each
// run.  The engine's debug log goes to the scratch folder.  A second pairing times the FTP
// client's transfer alone (no hash, no account) beside curl.
// Usage: uploadengine_bench [rounds, at least 5; default 7]
// With TOVI_BENCH_FTP="user:password@host:port" and TOVI_BENCH_FTP_ROOT=<the folder that server
// stores into> it runs against that server instead (another FTP daemon, by hand).

#include "bench/pairedrounds.h"
#include "common/debuglog.h"
#include "common/filehash.h"
#include "common/ftpclient.h"
#include "common/ftpurl.h"
#include "ftpserver.h"
#include "services/commonthread.h"
#include "standin/platformservices.h"
#include "transfer/core/ftpupload.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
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

    const char* external = std::getenv("TOVI_BENCH_FTP");
    const char* externalRoot = std::getenv("TOVI_BENCH_FTP_ROOT");
    std::optional<testsupport::FtpServer> pyftpd;
    std::string account, storeRoot;
    if (external && externalRoot) {
        account = external;
        storeRoot = externalRoot;
    } else {
        pyftpd.emplace(root);
        if (!pyftpd->ok()) {
            std::fprintf(stderr, "pyftpdlib did not start\n");
            return 1;
        }
        account = pyftpd->user() + ":" + pyftpd->password() +
                  "@127.0.0.1:" + std::to_string(pyftpd->port());
        storeRoot = root;
    }
    std::string user, password, host;
    uint16_t port = 0;
    if (!ParseFtpAccount(account, user, password, host, port)) {
        std::fprintf(stderr, "TOVI_BENCH_FTP is not user:password@host:port\n");
        return 1;
    }
    standin::SampleCatalogue catalogue = standin::SampleCatalogue::Default();
    catalogue.uploadAccount = account;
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
    auto client = [&] {
        CFtpClient ftp;
        const bool ok = ftp.Connect(user, password, host, port) &&
                        ftp.UploadFile(local, "client.bin", 0, kSize) == kSize;
        ftp.Close();
        return ok;
    };
    const std::string url = "ftp://" + host + ":" + std::to_string(port) + "/curl.bin";
    auto anchor = [&] {
        std::error_code ec;
        return bench::RunQuietly(
                   {"curl", "-s", "-S", "--user", user + ":" + password, "-T", local, url}) &&
               std::filesystem::file_size(storeRoot + "/curl.bin", ec) == kSize && !ec;
    };
    auto reset = [&] {
        std::error_code ec;
        for (const std::string& name : {remote, std::string("curl.bin"), std::string("client.bin")})
            std::filesystem::remove(storeRoot + "/" + name, ec);
    };
    bench::PairedRounds warm, timed, transfer;
    const bool ran = bench::RunPaired(1, ours, anchor, reset, warm) &&
                     bench::RunPaired(rounds, ours, anchor, reset, timed) &&
                     bench::RunPaired(rounds, client, anchor, reset, transfer);
    service.Stop();
    if (!ran) {
        std::fprintf(stderr, "an upload failed\n");
        return 1;
    }
    bench::PrintPaired("upload engine: hash, account and FTP upload of 64 MiB", "curl -T",
                       static_cast<double>(kSize), timed);
    bench::PrintPaired("FTP client: the transfer of 64 MiB alone", "curl -T",
                       static_cast<double>(kSize), transfer);
    return 0;
}
