#include "ftpdaemon.h"

#include "freeport.h"
#include "platform/process.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace testsupport {

namespace {

constexpr const char* kProftpd = "/usr/sbin/proftpd";
// crypt(3) SHA-512 of the fixed password "s3cret-pw", so no crypt library is needed here.
constexpr const char* kPasswordHash =
    "$6$toviTestSalt$IaV.dKxV3NwmQm/IUs3zIT6E9Ik4CUM2qDtdzCs6P3.XozHc0/Nifl1E8IZZip4YJLHIiB0xNJa."
    "4U7MZ558l/";

std::string CurrentUserName() {
    passwd* pw = ::getpwuid(::geteuid());
    return pw ? pw->pw_name : "root";
}

std::string CurrentGroupName() {
    group* gr = ::getgrgid(::getegid());
    return gr ? gr->gr_name : "root";
}

// Starts proftpd in a process group of its own (its sessions are forked into it, so Stop() ends
// them with the daemon), its start-up messages going to `output`.  -1 when it could not start.
pid_t SpawnDaemon(const std::string& config, const std::string& output) {
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out < 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        ::execl(kProftpd, kProftpd, "--nodaemon", "--config", config.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out);
    if (pid > 0) ::setpgid(pid, pid);  // also here, so a kill right after the fork finds the group
    return pid;
}

// Ends the daemon and its sessions: politely first, then for sure.
void EndDaemon(pid_t pid) {
    ::kill(-pid, SIGTERM);
    if (!platform::WaitProcess(pid, 5000)) ::kill(-pid, SIGKILL);
    platform::WaitProcess(pid, 5000);
    // Sessions that outlive the daemon were forked by it and are collected by init.
    ::kill(-pid, SIGKILL);
}

}  // namespace

FtpDaemon::FtpDaemon(const std::string& root, const FtpDaemonOptions& options)
    : root_(root), options_(options) {
    // The port may be taken between picking and binding: try a few.
    for (int attempt = 0; attempt < 5 && !running_; ++attempt) {
        uint16_t port = PickFreePort();
        if (port != 0 && StartOn(port)) port_ = port;
    }
}

FtpDaemon::~FtpDaemon() {
    Stop();
}

std::string FtpDaemon::Url(const std::string& path) const {
    return "ftp://" + user_ + ":" + password_ + "@127.0.0.1:" + std::to_string(port_) + path;
}

std::string FtpDaemon::AnonymousUrl(const std::string& path) const {
    return "ftp://127.0.0.1:" + std::to_string(port_) + path;
}

std::string FtpDaemon::errorLog() const {
    // What it said before its log was open (a configuration it refused), then the log.
    std::string log;
    for (const char* name : {"proftpd.out", "proftpd.log"}) {
        if (std::filesystem::exists(work_.File(name))) log += ReadFile(work_.File(name));
    }
    return log;
}

bool FtpDaemon::Start() {
    return !running_ && port_ != 0 && StartOn(port_);
}

void FtpDaemon::WriteConfig(uint16_t port) {
    const std::string& w = work_.path();
    const bool asRoot = ::geteuid() == 0;
    // The virtual user owns what it stores as the current user does, so the test reads it back.
    WriteFile(work_.File("passwd"),
              user_ + ":" + kPasswordHash + ":" + std::to_string(::geteuid()) + ":" +
                  std::to_string(::getegid()) + "::" + root_ + ":/bin/false\n");
    WriteFile(work_.File("group"), user_ + ":x:" + std::to_string(::getegid()) + ":\n");
    // proftpd refuses password files that others may read.
    ::chmod(work_.File("passwd").c_str(), 0600);
    ::chmod(work_.File("group").c_str(), 0600);

    std::string c;
    c += "ServerType standalone\nServerName \"tovi test\"\nServerIdent on \"tovi test ready\"\n";
    c += "DefaultAddress 127.0.0.1\nSocketBindTight on\nUseIPv6 off\n";
    c += "Port " + std::to_string(port) + "\n";
    c += "PidFile " + w + "/proftpd.pid\nScoreboardFile " + w + "/proftpd.scoreboard\n";
    c += "SystemLog " + w + "/proftpd.log\nTransferLog none\nWtmpLog off\n";
    c += "UseReverseDNS off\nMaxInstances 64\nMaxLoginAttempts 100\nUmask 022\n";
    c += "AuthOrder mod_auth_file.c\nAuthUserFile " + w + "/passwd\nAuthGroupFile " + w +
         "/group\nRequireValidShell off\n";
    // No PAM, no delays after failed logins, no control socket in /run, no capability games.
    c += "<IfModule mod_auth_pam.c>\n  AuthPAM off\n</IfModule>\n";
    c += "<IfModule mod_delay.c>\n  DelayEngine off\n</IfModule>\n";
    c += "<IfModule mod_ctrls.c>\n  ControlsEngine off\n</IfModule>\n";
    c += "<IfModule mod_cap.c>\n  CapabilitiesEngine off\n</IfModule>\n";
    // The daemon and its sessions run as the current user; as root (CI), they are shut into the
    // root folder too, so paths start at it.
    c += "User " + CurrentUserName() + "\nGroup " + CurrentGroupName() + "\n";
    if (asRoot) c += "RootLogin on\nDefaultRoot ~\n";
    c += "AllowOverwrite on\n";
    c += std::string("AllowStoreRestart ") + (options_.allowStoreRestart ? "on" : "off") + "\n";
    if (options_.anonymous) {
        c += "<Anonymous " + root_ + ">\n  User " + user_ + "\n  Group " + user_ + "\n";
        c += "  UserAlias anonymous " + user_ + "\n  RequireValidShell off\n";
        c += "  <Limit WRITE>\n    DenyAll\n  </Limit>\n</Anonymous>\n";
    }
    c += options_.extraConfig + "\n";
    WriteFile(work_.File("proftpd.conf"), c);
}

bool FtpDaemon::StartOn(uint16_t port) {
    WriteConfig(port);
    pid_ = SpawnDaemon(work_.File("proftpd.conf"), work_.File("proftpd.out"));
    if (pid_ < 0) return false;
    for (int i = 0; i < 1000; ++i) {
        if (CanConnect(port)) {
            running_ = true;
            return true;
        }
        if (platform::WaitProcess(pid_, 0)) {  // it ended: a bad configuration or a taken port
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Stop();
    return false;
}

void FtpDaemon::Stop() {
    running_ = false;
    if (pid_ <= 0) return;
    EndDaemon(pid_);
    pid_ = -1;
}

}  // namespace testsupport
