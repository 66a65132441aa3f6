/*
 * Runs the real program as a child process against servers that live in the test's own process. A
 * StandIn starts those servers and writes their addresses as settings text; a ProgramFolder puts
 * that text beside a copy of the program; a ClientProcess then forks and executes the copy. The
 * child inherits the environment, so a UserFolders object has to exist before the child is
 * started. From then on the test watches from outside: through the log files in the program
 * folder, the requests the servers recorded, the copy-data channel addressed by the child's pid,
 * and the exit status.
 */
#include "clientfixture.h"

#include "platform/codepage.h"
#include "platform/copydata.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace uitest {

// The chain stops at the first server that fails to start. In that case gameSite, accounts and
// updates stay null, so a test must check ok() before it uses them.
StandIn::StandIn() {
    ok_ = gameInfo.Start() && stat.Start() && analysis.Start() && site.Start() && engine.Start();
    if (!ok_) return;
    gameSite = std::make_unique<standin::GameInfoSite>(site);
    accounts = std::make_unique<standin::AccountSite>(site);
    updates = std::make_unique<standin::UpdateServer>(site);
    updates->SetLatestVersion(9030716);
}

// Members are destroyed in reverse order, so updates, accounts and gameSite go while site still
// exists. Stopping site here, before that begins, keeps it from serving while they are being taken
// down.
StandIn::~StandIn() {
    site.Stop();
    engine.Stop();
}

std::string StandIn::PlatformIni() const {
    const std::string base = "http://" + site.HostPort();
    return "[Platform]\nGameInfoService=" + gameInfo.HostPort() +
           "\nStatService=" + stat.HostPort() + "\nAnalysisService=" + analysis.HostPort() +
           "\nAccountSite=" + base + "\nGameInfoSite=" + base + "\nMiniSite=" + base +
           "\nUpdateServer=" + site.HostPort() + "\nInstallReportHost=" + site.HostPort() +
           "\nUpdateSigningKey=" + std::string(standin::kTestUpdateSigningPublicKey) + "\n";
}

std::vector<uint32_t> StandIn::GameInfoRequests() const {
    std::vector<uint32_t> ids;
    for (const auto& request : gameInfo.RequestsWithCommand(1011)) {
        // The id occupies bytes 8 to 11 of the message, lowest byte first: 2A 00 00 00 gives 42. A
        // message shorter than 12 bytes has no complete id and is left out.
        if (request.message.size() < 12) continue;
        uint32_t id = 0;
        for (int i = 0; i < 4; ++i)
            id |= static_cast<uint32_t>(static_cast<uint8_t>(request.message[8 + i])) << (8 * i);
        ids.push_back(id);
    }
    return ids;
}

ProgramFolder::ProgramFolder(const std::string& root, const std::string& name,
                             const StandIn& standIn)
    : path_(root + "/" + name) {
    // This creates data/, which must exist before reg.cfg is written into it.
    CopyProgram();
    // The engine's settings of the program folder name the stand-in's engine servers.
    standIn.engine.WriteRegCfg(path_ + "/data");
    testsupport::WriteFile(path_ + "/platform.ini", standIn.PlatformIni());
}

ProgramFolder::ProgramFolder(const std::string& root, const std::string& name,
                             const std::string& platformIni, const std::string& regCfg)
    : path_(root + "/" + name) {
    CopyProgram();
    testsupport::WriteFile(path_ + "/data/reg.cfg", regCfg);
    testsupport::WriteFile(path_ + "/platform.ini", platformIni);
}

// Copying and linking both throw when the target exists, so root/name has to be a folder that no
// earlier ProgramFolder has filled.
void ProgramFolder::CopyProgram() {
    fs::create_directories(path_ + "/data");
    for (const auto& entry : fs::directory_iterator(TOVI_DIST_DIR)) {
        const std::string file = entry.path().filename().string();
        // Logs of earlier runs in the build folder must not come along, because LogLines would
        // take them for this run's. data and platform.ini are left out since the test supplies its
        // own.
        if (file == "data" || file.find(".debug.txt") != std::string::npos ||
            file.find("_Output.txt") != std::string::npos || file == "platform.ini" ||
            file == "Updater.ini" || (file.rfind("Updater", 0) == 0 && entry.is_directory()))
            continue;
        // The program takes its folder from its own path, the bridge registers its own path.
        if (file == "tovi" || file == "libtovibridge.so")
            fs::copy_file(entry.path(), path_ + "/" + file);
        else
            fs::create_symlink(entry.path(), path_ + "/" + file);
    }
}

std::vector<std::string> ProgramFolder::LogLines() const {
    std::vector<std::string> lines;
    for (const auto& entry : fs::directory_iterator(path_)) {
        if (entry.path().filename().string().find(".debug.txt") == std::string::npos) continue;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // The log is in code page 936; converting it lets tests search with their UTF-8
            // literals.
            lines.push_back(platform::Utf8FromCp936(line));
        }
    }
    return lines;
}

