#pragma once
// What the tests of the real program need: the stand-in of the platform's servers in this
// process, a program folder of the test's own (a copy of the program, the rest of the program
// folder linked, a writable data/ and the stand-in's platform.ini), and the program started in it
// as a child process with its own configuration and runtime folders.

#include "standin/accountsite.h"
#include "standin/engineservers.h"
#include "standin/gameinfosite.h"
#include "standin/httpserver.h"
#include "standin/platformservices.h"
#include "standin/updateserver.h"
#include "tempdir.h"

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace uitest {

// The platform's services and sites on loopback, on free ports.
class StandIn {
public:
    StandIn();
    ~StandIn();
    bool ok() const { return ok_; }
    // The [Platform] section that points the client at this stand-in.
    std::string PlatformIni() const;

    standin::GameInfoService gameInfo;
    standin::StatService stat;
    standin::AnalysisService analysis;
    standin::EngineServers engine;  // the download engine's servers
    standin::HttpServer site;
    std::unique_ptr<standin::GameInfoSite> gameSite;
    std::unique_ptr<standin::AccountSite> accounts;
    std::unique_ptr<standin::UpdateServer> updates;

    // The game ids of the game-info requests (command 1011) received so far.
    std::vector<uint32_t> GameInfoRequests() const;

private:
    bool ok_ = false;
};

// A program folder of the test's own under root/name: the program itself copied (it takes its
// folder from its own path), everything else of build/dist linked, data/ a real folder.
class ProgramFolder {
public:
    ProgramFolder(const std::string& root, const std::string& name, const StandIn& standIn);
    // The same for another stand-in: its platform.ini and data/reg.cfg texts.
    ProgramFolder(const std::string& root, const std::string& name, const std::string& platformIni,
                  const std::string& regCfg);
    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    // The debug log's lines (the run's one file), empty when there is none yet.
    std::vector<std::string> LogLines() const;
    // Waits until a log line contains text; false at the deadline.
    bool WaitForLog(const std::string& text, std::chrono::milliseconds limit) const;

private:
    void CopyProgram();
    std::string path_;
};

// The per-user folders the program and the test share: configuration and runtime.
class UserFolders {
public:
    explicit UserFolders(const std::string& root);
    ~UserFolders();  // restores the test process's own
    std::string config, runtime;

private:
    std::optional<std::string> oldConfig_, oldRuntime_;
};

// The program started as a child.
class ClientProcess {
public:
    ClientProcess(const ProgramFolder& folder, const std::vector<std::string>& arguments = {});
    ~ClientProcess();  // ends it (SIGTERM, then SIGKILL) when it still runs
    pid_t pid() const { return pid_; }
    // The exit status once it ended within the limit; nullopt when it still runs.
    std::optional<int> WaitExit(std::chrono::milliseconds limit);
    bool Running();

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Waits up to limit for a child to end: its exit status (128 + the signal when one ended it), or
// nullopt when it still runs.  The child is reaped.
std::optional<int> WaitForExit(pid_t pid, std::chrono::milliseconds limit);

// Sends a request on the copy-data channel; the answer, or nullopt when there was none in time.
std::optional<int64_t> SendCopyData(pid_t window, uint32_t code, const std::string& payload,
                                    int timeoutMs = 2000);
std::optional<int64_t> SendWindowMessage(pid_t window, uint32_t message, uint32_t wParam,
                                         std::optional<int32_t> lParam = std::nullopt);

// Waits for a condition with a deadline.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit);

// Expects every line of a debug log to be one entry of the program's: its time stamp first, no
// control byte (no forged line, no terminal sequence) and a bounded length.
void ExpectWellFormedLog(const std::vector<std::string>& lines);

// Lines that contain text, in order.
std::vector<std::string> Matching(const std::vector<std::string>& lines, const std::string& text);
// The position of the first line containing text at or after `from`, or -1.
int FindLine(const std::vector<std::string>& lines, const std::string& text, int from = 0);

}  // namespace uitest
