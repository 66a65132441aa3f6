#pragma once
// Paired comparison of our code with an anchor (a system program doing the same job) for the
// benchmarks.  Rounds run interleaved -- ours, anchor, ours, anchor, ... -- and each round gives
// one ratio, so that a change of the machine's load touches both sides of a pair alike.  Ratios
// are speeds, ours over the anchor's: above 1 means ours is faster.  MB/s are 10^6 bytes a second.
// Header-only: every benchmark is one source file.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace bench {

// A fresh folder under the system's temporary folder (mkdtemp), removed with its contents.
class ScratchFolder {
public:
    explicit ScratchFolder(const char* prefix) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Runs a program (looked up in PATH) with its standard output sent to `outputPath` (or discarded
// when it is empty) and waits for it; true when it exited with 0.
inline bool RunQuietly(const std::vector<std::string>& args, const std::string& outputPath = "") {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO,
                                     outputPath.empty() ? "/dev/null" : outputPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    int started = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct PairedRounds {
    std::vector<double> ours;    // seconds of each round
    std::vector<double> anchor;  // seconds of each round
};

constexpr int kMinRounds = 5;

// The rounds to run: the first argument at `index` when it is a number of at least kMinRounds,
// otherwise `fallback`.
inline int RoundsFromArgs(int argc, char** argv, int index, int fallback) {
    if (argc > index) {
        int n = std::atoi(argv[index]);
        if (n >= kMinRounds) return n;
    }
    return fallback;
}

// Runs `rounds` pairs.  `reset` (may be empty) runs untimed before every timed run.  False as soon
// as a run reports failure.
inline bool RunPaired(int rounds, const std::function<bool()>& ours,
                      const std::function<bool()>& anchor, const std::function<void()>& reset,
                      PairedRounds& out) {
    auto timed = [&](const std::function<bool()>& run, std::vector<double>& seconds) {
        if (reset) reset();
        auto start = std::chrono::steady_clock::now();
        if (!run()) return false;
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        return true;
    };
    for (int i = 0; i < rounds; ++i) {
        if (!timed(ours, out.ours) || !timed(anchor, out.anchor)) return false;
    }
    return true;
}

inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One line: median MB/s of both sides for `bytes` per run, then min/median/max of the paired
// ratios.  Returns the median ratio.
inline double PrintPaired(const std::string& what, const std::string& anchorName, double bytes,
                          const PairedRounds& r) {
    std::vector<double> ratios;
    for (size_t i = 0; i < r.ours.size() && i < r.anchor.size(); ++i)
        ratios.push_back(r.anchor[i] / r.ours[i]);
    if (ratios.empty()) return 0;
    double median = Median(ratios);
    std::printf(
        "%-34s ours %8.1f MB/s  %-18s %8.1f MB/s  ratio min/median/max %.2f/%.2f/%.2f  (%zu "
        "rounds)\n",
        what.c_str(), bytes / 1e6 / Median(r.ours), anchorName.c_str(),
        bytes / 1e6 / Median(r.anchor), *std::min_element(ratios.begin(), ratios.end()), median,
        *std::max_element(ratios.begin(), ratios.end()), ratios.size());
    std::fflush(stdout);
    return median;
}

}  // namespace bench
