/*
 * Writes a configuration into the private work folder, starts nginx with it and polls until the
 * port accepts a connection. The constructor repeats this with new ports until one works, and
 * port_ is set at that point. Stop ends the process but keeps the port, root and extra
 * configuration, from which the public Start brings the server back.
 */
#include "nginxserver.h"

#include "freeport.h"
#include "platform/process.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace testsupport {

namespace {

constexpr const char* kNginx = "/usr/sbin/nginx";

std::string CurrentUserName() {
    // An id without a passwd entry gives a null result, hence the fallback.
    passwd* pw = ::getpwuid(::geteuid());
    return pw ? pw->pw_name : "root";
}

}  // namespace

NginxServer::NginxServer(const std::string& root, const std::string& extraConfig) {
    // The port may be taken between picking and binding: try a few.
    for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
        uint16_t port = PickFreePort();
        if (port != 0 && Start(root, extraConfig, port)) port_ = port;
    }
}

NginxServer::~NginxServer() {
    Stop();
}

std::string NginxServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string NginxServer::errorLog() const {
    return ReadFile(work_.File("error.log"));
}

bool NginxServer::Start(const std::string& root, const std::string& extraConfig, uint16_t port) {
    root_ = root;
    extraConfig_ = extraConfig;
    const std::string& w = work_.path();
    std::string config;
    // Run as root (as CI does), nginx would hand its work to "nobody", who cannot read the test's
    // private folders; name the current user instead.
    if (::geteuid() == 0) config += "user " + CurrentUserName() + ";\n";
    // With neither a daemon nor a master process, the spawned process is the server itself, so
    // pid_ is the one to signal and wait for.
    config += "daemon off;\nmaster_process off;\nworker_processes 1;\n";
    config += "pid " + w + "/nginx.pid;\nerror_log " + w + "/error.log warn;\n";
    config += "events { worker_connections 64; }\nhttp {\n  access_log off;\n";
    // Without these lines nginx would use its built-in folders, outside the work folder.
    for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        config += std::string("  ") + kind + "_temp_path " + w + "/" + kind + ";\n";
    config += "  default_type application/octet-stream;\n";
    config += "  server {\n    listen 127.0.0.1:" + std::to_string(port) + ";\n";
    config += "    root " + root + ";\n" + extraConfig + "\n  }\n}\n";
    WriteFile(work_.File("nginx.conf"), config);

    auto pid = platform::SpawnProcess(
        {kNginx, "-p", w, "-c", work_.File("nginx.conf"), "-e", work_.File("error.log")});
    if (!pid) return false;
    pid_ = *pid;
    // Up to 500 tries with 10 ms between them, so at least about 5 seconds before giving up.
    for (int i = 0; i < 500; ++i) {
        if (CanConnect(port)) return true;
        if (platform::WaitProcess(pid_, 0)) {  // it ended: most likely the port was taken
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Stop();
    return false;
}

bool NginxServer::Start() {
    // A server with a pid counts as running and is left alone. Port 0 means that the constructor
    // never got one up, so there is nothing to bring back.
    return pid_ > 0 || (port_ != 0 && Start(root_, extraConfig_, port_));
}

void NginxServer::Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // SIGTERM gets a limited wait; after that SIGKILL ends the process, and the second wait
    // collects it.
    if (!platform::WaitProcess(pid_, 5000)) {
        ::kill(pid_, SIGKILL);
        platform::WaitProcess(pid_);
    }
    pid_ = -1;
}

}  // namespace testsupport
