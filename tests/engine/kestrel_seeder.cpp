// A second engine for the peer tests, in a process of its own as on another machine: it links
// the test build of the library like a host links the shipped one, downloads one file through it
// and then keeps running, so that it serves that file to other clients until it is told to end
// (SIGTERM).
//
//   kestrel_seeder <data folder> <ZEF url> <save path> <client id> <engine second in ms>
//
// It runs as the client with that id, with engine seconds of that length and a UDP port the
// kernel chooses.  Once the download is complete it writes
// "<data folder>/seeder.ready" holding its client id.
// Exit status: 0 after SIGTERM, 2 on bad arguments, 3 when the engine would not start, 4 when the
// download failed or did not complete within two minutes.

#include "kestrel.h"
#include "kestreltesthooks.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 6) return 2;
    const std::string data = argv[1];

    // SIGTERM is taken by sigwait below, never by a default handler mid-way.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    KestrelTestTune(std::atoi(argv[5]), 0);
    uint64_t id = std::strtoull(argv[4], nullptr, 10);
    if (!PPInit(data.c_str(), "MD5") || !PPRun(&id)) return 3;
    const PPHandle handle = PPNewDownload(argv[2], argv[3], 1);
    int status = 4;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (handle && std::chrono::steady_clock::now() < deadline) {
        const uint8_t state = PPGetDownloadStatus(handle);
        if (state == 6) {
            status = 0;
            break;
        }
        if (state == 7) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (status == 0) {
        const std::string ready = data + "/seeder.ready";
        {
            std::ofstream out(ready + ".tmp");
            out << id << "\n";
        }
        std::rename((ready + ".tmp").c_str(), ready.c_str());
        int signal = 0;
        sigwait(&stop, &signal);
    }
    PPStop();
    PPClose();
    return status;
}
