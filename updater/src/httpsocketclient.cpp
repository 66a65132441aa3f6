/*
 * Sends one GET over a non-blocking IPv4 socket and collects the reply. The calls go in order:
 * Connect, Get, ReceiveHead, then ReceiveBody or repeated Receive, and Close. Connect may return
 * while the TCP handshake is still running, so a refused connection can first show up in Get.
 * Waiting for the socket is done with poll, under a time limit. The methods share socket_, where
 * -1 means closed and makes Get and Receive fail at once.
 */
#include "httpsocketclient.h"

#include "replyheader.h"

#include "platform/platformsettings.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace updater {
namespace {

constexpr int kConnectAttempts = 3;
constexpr int kSocketTimeoutMs = 2000;
constexpr int kWritableWaitMs = 2000;
constexpr int kReceiveWaitMs = 3000;
constexpr uint16_t kHttpPort = 80;

// Waits for `events` on the socket: 1 ready, 0 time-out, -1 error.
int WaitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    for (;;) {
        int r = ::poll(&p, 1, timeoutMs);
        // A signal starts the wait again with the full time-out, so the total can exceed
        // timeoutMs.
        if (r < 0 && errno == EINTR) continue;
        return r < 0 ? -1 : (r == 0 ? 0 : 1);
    }
}

// One connection attempt: the socket (non-blocking, connecting or connected), or -1.  `fatal`
// is set for failures that another attempt cannot mend.
int TryConnect(const platform::HostPort& target, bool& fatal) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    // Whole seconds only: 2000 ms gives 2 s, and a value such as 2500 would still give 2 s.
    timeval tv{kSocketTimeoutMs / 1000, 0};
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
        ::close(fd);
        fatal = true;
        return -1;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // A host that does not resolve ends all attempts. Of several IPv4 addresses the first is used.
    if (::getaddrinfo(target.host.c_str(), nullptr, &hints, &found) != 0 || !found) {
        ::close(fd);
        fatal = true;
        return -1;
    }
    // Copied out because freeaddrinfo releases the list that ai_addr points into.
    sockaddr_in address = *reinterpret_cast<sockaddr_in*>(found->ai_addr);
    ::freeaddrinfo(found);
    address.sin_port = htons(target.port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ||
        errno == EINPROGRESS)
        return fd;
    ::close(fd);
    return -1;
}

}  // namespace

HttpSocketClient::~HttpSocketClient() {
    Close();
}

int HttpSocketClient::Connect(const std::string& host) {
    if (Close() != 0) return -1;
    auto target = platform::ParseHostPort(host, kHttpPort);
    if (!target) return -1;
    // Another attempt follows only when creating the socket or starting the connection failed at
    // once. A failure during a pending handshake is past this loop and is left to Get.
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        bool fatal = false;
        int fd = TryConnect(*target, fatal);
        if (fd >= 0) {
            socket_ = fd;
            host_ = host;
            return 0;
        }
        if (fatal) return -1;
    }
    return -1;
}

std::string HttpSocketClient::BuildRequest(const std::string& host, const std::string& path,
                                           int64_t first, int64_t last) {
    std::string request = "GET " + path + " HTTP/1.1\r\n";
    request += "Host: " + host + "\r\n";
    request += "Accept: */*\r\n";
    request += "Pragma: no-cache\r\n";
    request += "Cache-Control: no-cache\r\n";
    // Both ends are inclusive: 0 and 99 ask for 100 bytes. If either one is -1 the header is left
    // out and the whole file is requested.
    if (first != -1 && last != -1)
        request += "Range: bytes=" + std::to_string(first) + "-" + std::to_string(last) + "\r\n";
    request += "Connection: close\r\n\r\n";
    return request;
}

int HttpSocketClient::Get(const std::string& path, int64_t first, int64_t last) {
    if (socket_ < 0) return -1;
    const std::string request = BuildRequest(host_, path, first, last);
    // Writable means that a pending connection has completed; its outcome is in SO_ERROR.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWritableWaitMs);
    // The deadline covers the pending connection and the whole request together; a partial send
    // does not renew it.
    size_t sent = 0;
    while (sent < request.size()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || WaitFor(socket_, POLLOUT, static_cast<int>(left.count())) != 1)
            return -1;
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            return -1;
        // MSG_NOSIGNAL turns a connection closed by the peer into an error return; without it
        // SIGPIPE could end the host process.
        ssize_t n = ::send(socket_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return -1;
        sent += static_cast<size_t>(n);
    }
    return 0;
}

int HttpSocketClient::Receive(char* buffer, int size) {
    if (socket_ < 0 || size <= 0) return -1;
    int ready = WaitFor(socket_, POLLIN, kReceiveWaitMs);
    if (ready <= 0) return ready;
    for (;;) {
        ssize_t n = ::recv(socket_, buffer, static_cast<size_t>(size), 0);
        if (n < 0 && errno == EINTR) continue;
        // poll may report data that recv then does not find; this counts as a time-out, not an
        // error.
        if (n < 0 && errno == EAGAIN) return 0;
        return static_cast<int>(n);
    }
}

int HttpSocketClient::Close() {
    if (socket_ < 0) return 0;
    int rc = ::close(socket_);
    // Forgotten even when close fails: the number may already belong to another file, so a second
    // close could hit that one.
    socket_ = -1;
    return rc == 0 ? 0 : -1;
}

bool HttpSocketClient::ReceiveHead(std::string& head, std::string& body) {
    std::string data;
    char block[4096];
    for (;;) {
        // The search runs over everything received so far, so a blank line split between two
        // blocks is still found. Bytes behind it already belong to the body and are handed to the
        // caller.
        if (auto end = FindHeadEnd(data)) {
            if (*end >= kMaxReplyHead) break;
            head = data.substr(0, *end);
            body = data.substr(*end);
            return true;
        }
        if (data.size() >= kMaxReplyHead) break;
        int n = Receive(block, sizeof block);
        if (n <= 0) break;
        data.append(block, static_cast<size_t>(n));
    }
    head = std::move(data);
    body.clear();
    return false;
}

bool HttpSocketClient::ReceiveBody(std::string& body, uint64_t length, size_t headLength,
                                   size_t limit, int misses) {
    char block[8192];
    int missed = 0;
    for (;;) {
        // A length of 0 means that none is known. With a length of 100 and 130 bytes received, the
        // body is cut to 100. The body may already hold the bytes that came with the head, and
        // they count too.
        if (length != 0 && body.size() >= length) {
            body.resize(length);
            return headLength + body.size() <= limit;
        }
        if (headLength + body.size() > limit) return false;
        int n = Receive(block, sizeof block);
        if (n > 0) {
            missed = 0;
            body.append(block, static_cast<size_t>(n));
            continue;
        }
        // Receive gives 0 for a closed connection as well as for silence, so a body of unknown
        // length ends here successfully with what has arrived. With a known length, the same end
        // means that bytes are lacking.
        if (n < 0 || ++missed >= misses) return length == 0 && headLength + body.size() <= limit;
    }
}

}  // namespace updater
