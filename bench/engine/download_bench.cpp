// Downloads one file through the whole engine (source search by the stand-in, ranged GETs or
// REST/RETR, part checks against the part-hash list, the final rename) and the same file with an
// anchor program in the same run, rounds interleaved (engine, anchor, engine, ...):
//   HTTP with 1, 2 and 4 sources, each source its own nginx on its own port, against aria2c with
//   as many connections (-x1 for one source) and URLs;
//   FTP from pyftpdlib against curl fetching the same file;
//   bytes fetched (cases http+ftp, ftp+ftp, and the single sources http1, ftp1): what the
//   servers sent for one download from a mix of sources (nginx's and proftpd's logs), as a ratio
//   to the file size; a data stream cut while its bytes are in flight shows here.
// Every download runs in a child process (the engine side is this program started again with
// --engine), so the child's peak RSS is the engine's own.  Prints per case the paired ratios
// engine speed / anchor speed as min/median/max, the speeds and the engine's peak RSS.
//
// Usage: download_bench [megabytes (200)] [rounds (5)]
//                       [cases (1,2,4,ftp,http1,ftp1,http+ftp,ftp+ftp)]

#include "clientcore.h"
#include "enginetuning.h"

#include "ftpdaemon.h"
#include "ftpserver.h"
#include "nginxserver.h"
#include "publishedfile.h"
#include "standin/engineservers.h"
#include "standin/enginesources.h"
#include "tempdir.h"

#include "platform/process.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

struct Run {
    double seconds = 0;
    long peakKb = 0;
    double cpuSeconds = 0;  // user and system time of the child
};

// Waits for a child; its time from `start` and its peak RSS (the children's rusage, which for a
// child started from a large parent may count the parent's pages; the engine's child reports its
// own VmHWM instead), or nullopt when it failed.
std::optional<Run> Reap(pid_t pid, Clock::time_point start) {
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) return std::nullopt;
    Run run;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.peakKb = usage.ru_maxrss;
    run.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                     (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return run;
}

// The engine side, in the child: one download from the sources the stand-in names; writes the
// seconds from the new download to its completion into `timeFile`.
int EngineChild(const std::string& data, const std::string& url, const std::string& save,
                const std::string& timeFile) {
    kestrel::EngineTuning::SetServicePort(0);
    kestrel::CClientCore core;
    if (!core.Init(data.c_str(), "MD5")) return 2;
    uint64_t id = 0;
    if (!core.Run(&id)) return 3;
    const auto start = Clock::now();
    const uint32_t handle = core.NewDownload(url.c_str(), save.c_str(), 1);
    uint8_t status = 0;
    while (handle && (status = core.Status(handle)) != 6 && status != 7)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    core.Stop();
    core.Close();
    if (status != 6) return 4;
    // The peak resident size of this process since its start (the engine's own).
    long peakKb = 0;
    std::ifstream statusFile("/proc/self/status");
    for (std::string line; std::getline(statusFile, line);)
        if (line.rfind("VmHWM:", 0) == 0) peakKb = std::atol(line.c_str() + 6);
    std::ofstream(timeFile) << seconds << ' ' << peakKb;
    return 0;
}

struct Stats {
    double min = 0, median = 0, max = 0;
};

Stats Summary(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    Stats s;
    if (values.empty()) return s;
    s.min = values.front();
    s.max = values.back();
    const size_t n = values.size();
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return s;
}

class Bench {
public:
    Bench(uint64_t size, int rounds) : size_(size), rounds_(rounds) {}

    bool Setup() {
        www_ = dir_.File("www");
        data_ = dir_.File("data");
        saves_ = dir_.File("saves");
        for (const auto& folder : {www_, data_, saves_})
            std::filesystem::create_directories(folder);
        std::string content(size_, '\0');
        std::mt19937_64 random(7);
        for (size_t i = 0; i + 8 <= content.size(); i += 8) {
            const uint64_t value = random();
            std::memcpy(&content[i], &value, 8);
        }
        testsupport::WriteFile(www_ + "/game.bin", content);
        hash_ = enginetest::PublishPartHashes(www_, content);
        for (int i = 0; i < 4; ++i) {
            nginx_.push_back(std::make_unique<testsupport::NginxServer>(www_));
            if (!nginx_.back()->ok()) {
                std::fprintf(stderr, "nginx did not start: %s\n",
                             nginx_.back()->errorLog().c_str());
                return false;
            }
        }
        ftp_ = std::make_unique<testsupport::FtpServer>(www_);
        if (!ftp_->ok()) {
            std::fprintf(stderr, "pyftpdlib did not start\n");
            return false;
        }
        // The servers whose logs count the bytes they sent.
        countedNginx_ = std::make_unique<testsupport::NginxServer>(
            www_, "    access_log " + dir_.File("nginx-sent.log") + ";");
        if (!countedNginx_->ok()) return false;
        for (int i = 0; i < 2; ++i) {
            const std::string log = dir_.File("proftpd-sent-" + std::to_string(i) + ".log");
            ftpLogs_.push_back(log);
            daemons_.push_back(std::make_unique<testsupport::FtpDaemon>(
                www_, testsupport::FtpDaemonOptions{.anonymous = false,
                                                    .allowStoreRestart = false,
                          .extraConfig = "LogFormat sent \"%m %b\"\nExtendedLog " + log +
                                         " READ sent\n"}));
            if (!daemons_.back()->ok()) {
                std::fprintf(stderr, "proftpd did not start: %s\n",
                             daemons_.back()->errorLog().c_str());
                return false;
            }
        }
        if (!servers_.Start() || !servers_.WriteRegCfg(data_)) return false;
        enginetest::UseCheckServer(data_, nginx_[0]->port());
        return true;
    }

