/*
 * Wraps the socket calls so that a full or slow socket costs a bounded wait and interrupted calls
 * are resumed. WaitForSocket is the common piece: ConnectWithTimeout uses it to await the end of a
 * connection attempt, and SendAll to await room in the send queue. None of the functions closes
 * the socket, which stays the caller's in success and failure alike.
 */
#include "common/socketutil.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace common {

int WaitForSocket(int socket, short events, int timeoutMs) {
    if (socket < 0) return -1;
    using Clock = std::chrono::steady_clock;
    // Fixed once, so repeated signals cannot stretch the wait: after an interruption at 300 of
    // 1000 ms, the next poll gets about 700.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        pollfd p{socket, events, 0};
        int n = ::poll(&p, 1, wait);
        // POLLNVAL means the descriptor is not open, so a following call would have nothing to
        // report on.
        if (n > 0) return (p.revents & POLLNVAL) ? -1 : 1;
        if (n == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

bool ResolveIPv4(const std::string& host, uint16_t port, sockaddr_in& address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* list = nullptr;
    if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list) {
        return false;
    }
    std::memcpy(&address, list->ai_addr, sizeof(address));
    // No service was passed to getaddrinfo, so the port has to be filled in here, in network byte
    // order.
    address.sin_port = htons(port);
    ::freeaddrinfo(list);
    return true;
}

bool ConnectWithTimeout(int socket, const sockaddr_in& address, int timeoutMs) {
    // The socket stays non-blocking after the return, whether or not the connection was made.
    int flags = ::fcntl(socket, F_GETFL);
    if (flags < 0 || ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) < 0) return false;
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
        return true;
    }
    // An interrupted connect goes on in the background just like one in progress, so both are
    // waited for.
    if (errno != EINPROGRESS && errno != EINTR) return false;
    if (WaitForSocket(socket, POLLOUT, timeoutMs) != 1) return false;
    // A socket also becomes writable when the attempt fails; SO_ERROR tells the two outcomes
    // apart.
    int error = 0;
    socklen_t size = sizeof(error);
    return ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

size_t SendAll(int socket, const void* data, size_t length, int timeoutMs, bool* timedOut) {
    auto bytes = static_cast<const char*>(data);
    size_t sent = 0;
    if (timedOut) *timedOut = false;
    while (sent < length) {
        // MSG_DONTWAIT makes a full queue return EAGAIN even on a blocking socket, so the waiting
        // happens in the poll below with its time-out.
        ssize_t n = ::send(socket, bytes + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The time-out starts afresh at each wait, so a slow peer that keeps taking data can
            // make the whole call last longer than timeoutMs.
            int ready = WaitForSocket(socket, POLLOUT, timeoutMs);
            if (ready == 1) continue;
            if (ready == 0 && timedOut) *timedOut = true;
        }
        break;
    }
    return sent;
}

std::optional<size_t> UnacknowledgedBytes(int socket) {
    int queued = 0;
    if (socket < 0 || ::ioctl(socket, SIOCOUTQ, &queued) != 0 || queued < 0) return std::nullopt;
    return static_cast<size_t>(queued);
}

}  // namespace common
