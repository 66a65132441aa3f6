// Updater: the finishing program of an update.  The updater library starts it in the program
// folder as
//
//     Updater <process id> <program path> [<argument>]
//
// once the new files are unpacked in "<program folder>/Updater.staging".  It waits for that
// process (the client) to end, moves the staged files over the program folder, records the
// version it installed (platform/updaterecord.h) and starts the program again, once, with the
// argument when one was given.  Nothing is read from a shell; the program is started with an
// argument vector.

#include "platform/codepage.h"
#include "platform/fileio.h"
#include "platform/numberparse.h"
#include "platform/process.h"
#include "platform/updaterecord.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// How long the client may take to end before the update is given up (its files stay staged).
constexpr std::chrono::seconds kExitWait{60};

std::optional<pid_t> ParsePid(const char* text) {
    const auto value =
        platform::ParseInteger<int32_t>(text, {.wholeText = true, .saturate = false, .bare = true});
    if (!value || *value <= 0) return std::nullopt;
    return static_cast<pid_t>(*value);
}

// True once the process has ended (or never existed); false when it still runs at the deadline.
bool WaitForExit(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + kExitWait;
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        // Readable once the process has terminated, whoever its parent is.
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fd, POLLIN, 0};
            int r = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
            if (r < 0 && errno == EINTR) continue;
            ::close(fd);
            return r > 0;
        }
    }
    if (errno == ESRCH) return true;
    while (::kill(pid, 0) == 0 || errno == EPERM) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// A staged file takes the permissions of the installed file it replaces: archives carry no
// modes, and the program and its tools must stay executable.
void KeepMode(const std::string& staged, const std::string& installed) {
    auto from = platform::KernelPath(installed);
    auto to = platform::KernelPath(staged);
    struct stat st {};
    if (!from || !to || ::lstat(from->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    ::chmod(to->c_str(), st.st_mode & 07777);
}

// Moves everything under `from` over `to` (both CP936), folder by folder; a staged file replaces
// the installed one in a single rename.  Links are not followed and not installed.  True when
// every entry was moved.
bool MoveTree(const std::string& from, const std::string& to) {
    auto names = platform::ListFolder(from);
    if (!names) return false;
    bool ok = true;
    for (const auto& name : *names) {
        const std::string source = from + "/" + name;
        const std::string target = to + "/" + name;
        auto info = platform::StatPath(source, false);
        if (!info || info->isSymlink) {
            ok = false;
            continue;
        }
        if (info->isDirectory) {
            auto existing = platform::StatPath(target, false);
            if (existing && !existing->isDirectory) platform::RemoveFile(target);
            // A new folder of the program is open to every user of it, as the others are.
            ok = platform::MakeDir(target, 0755) && MoveTree(source, target) && ok;
        } else {
            KeepMode(source, target);
            if (!platform::RenamePath(source, target)) {
                std::fprintf(stderr, "Updater: cannot install %s\n", target.c_str());
                ok = false;
            }
        }
    }
    return ok;
}

// Removes the emptied staging folders, deepest first.
void RemoveEmptyFolders(const std::string& folder) {
    if (auto names = platform::ListFolder(folder)) {
        for (const auto& name : *names) {
            auto info = platform::StatPath(folder + "/" + name, false);
            if (info && info->isDirectory) RemoveEmptyFolders(folder + "/" + name);
        }
    }
    platform::RemoveDir(folder);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: Updater <process id> <program path> [<argument>]\n");
        return 2;
    }
    auto pid = ParsePid(argv[1]);
    auto program = platform::StrictCp936FromUtf8(argv[2]);
    std::optional<std::string> argument;
    if (argc == 4) argument = platform::StrictCp936FromUtf8(argv[3]);
    if (!pid || !program || program->empty() || (*program)[0] != '/' || (argc == 4 && !argument)) {
        std::fprintf(stderr, "Updater: bad arguments\n");
        return 2;
    }
    const std::string folder = program->substr(0, program->find_last_of('/'));
    const std::string staging = (folder.empty() ? std::string() : folder) + "/Updater.staging";

    if (!WaitForExit(*pid)) {
        std::fprintf(stderr, "Updater: process %d did not end; the update stays staged\n", *pid);
        return 1;
    }
    // Read before the move: the record is the library's, whatever the packages carry.
    platform::UpdateRecord record = platform::ReadUpdateRecord(folder);
    const bool staged = platform::IsDirectory(staging);
    bool installed = true;
    if (staged) {
        installed = MoveTree(staging, folder.empty() ? std::string("/") : folder);
        RemoveEmptyFolders(staging);
    }
    // The version handed over becomes the program folder's only when every file of it is in
    // place.  Otherwise it stays pending: the client started below goes on at its version and
    // does not install it again at once.
    if (record.pending != 0) {
        installed = installed && staged;
        if (installed) {
            record.installed = record.pending;
            record.pending = 0;
        } else {
            std::fprintf(stderr, "Updater: version %u was not installed whole\n", record.pending);
        }
        if (!platform::WriteUpdateRecord(folder, record))
            std::fprintf(stderr, "Updater: cannot record the update in %s\n",
                         platform::UpdateRecordPath(folder).c_str());
    }

    // The client is started again, once, even after a partial install, so that the user keeps it.
    std::vector<std::string> command = {*program};
    if (argument) command.push_back(*argument);
    platform::SpawnOptions options;
    options.workingDir = folder.empty() ? std::string("/") : folder;
    options.searchPath = false;
    if (!platform::SpawnProcess(command, options)) {
        std::fprintf(stderr, "Updater: cannot start %s\n", argv[2]);
        return 1;
    }
    return installed ? 0 : 1;
}
