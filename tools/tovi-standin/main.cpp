// tovi-standin: the platform's servers on 127.0.0.1 for the client to run against (the local
// stand-in of tests/standin with its sample catalogue, web site and downloadable games).
//
//   tovi-standin [--data DIR] [--port-offset N] [--offer-update] [--print-config] [--help]
//
// It prints one line per service ("<name> <protocol> <address> <port>"), "data <folder>",
// "update <version>" when it offers one, then "ready"; later "report ..." for every report a
// site receives (also kept in <data>/reports.log).  It runs until SIGINT or SIGTERM; then it stops
// every server, joins their threads and removes the temporary data folder it made.  Exit status
// 64 for bad options, 69 when a port or the data folder cannot be had.

#include "platform/numberparse.h"
#include "standin/localplatform.h"

#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr int kExitUsage = 64;
constexpr int kExitUnavailable = 69;

struct Options {
    std::string dataFolder;  // empty: a fresh temporary folder
    int portOffset = 0;
    bool offerUpdate = false;
    bool printConfig = false;
    bool help = false;
};

void PrintUsage(std::FILE* to) {
    std::fputs(
        "usage: tovi-standin [--data DIR] [--port-offset N] [--offer-update] [--print-config]\n"
        "                    [--help]\n"
        "  --data DIR        keep the generated files (game archives, update package, "
        "reports.log)\n"
        "                    in DIR; default: a temporary folder removed at the end\n"
        "  --port-offset N   add N to every port (HTTP 8080, UDP 16300 16400 17000 6456-6460)\n"
        "  --offer-update    the update server offers a newer client, signed with the test key\n"
        "  --print-config    print the platform.ini and reg.cfg a client needs, and exit\n",
        to);
}

std::optional<Options> ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        if (arg == "--data") {
            auto folder = value();
            if (!folder || folder->empty()) return std::nullopt;
            options.dataFolder = *folder;
        } else if (arg == "--port-offset") {
            auto text = value();
            if (!text) return std::nullopt;
            const auto offset =
                platform::ParseInteger<int32_t>(*text, {.wholeText = true, .saturate = false});
            if (!offset) return std::nullopt;
            options.portOffset = *offset;
        } else if (arg == "--offer-update") {
            options.offerUpdate = true;
        } else if (arg == "--print-config") {
            options.printConfig = true;
        } else if (arg == "--help") {
            options.help = true;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

std::optional<std::string> MakeTemporaryFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tovi-standin-XXXXXX";
    if (!::mkdtemp(pattern.data())) return std::nullopt;
    return pattern;
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = ParseOptions(argc, argv);
    if (!options) {
        PrintUsage(stderr);
        return kExitUsage;
    }
    if (options->help) {
        PrintUsage(stdout);
        return 0;
    }
    const auto ports = standin::PlatformPorts{}.Shifted(options->portOffset);
    if (!ports) {
        std::cerr << "tovi-standin: the port offset " << options->portOffset
                  << " moves a port out of 1..65535\n";
        return kExitUsage;
    }
    if (options->printConfig) {
        std::cout << "; platform.ini (in the client's program folder)\n"
                  << standin::LocalPlatform::PlatformIni(*ports, options->offerUpdate)
                  << "\n; data/reg.cfg (in the client's program folder)\n"
                  << standin::LocalPlatform::RegCfg(*ports);
        return 0;
    }

    // Every thread started from here on inherits the blocked signals; only sigwait below
    // takes them, so a stop never interrupts a server in the middle of an answer.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::string dataFolder = options->dataFolder;
    const bool temporary = dataFolder.empty();
    if (temporary) {
        auto made = MakeTemporaryFolder();
        if (!made) {
            std::cerr << "tovi-standin: cannot make a temporary folder\n";
            return kExitUnavailable;
        }
        dataFolder = *made;
    } else {
        std::error_code failed;
        std::filesystem::create_directories(dataFolder, failed);
        if (failed) {
            std::cerr << "tovi-standin: cannot make the data folder " << dataFolder << "\n";
            return kExitUnavailable;
        }
    }

    std::mutex outputLock;
    standin::LocalPlatformOptions platformOptions;
    platformOptions.ports = *ports;
    platformOptions.dataFolder = dataFolder;
    platformOptions.offerUpdate = options->offerUpdate;
    platformOptions.log = [&outputLock](const std::string& line) {
        std::lock_guard lock(outputLock);
        std::cout << "report " << line << std::endl;
    };

    int status = 0;
    {
        standin::LocalPlatform platform;
        if (!platform.Start(platformOptions)) {
            std::cerr << "tovi-standin: " << platform.error() << "\n";
            status = kExitUnavailable;
        } else {
            {
                std::lock_guard lock(outputLock);
                for (const auto& s : platform.Services())
                    std::cout << s.name << " " << s.protocol << " " << s.host << " " << s.port
                              << "\n";
                std::cout << "data " << dataFolder << "\n";
                if (options->offerUpdate)
                    std::cout << "update " << standin::LocalPlatform::kClientVersion + 1 << "\n";
                std::cout << "ready" << std::endl;
            }
            int received = 0;
            sigwait(&stopSignals, &received);
            platform.Stop();
        }
    }
    if (temporary) {
        std::error_code ignored;
        std::filesystem::remove_all(dataFolder, ignored);
    }
    return status;
}
