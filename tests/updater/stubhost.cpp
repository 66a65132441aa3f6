// A stand-in for the client in the update tests: started in its program folder, it does what
// the client's start-up does with the updater (SetCallbackParam, CheckVersion, fnRunAutoUpdate
// only after 1) and appends one line about the run to "runs.txt":
//
//     version=<v> args=<arguments> check=<result> update=<result> before-exit=<res/old.txt>
//
// Its version is read from "version.txt", which the update replaces.  After a successful update
// it waits a moment before it ends, so that a finishing program that does not wait for it
// would be caught installing over a running client.

#include "updaterapi.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string ReadText(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

int OnEvent(int, void*, void* param) {
    ++*static_cast<int*>(param);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const uint32_t version = static_cast<uint32_t>(std::stoul("0" + ReadText("version.txt")));
    std::string args;
    for (int i = 1; i < argc; ++i) args += (i > 1 ? " " : "") + std::string(argv[i]);

    static int events = 0;
    SetCallbackParam(&OnEvent, &events);
    const int check = CheckVersion(1, 7, version, 42, "--after-update", 9, nullptr, nullptr);
    int update = -2;  // not run
    std::string beforeExit;
    if (check == 1) {
        update = fnRunAutoUpdate(nullptr);
        if (update >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            beforeExit = ReadText("res/old.txt");
        }
    }
    std::ofstream("runs.txt", std::ios::app)
        << "version=" << version << " args=" << args << " check=" << check << " update=" << update
        << " before-exit=" << beforeExit << "\n";
    return 0;
}
