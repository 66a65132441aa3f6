/*
 * Runs tovi-standin as a child process for the tests and fetches pages from it with a small HTTP
 * client. The constructor tries random port offsets until StartAt has read the line "ready" from
 * the program's standard output; the lines before it are kept, and Port and dataFolder answer from
 * them. Later output comes through ReadLine, which shares one buffer between the start and
 * WaitForLine. The process id is valid only until the child has been collected, after which it is
 * -1, so that the destructor does not signal a process that is gone.
 */
#include "standinprocess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

// POSIX leaves this declaration to the program. It is passed to posix_spawn so that the child gets
// the test's environment.
extern char** environ;

namespace tooltest {
namespace {

using Clock = std::chrono::steady_clock;

// Binds the port on the loopback address and lets it go at once. The answer holds only for that
// moment: another process can take the port before the program does, which StartAt then sees as a
// failed start.
bool PortFree(int type, uint16_t port) {
    int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

bool AllFree(int offset) {
    // The web sites share the one TCP port; every other service has a UDP port.
    const uint16_t http = StandinBasePorts().at("web-pages");
    for (const auto& [name, port] : StandinBasePorts()) {
        // The kind of socket is chosen by the base port, before the offset is added. Port 8080
        // comes up once for each web site and is simply tested again.
        if (!PortFree(port == http ? SOCK_STREAM : SOCK_DGRAM,
                      static_cast<uint16_t>(port + offset)))
            return false;
    }
    return true;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

const std::map<std::string, uint16_t>& StandinBasePorts() {
    static const std::map<std::string, uint16_t> ports = {
        {"account-site", 8080},        {"game-info-site", 8080},      {"mini-site", 8080},
        {"web-pages", 8080},           {"update-server", 8080},       {"install-reports", 8080},
        {"check-server", 8080},        {"game-downloads", 8080},      {"game-info-service", 16300},
        {"statistics-service", 16400}, {"analysis-service", 17000},   {"engine-registration", 6456},
        {"engine-login", 6457},        {"engine-peer-sources", 6458}, {"engine-url-sources", 6459},
        {"engine-nat-test", 6460},
    };
    return ports;
}

StandinProcess::StandinProcess(std::vector<std::string> args) {
    std::mt19937 random(std::random_device{}());
    // Offsets that keep every port between 20000 and 65535.
    std::uniform_int_distribution<int> offsets(14000, 48000);
    // The lowest base port gives at least 6456 + 14000 = 20456, the highest at most 17000 + 48000
    // = 65000. An offset with a taken port uses up one of the 20 attempts.
    for (int attempt = 0; attempt < 20 && !ready_; ++attempt) {
        const int offset = offsets(random);
        if (AllFree(offset)) StartAt(args, offset);
    }
}

StandinProcess::~StandinProcess() {
    // SIGTERM comes first so that the program can remove its temporary files. Terminate returns an
    // optional, so an exit status of 0 still counts as ended; only a missing status leads to
    // SIGKILL.
    if (pid_ > 0 && !Terminate(10000)) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
    if (!errorFile_.empty()) ::unlink(errorFile_.c_str());
}

bool StandinProcess::StartAt(const std::vector<std::string>& args, int offset) {
    std::vector<std::string> argv = {TOVI_DIST_DIR "/tovi-standin", "--port-offset",
                                     std::to_string(offset)};
    argv.insert(argv.end(), args.begin(), args.end());
    // posix_spawn wants a null-terminated array of char pointers. They point into the strings of
    // `argv`, which must not change until the spawn is done.
    std::vector<char*> pointers;
    for (auto& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);

    int pipeFds[2];
    // With O_CLOEXEC the child keeps only the copy made as its descriptor 1. The parent closes its
    // own write end after the spawn, since the end of the output shows only when no writer is
    // left.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    char errorPath[] = "/tmp/tovi-standin-test-stderr-XXXXXX";
    // A file and not a second pipe: nobody reads the errors while the program runs, and a full
    // pipe would block it.
    const int errorFd = ::mkstemp(errorPath);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    if (errorFd >= 0) posix_spawn_file_actions_adddup2(&actions, errorFd, 2);
    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (errorFd >= 0) ::close(errorFd);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        // posix_spawn returns the error number itself, so it is used here instead of errno.
        failure_ = std::string("cannot start tovi-standin: ") + std::strerror(spawned);
        return false;
    }
    pid_ = pid;
    out_ = pipeFds[0];
    errorFile_ = errorPath;
    offset_ = offset;
    lines_.clear();
    pending_.clear();
    // The limit of 60 seconds applies to each line, not to the whole start.
    while (auto line = ReadLine(60000)) {
        if (*line == "ready") {
            ready_ = true;
            return true;
        }
        lines_.push_back(*line);
    }
    // It ended (a port was taken meanwhile) or hung: collect it and say why.
    int status = 0;
    // With WNOHANG a result of 0 means that the child still runs; it is then killed and collected
    // with a blocking wait.
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
    // Read after the process has ended, so the error text is complete.
    failure_ = ReadAll(errorFile_);
    ::unlink(errorFile_.c_str());
    errorFile_.clear();
    ::close(out_);
    out_ = -1;
    pid_ = -1;
    return false;
}

std::optional<std::string> StandinProcess::ReadLine(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The buffer is searched before the time is checked, so a complete line already received
        // is returned even when the time is up. One read can bring several lines; the rest stays
        // in pending_ for the next call.
        const size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (out_ < 0 || left <= 0) return std::nullopt;
        pollfd p{out_, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return std::nullopt;
        char block[4096];
        const ssize_t n = ::read(out_, block, sizeof block);
        // The end of the output and a read error look like a timeout to the caller, and an
        // unfinished last line stays in the buffer.
        if (n <= 0) return std::nullopt;
        pending_.append(block, static_cast<size_t>(n));
    }
}

uint16_t StandinProcess::Port(const std::string& service) const {
    for (const std::string& line : lines_) {
        std::istringstream fields(line);
        std::string name, protocol, host;
        unsigned port = 0;
        // Lines without four fields ending in a number are passed over, so other announcements do
        // no harm.
        if (fields >> name >> protocol >> host >> port && name == service)
            return static_cast<uint16_t>(port);
    }
    return 0;
}

std::string StandinProcess::dataFolder() const {
    for (const std::string& line : lines_)
        if (line.rfind("data ", 0) == 0) return line.substr(5);
    return {};
}

std::optional<std::string> StandinProcess::WaitForLine(const std::string& prefix, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        auto line = ReadLine(static_cast<int>(left));
        if (!line) return std::nullopt;
        // Lines that do not match are dropped and cannot be waited for later, so wait for several
        // lines in the order in which they are printed.
        if (line->rfind(prefix, 0) == 0) return line;
    }
}

std::optional<int> StandinProcess::Terminate(int timeoutMs) {
    if (pid_ <= 0) return std::nullopt;
    ::kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // The system may give the number of a collected process to another one. After a
            // timeout pid_ stays set, so that the destructor can still kill the child.
            pid_ = -1;
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            return 128 + WTERMSIG(status);
        }
        if (Clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

HttpReply HttpGet(uint16_t port, const std::string& target) {
    HttpReply reply;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // The limit applies to each recv call, not to the whole reply.
    timeval wait{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return reply;
    }
    // HTTP/1.0 asks for one reply per connection. The loop below reads until the server closes and
    // takes no notice of a Content-Length.
    const std::string request =
        "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    // MSG_NOSIGNAL turns a closed connection into an error return; SIGPIPE would end the test
    // program.
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
        ::close(fd);
        return reply;
    }
    std::string data;
    char block[8192];
    ssize_t n;
    while ((n = ::recv(fd, block, sizeof block, 0)) > 0) data.append(block, static_cast<size_t>(n));
    ::close(fd);
    const size_t headEnd = data.find("\r\n\r\n");
    // Anything but a complete head with an HTTP/1.1 status line leaves status 0, the same as a
    // refused connection.
    if (headEnd == std::string::npos || data.compare(0, 9, "HTTP/1.1 ") != 0) return reply;
    reply.status = std::atoi(data.c_str() + 9);
    std::istringstream head(data.substr(0, headEnd));
    std::string line;
    std::getline(head, line);
    while (std::getline(head, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        // getline leaves the carriage return at the end: " image/png\r" becomes "image/png". A
        // header sent twice keeps its last value.
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        if (!value.empty() && value.back() == '\r') value.pop_back();
        reply.headers[name] = value;
    }
    reply.body = data.substr(headEnd + 4);
    return reply;
}

}  // namespace tooltest