// The search starts at the first line on each poll, so text that was logged before this call also
// counts.
bool ProgramFolder::WaitForLog(const std::string& text, std::chrono::milliseconds limit) const {
    return WaitFor([&] { return FindLine(LogLines(), text) >= 0; }, limit);
}

UserFolders::UserFolders(const std::string& root)
    : config(root + "/config"), runtime(root + "/runtime") {
    fs::create_directories(config);
    fs::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    // The optional keeps "not set" apart from "set but empty", so the destructor can restore
    // either state exactly.
    if (const char* v = std::getenv("XDG_CONFIG_HOME")) oldConfig_ = v;
    if (const char* v = std::getenv("XDG_RUNTIME_DIR")) oldRuntime_ = v;
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}

UserFolders::~UserFolders() {
    if (oldConfig_)
        ::setenv("XDG_CONFIG_HOME", oldConfig_->c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    if (oldRuntime_)
        ::setenv("XDG_RUNTIME_DIR", oldRuntime_->c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

// The argument array is complete before the fork, leaving the child nothing to do but execv. If
// that fails, the child ends with 127, which WaitExit then reports.
ClientProcess::ClientProcess(const ProgramFolder& folder, const std::vector<std::string>& arguments) {
    const std::string program = folder.File("tovi");
    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The child inherits this process's environment: the tests set the per-user folders and the
    // offscreen platform there.
    pid_ = ::fork();
    if (pid_ == 0) {
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
}

ClientProcess::~ClientProcess() {
    // A known status means the child is already reaped and its pid may belong to another process.
    // A pid of -1 from a failed fork must not reach kill, where it addresses every process the
    // user may signal.
    if (pid_ <= 0 || status_) return;
    ::kill(pid_, SIGTERM);
    if (!WaitExit(std::chrono::seconds(10))) {
        ::kill(pid_, SIGKILL);
        WaitExit(std::chrono::seconds(10));
    }
}

std::optional<int> WaitForExit(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        // A child ended by SIGTERM (15) gives 143. The check comes before the deadline test, so a
        // limit of zero still polls once.
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (r < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::optional<int> ClientProcess::WaitExit(std::chrono::milliseconds limit) {
    // A child can be reaped once, so the status is kept for later calls.
    if (!status_) status_ = WaitForExit(pid_, limit);
    return status_;
}

bool ClientProcess::Running() {
    return !WaitExit(std::chrono::milliseconds(0));
}

std::optional<int64_t> SendCopyData(pid_t window, uint32_t code, const std::string& payload,
                                    int timeoutMs) {
    int64_t result = 0;
    if (!platform::CopyDataClient::Send(static_cast<uint32_t>(window), platform::kCopyDataKind,
                                        code, 0, payload, timeoutMs, &result))
        return std::nullopt;
    return result;
}

std::optional<int64_t> SendWindowMessage(pid_t window, uint32_t message, uint32_t wParam,
                                         std::optional<int32_t> lParam) {
    std::string payload;
    // Without lParam the payload stays empty, which differs from an lParam of 0, sent as four zero
    // bytes. The order is lowest byte first: -2 becomes FE FF FF FF.
    if (lParam) {
        payload.resize(4);
        for (int i = 0; i < 4; ++i)
            payload[i] = static_cast<char>(static_cast<uint32_t>(*lParam) >> (8 * i));
    }
    int64_t result = 0;
    if (!platform::CopyDataClient::Send(static_cast<uint32_t>(window),
                                        platform::kWindowMessageKind, message, wParam, payload,
                                        2000, &result))
        return std::nullopt;
    return result;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The condition is tested at least once, even with a limit of zero, and once more after
        // the last sleep.
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

std::vector<std::string> Matching(const std::vector<std::string>& lines, const std::string& text) {
    std::vector<std::string> found;
    for (const auto& line : lines)
        if (line.find(text) != std::string::npos) found.push_back(line);
    return found;
}

int FindLine(const std::vector<std::string>& lines, const std::string& text, int from) {
    for (int i = std::max(from, 0); i < static_cast<int>(lines.size()); ++i)
        if (lines[static_cast<size_t>(i)].find(text) != std::string::npos) return i;
    return -1;
}

void ExpectWellFormedLog(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        // Failure messages quote at most 80 bytes, so an overlong line does not flood the test
        // output.
        const std::string start = line.substr(0, 80);
        EXPECT_TRUE(line.size() >= 15 && line[0] == '[' && line[9] == '-' && line[13] == ']')
            << start;
        EXPECT_NE(line.substr(15, 6), "FORGED") << start;
        EXPECT_LT(line.size(), 5000u) << start;
        // The bytes are compared as unsigned: as negative chars, the bytes of UTF-8 text from 0x80
        // up would count as control bytes. A tab counts as one too.
        EXPECT_EQ(std::count_if(line.begin(), line.end(),
                                [](unsigned char c) { return c < 0x20 || c == 0x7F; }),
                  0)
            << start;
    }
}

}  // namespace uitest
