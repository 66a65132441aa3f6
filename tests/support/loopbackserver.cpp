/*
 * Accepts loopback connections on one thread and hands each to the handler on a worker thread. The
 * accept loop, the workers and Stop share the list of open sockets and the list of threads under
 * one lock. Stop must end the accept thread first, then shut the sockets down, then join the
 * workers. The free functions are blocking helpers that handlers use to read, write and wait on
 * their socket.
 */
#include "loopbackserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace testsupport {

LoopbackServer::LoopbackServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) return;
    sockaddr_in addr{};
    // The port stays 0, so bind lets the kernel choose one and getsockname reads it back.
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        ::close(listener_);
        listener_ = -1;
        return;
    }
    port_ = ntohs(addr.sin_port);
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
    Stop();
}

std::string LoopbackServer::HttpUrl(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void LoopbackServer::AcceptLoop() {
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        // The 50 ms limit lets the loop see stopping_ even when nobody connects.
        if (::poll(&p, 1, 50) <= 0) continue;
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++connections_;
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            ::close(fd);
            break;
        }
        sockets_.push_back(fd);
        workers_.emplace_back([this, fd] {
            handler_(fd);
            // Waits until the accept loop has stored this thread. Erasing and closing under one
            // lock keeps Stop from shutting down a number the kernel has given to another socket.
            std::lock_guard<std::mutex> lock(mutex_);
            sockets_.erase(std::find(sockets_.begin(), sockets_.end(), fd));
            ::close(fd);
        });
    }
}

void LoopbackServer::Stop() {
    if (stopping_.exchange(true)) return;
    if (acceptThread_.joinable()) acceptThread_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
        workers.swap(workers_);
    }
    // Joined without the lock, because each worker needs it to finish.
    for (auto& t : workers) t.join();
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
}

std::string ReadUntil(int fd, const std::string& delimiter) {
    std::string data;
    char c;
    while (data.size() < delimiter.size() ||
           data.compare(data.size() - delimiter.size(), delimiter.size(), delimiter) != 0) {
        // One byte at a time, so nothing after the delimiter is taken from the socket.
        ssize_t n = ::recv(fd, &c, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data += c;
    }
    return data;
}

bool SendAll(int fd, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

void WaitForClose(int fd) {
    char buffer[256];
    for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
    }
}

std::string ChunkedBody(const std::string& data) {
    std::string body;
    size_t at = 0;
    // Twenty bytes go out as chunks of 1, 4, 13 and 2; the 13 is written as "D;name=value".
    for (size_t size = 1; at < data.size(); size = std::min<size_t>(size * 3 + 1, 65536)) {
        const size_t n = std::min(size, data.size() - at);
        char line[40];
        std::snprintf(line, sizeof(line), n == 13 ? "%zX;name=value\r\n" : "%zx\r\n", n);
        body += line;
        body.append(data, at, n);
        body += "\r\n";
        at += n;
    }
    return body + "0\r\nX-Checksum: none\r\n\r\n";
}

}  // namespace testsupport
