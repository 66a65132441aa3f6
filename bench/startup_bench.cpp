// The client's start: the time from starting the program to its main window answering on its
// channel (the window is shown and its event loop runs), and the resident memory of the idle
// client two seconds later, against the stand-in of the platform's servers.  Each round uses a
// fresh program folder and user folders; the figures are printed as min/median/max.
//
// Usage: startup_bench [rounds]   (default 5; run from anywhere, QT_QPA_PLATFORM defaults to
// offscreen)

#include "clientfixture.h"

#include "common/bridgecodes.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

template <class T>
void Print(const char* what, std::vector<T> values, const char* unit) {
    std::sort(values.begin(), values.end());
    std::printf("%-28s min %8.1f  median %8.1f  max %8.1f %s\n", what,
                static_cast<double>(values.front()),
                static_cast<double>(values[values.size() / 2]),
                static_cast<double>(values.back()), unit);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::vector<double> startMs;
    std::vector<long> idleKiB;
    for (int round = 0; round < rounds; ++round) {
        testsupport::TempDir tmp;
        uitest::UserFolders users(tmp.path());
        uitest::StandIn standIn;
        if (!standIn.ok()) {
            std::fprintf(stderr, "startup_bench: the stand-in did not start\n");
            return 1;
        }
        uitest::ProgramFolder folder(tmp.path(), "prog", standIn);
        const auto begin = Clock::now();
        uitest::ClientProcess client(folder);
        const bool up = uitest::WaitFor(
            [&] { return uitest::SendCopyData(client.pid(), bridgecode::kGetOs, "", 500).has_value(); },
            std::chrono::seconds(60));
        if (!up) {
            std::fprintf(stderr, "startup_bench: the client did not come up\n");
            return 1;
        }
        startMs.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
        std::this_thread::sleep_for(std::chrono::seconds(2));
        idleKiB.push_back(ResidentKiB(client.pid()));
        ::kill(client.pid(), SIGTERM);
        client.WaitExit(std::chrono::seconds(30));
    }
    std::printf("startup_bench: %d rounds against the stand-in (target: main window in 1.5 s)\n",
                rounds);
    Print("exec to main window", startMs, "ms");
    Print("idle resident memory", idleKiB, "KiB");
    return 0;
}
