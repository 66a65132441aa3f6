// Downloads a 200 MB file from nginx on loopback through the whole engine (source search by the
// stand-in, ranged GETs, part checks against the part-hash list, the final rename) with one and
// with two sources, and the same file with aria2c using as many connections, in one run.  Prints
// MB/s and CPU seconds of each.  aria2c is skipped when it is not installed.
//
// Usage: download_bench [megabytes]

#include "clientcore.h"
#include "knownfilemanager.h"

#include "nginxserver.h"
#include "publishedfile.h"
#include "standin/engineservers.h"
#include "standin/enginesources.h"
#include "tempdir.h"

#include "platform/process.h"

#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

constexpr uint64_t kPartSize = 9'728'000;

double CpuSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void Print(const char* what, int connections, uint64_t bytes, double seconds, double cpu) {
    std::printf("%-8s %d connection(s): %8.1f MB/s  %6.2f s  CPU %6.2f s\n", what, connections,
                bytes / seconds / 1e6, seconds, cpu);
}

}  // namespace

int main(int argc, char** argv) {
    const uint64_t size = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200) * 1'000'000;
    testsupport::TempDir dir;
    const std::string www = dir.File("www"), data = dir.File("data"), saves = dir.File("saves");
    for (const auto& folder : {www, data, saves}) std::filesystem::create_directories(folder);

    // The file, its part-hash list where the check server serves it, and its hash.
    std::string content(size, '\0');
    std::mt19937_64 random(7);
    for (size_t i = 0; i + 8 <= content.size(); i += 8) {
        const uint64_t value = random();
        std::memcpy(&content[i], &value, 8);
    }
    testsupport::WriteFile(www + "/game.bin", content);
    const std::string hash = enginetest::PublishPartHashes(www, content);
    content.clear();
    content.shrink_to_fit();

    testsupport::NginxServer nginx(www);
    if (!nginx.ok()) {
        std::fprintf(stderr, "nginx did not start: %s\n", nginx.errorLog().c_str());
        return 1;
    }
    standin::EngineServers servers;
    if (!servers.Start() || !servers.WriteRegCfg(data)) return 1;
    enginetest::UseCheckServer(data, nginx.port());
    ::setenv("KESTREL_TEST_UDP_PORT", "0", 1);

    std::printf("%llu bytes from nginx on 127.0.0.1\n", static_cast<unsigned long long>(size));
    for (int sources = 1; sources <= 2; ++sources) {
        // Two sources: the same file under two URLs of the server.
        std::vector<std::string> urls(sources, nginx.Url("/game.bin"));
        if (sources == 2) urls[1] = nginx.Url("//game.bin");
        standin::ServeSources(servers, urls);
        const std::string save = saves + "/engine" + std::to_string(sources) + ".bin";
        kestrel::CClientCore core;
        if (!core.Init(data.c_str(), "MD5")) return 1;
        uint64_t id = 0;
        if (!core.Run(&id)) return 1;
        const std::string url = enginetest::ZefUrl("game.bin", size, hash);
        const double cpu = CpuSeconds(RUSAGE_SELF);
        const auto start = Clock::now();
        const uint32_t handle = core.NewDownload(url.c_str(), save.c_str(), 1);
        uint8_t status = 0;
        while (handle && (status = core.Status(handle)) != 6 && status != 7)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (status != 6) {
            std::fprintf(stderr, "the engine's download ended with status %d\n", status);
            return 1;
        }
        Print("engine", sources, size, seconds, CpuSeconds(RUSAGE_SELF) - cpu);
        core.Stop();
        core.Close();
        std::filesystem::remove(save);
        std::filesystem::remove(data + "/KnownFile.ini");
    }

    if (::access("/usr/bin/aria2c", X_OK) != 0) {
        std::printf("aria2c   not installed: skipped\n");
        return 0;
    }
    for (int connections = 1; connections <= 2; ++connections) {
        const std::string out = "aria" + std::to_string(connections) + ".bin";
        const double cpu = CpuSeconds(RUSAGE_CHILDREN);
        const auto start = Clock::now();
        auto pid = platform::SpawnProcess(
            {"/usr/bin/aria2c", "-q", "--allow-overwrite=true", "--file-allocation=falloc", "-x",
             std::to_string(connections), "-s", std::to_string(connections), "--min-split-size=1M",
             "-d", saves, "-o", out, nginx.Url("/game.bin")});
        const auto code = pid ? platform::WaitProcess(*pid) : std::nullopt;
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!code || *code != 0 || std::filesystem::file_size(saves + "/" + out) != size) {
            std::fprintf(stderr, "aria2c failed\n");
            return 1;
        }
        Print("aria2c", connections, size, seconds, CpuSeconds(RUSAGE_CHILDREN) - cpu);
        std::filesystem::remove(saves + "/" + out);
    }
    return 0;
}