    std::optional<Run> Engine(const std::vector<std::string>& urls) {
        standin::ServeSources(servers_, urls);
        const std::string save = saves_ + "/engine.bin", timeFile = dir_.File("engine.time");
        const auto start = Clock::now();
        auto pid =
            platform::SpawnProcess({"/proc/self/exe", "--engine", data_,
                                    enginetest::ZefUrl("game.bin", size_, hash_), save, timeFile});
        std::optional<Run> run = pid ? Reap(*pid, start) : std::nullopt;
        if (run) {
            std::ifstream(timeFile) >> run->seconds >> run->peakKb;
            if (std::filesystem::file_size(save) != size_) run.reset();
        }
        std::filesystem::remove(save);
        std::filesystem::remove(timeFile);
        std::filesystem::remove(data_ + "/KnownFile.ini");
        return run;
    }

    std::optional<Run> Anchor(const std::vector<std::string>& argv, const std::string& out) {
        const auto start = Clock::now();
        auto pid = platform::SpawnProcess(argv);
        std::optional<Run> run = pid ? Reap(*pid, start) : std::nullopt;
        std::error_code ec;
        if (run && std::filesystem::file_size(out, ec) != size_) run.reset();
        std::filesystem::remove(out, ec);
        return run;
    }

    std::optional<Run> Aria(int sources) {
        std::vector<std::string> argv = {"/usr/bin/aria2c",
                                         "-q",
                                         "--allow-overwrite=true",
                                         "--file-allocation=falloc",
                                         "-x",
                                         std::to_string(sources),
                                         "-s",
                                         std::to_string(sources),
                                         "--min-split-size=1M",
                                         "-d",
                                         saves_,
                                         "-o",
                                         "aria.bin"};
        for (int i = 0; i < sources; ++i) argv.push_back(nginx_[i]->Url("/game.bin"));
        return Anchor(argv, saves_ + "/aria.bin");
    }

    std::optional<Run> Curl() {
        const std::string out = saves_ + "/curl.bin";
        return Anchor({"/usr/bin/curl", "-s", "-S", "-o", out, ftp_->Url("/game.bin")}, out);
    }

    // Rounds of engine then anchor; false when a download failed.
    template <typename EngineRun, typename AnchorRun>
    bool Case(const char* name, EngineRun engine, AnchorRun anchor) {
        std::vector<double> ratios, ours, theirs, rss, ourCpu, theirCpu;
        for (int round = 0; round < rounds_; ++round) {
            const auto a = engine();
            const auto b = anchor();
            if (!a || !b) {
                std::fprintf(stderr, "%s: the %s download failed in round %d\n", name,
                             !a ? "engine's" : "anchor's", round + 1);
                return false;
            }
            const double mine = size_ / a->seconds / 1e6, other = size_ / b->seconds / 1e6;
            ours.push_back(mine);
            theirs.push_back(other);
            ratios.push_back(mine / other);
            rss.push_back(a->peakKb / 1024.0);
            ourCpu.push_back(a->cpuSeconds);
            theirCpu.push_back(b->cpuSeconds);
        }
        const Stats r = Summary(ratios), o = Summary(ours), t = Summary(theirs), m = Summary(rss);
        std::printf(
            "%-22s ratio %.2f / %.2f / %.2f   engine %7.1f MB/s   anchor %7.1f MB/s   "
            "engine peak RSS %.1f / %.1f / %.1f MB   CPU s engine %.2f anchor %.2f\n",
            name, r.min, r.median, r.max, o.median, t.median, m.min, m.median, m.max,
            Summary(ourCpu).median, Summary(theirCpu).median);
        std::fflush(stdout);
        return true;
    }

    // The bytes of the file the counting servers sent since the last call.
    uint64_t SentBytes() {
        uint64_t total = 0;
        const std::string nginxLog = dir_.File("nginx-sent.log");
        std::ifstream access(nginxLog);
        // The combined format: ... "GET /game.bin HTTP/1.1" <status> <body bytes> ...
        for (std::string line; std::getline(access, line);) {
            const size_t request = line.find("\"GET /game.bin ");
            const size_t status = request == std::string::npos ? request : line.find("\" ", request);
            if (status != std::string::npos) total += std::strtoull(line.c_str() + status + 6, nullptr, 10);
        }
        std::filesystem::resize_file(nginxLog, 0);
        for (const auto& log : ftpLogs_) {
            std::ifstream sent(log);
            for (std::string method, bytes; sent >> method >> bytes;)
                if (method == "RETR") total += std::strtoull(bytes.c_str(), nullptr, 10);
            // proftpd creates its log as it starts, which may not have happened yet.
            std::error_code notYet;
            std::filesystem::resize_file(log, 0, notYet);
        }
        return total;
    }

    // Rounds of the engine alone from `urls`; prints the bytes sent as a ratio to the file size.
    bool Fetched(const char* name, const std::vector<std::string>& urls) {
        SentBytes();
        std::vector<double> ratios, speeds;
        for (int round = 0; round < rounds_; ++round) {
            const auto run = Engine(urls);
            if (!run) {
                std::fprintf(stderr, "%s: the download failed in round %d\n", name, round + 1);
                return false;
            }
            // nginx writes its log line as the connection ends; the engine is gone by now.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            ratios.push_back(static_cast<double>(SentBytes()) / static_cast<double>(size_));
            speeds.push_back(size_ / run->seconds / 1e6);
        }
        const Stats r = Summary(ratios);
        std::printf("%-22s bytes fetched / file size %.4f / %.4f / %.4f   (%.0f MB: %.1f MB "
                    "fetched, median)   engine %7.1f MB/s\n",
                    name, r.min, r.median, r.max, size_ / 1e6, r.median * size_ / 1e6,
                    Summary(speeds).median);
        std::fflush(stdout);
        return true;
    }
    std::string CountedHttpUrl() const { return countedNginx_->Url("/game.bin"); }
    std::string CountedFtpUrl(int i) const { return daemons_[i]->Url("/game.bin"); }

    std::vector<std::string> HttpUrls(int sources) const {
        std::vector<std::string> urls;
        for (int i = 0; i < sources; ++i) urls.push_back(nginx_[i]->Url("/game.bin"));
        return urls;
    }
    std::string FtpUrl() const { return ftp_->Url("/game.bin"); }
    uint64_t size() const { return size_; }
    int rounds() const { return rounds_; }

private:
    uint64_t size_;
    int rounds_;
    testsupport::TempDir dir_;  // mkdtemp: nothing of the build tree or a fixed path
    std::string www_, data_, saves_, hash_;
    std::vector<std::unique_ptr<testsupport::NginxServer>> nginx_;
    std::unique_ptr<testsupport::FtpServer> ftp_;
    std::unique_ptr<testsupport::NginxServer> countedNginx_;
    std::vector<std::unique_ptr<testsupport::FtpDaemon>> daemons_;
    std::vector<std::string> ftpLogs_;
    standin::EngineServers servers_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "--engine") == 0)
        return EngineChild(argv[2], argv[3], argv[4], argv[5]);
    const uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200;
    const int rounds = std::max(5, argc > 2 ? std::atoi(argv[2]) : 5);
    const std::string cases = "," + std::string(argc > 3 ? argv[3] : "1,2,4,ftp") + ",";
    auto wanted = [&cases](const std::string& name) {
        return cases.find("," + name + ",") != std::string::npos;
    };
    const bool paired = wanted("1") || wanted("2") || wanted("4") || wanted("ftp");
    for (const char* tool : {"/usr/bin/aria2c", "/usr/bin/curl"}) {
        if (paired && ::access(tool, X_OK) != 0) {
            std::fprintf(stderr, "%s is not installed\n", tool);
            return 1;
        }
    }
    Bench bench(megabytes * 1'000'000, rounds);
    if (!bench.Setup()) return 1;
    std::printf(
        "%llu bytes on 127.0.0.1, %d interleaved rounds; ratio = engine / anchor speed "
        "(min / median / max); engine time from the new download to its completion\n",
        static_cast<unsigned long long>(bench.size()), bench.rounds());
    for (int sources : {1, 2, 4}) {
        if (!wanted(std::to_string(sources))) continue;
        const std::string name = "HTTP " + std::to_string(sources) + " source(s) vs aria2c";
        if (!bench.Case(
                name.c_str(), [&] { return bench.Engine(bench.HttpUrls(sources)); },
                [&] { return bench.Aria(sources); }))
            return 1;
    }
    if (wanted("ftp") && !bench.Case(
                             "FTP vs curl", [&] { return bench.Engine({bench.FtpUrl()}); },
                             [&] { return bench.Curl(); }))
        return 1;
    const std::pair<const char*, std::vector<std::string>> mixes[] = {
        {"http1", {bench.CountedHttpUrl()}},
        {"ftp1", {bench.CountedFtpUrl(0)}},
        {"http+ftp", {bench.CountedHttpUrl(), bench.CountedFtpUrl(0)}},
        {"ftp+ftp", {bench.CountedFtpUrl(0), bench.CountedFtpUrl(1)}},
    };
    for (const auto& [name, urls] : mixes) {
        if (!wanted(name)) continue;
        if (!bench.Fetched((std::string(name) + " bytes").c_str(), urls)) return 1;
    }
    return 0;
}
