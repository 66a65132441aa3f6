/*
 * Wraps a non-blocking IPv4 socket and an optional thread that polls it and calls the On...
 * handlers. Calls that use the descriptor hold fdLock_ shared, while Close takes it exclusively,
 * so the descriptor cannot be closed and its number reused in the middle of a call. The event loop
 * runs handlers without that lock, which lets a handler send, receive or even close the socket.
 * Create comes first, then Bind as needed, then StartEventThread.
 */
#include "basesock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace kestrel {

namespace {

// Accepts dotted IPv4 text only; host names are not looked up and give false. An empty host means
// all local interfaces, which suits Bind but not a destination.
bool FillAddress(const std::string& host, uint16_t port, sockaddr_in& out) {
    out = sockaddr_in{};
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    if (host.empty()) {
        out.sin_addr.s_addr = htonl(INADDR_ANY);
        return true;
    }
    return ::inet_pton(AF_INET, host.c_str(), &out.sin_addr) == 1;
}

}  // namespace

base_sock::~base_sock() {
    Close();
}

bool base_sock::Create(int type, int protocol) {
    Close();
    int fd = ::socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, protocol);
    if (fd < 0) return false;
    fd_.store(fd, std::memory_order_release);
    return true;
}

bool base_sock::Bind(const std::string& host, uint16_t port) {
    std::shared_lock<std::shared_mutex> guard(fdLock_);
    int fd = fd_.load(std::memory_order_acquire);
    sockaddr_in address;
    if (fd < 0) return false;
    if (!FillAddress(host, port, address)) {
        errno = EINVAL;
        return false;
    }
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

void base_sock::Close() {
    // The thread is stopped before the lock is taken. Joining while holding it would deadlock with
    // a handler waiting for the shared lock in SendTo or ReceiveFrom.
    StopEventThread();
    std::unique_lock<std::shared_mutex> guard(fdLock_);
    int fd = fd_.exchange(-1, std::memory_order_acq_rel);
    if (fd < 0) return;
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

int base_sock::SendTo(const void* data, int length, const std::string& host, uint16_t port) {
    sockaddr_in address;
    // FillAddress accepts an empty host, so it is refused here separately.
    if (!data || length < 0 || !FillAddress(host, port, address) || host.empty()) {
        errno = EINVAL;
        return -1;
    }
    std::shared_lock<std::shared_mutex> guard(fdLock_);
    int fd = fd_.load(std::memory_order_acquire);
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    // The socket is non-blocking for the event thread; a full send queue is waited out briefly
    // rather than failing the exchange.
    for (int attempt = 0;; ++attempt) {
        ssize_t n = ::sendto(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&address), sizeof(address));
        if (n >= 0) return static_cast<int>(n);
        // Up to 21 sends with 20 waits of at most 50 ms between them, so a blocked call lasts
        // about one second, and a Close from another thread waits for it.
        if ((errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOBUFS) || attempt == 20)
            return -1;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 50);
    }
}

// Returns -1 with errno EAGAIN when nothing is waiting. An empty datagram returns 0 and leaves
// host and port as they were.
int base_sock::ReceiveFrom(void* buffer, int size, std::string* host, uint16_t* port) {
    std::shared_lock<std::shared_mutex> guard(fdLock_);
    int fd = fd_.load(std::memory_order_acquire);
    if (fd < 0 || !buffer || size < 0) {
        errno = fd < 0 ? EBADF : EINVAL;
        return -1;
    }
    sockaddr_in from{};
    socklen_t fromSize = sizeof(from);
    // MSG_TRUNC makes the kernel report the datagram's real length, so a cut one is noticed.
    ssize_t n = ::recvfrom(fd, buffer, static_cast<size_t>(size), MSG_TRUNC | MSG_DONTWAIT,
                           reinterpret_cast<sockaddr*>(&from), &fromSize);
    if (n < 0) return -1;
    // With a size of 1500, a datagram of 2000 bytes gives n = 2000 and fails with EMSGSIZE. It has
    // already left the queue, so the next call gets the following one.
    if (n > size) {
        errno = EMSGSIZE;
        return -1;
    }
    if (n > 0) {
        char text[INET_ADDRSTRLEN] = {};
        if (host) *host = ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text)) ? text : "";
        if (port) *port = ntohs(from.sin_port);
    }
    return static_cast<int>(n);
}

// After a Bind to port 0 this tells which port the system picked; 0 means no socket or a failed
// query.
uint16_t base_sock::LocalPort() const {
    std::shared_lock<std::shared_mutex> guard(fdLock_);
    int fd = fd_.load(std::memory_order_acquire);
    sockaddr_in address{};
    socklen_t size = sizeof(address);
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
    return ntohs(address.sin_port);
}

bool base_sock::StartEventThread(unsigned mask) {
    if (thread_.joinable()) {
        // A thread that is still running keeps its old mask, and the call fails; stop it first to
        // change the mask.
        if (!threadFinished_.load()) return false;
        // The thread ended by itself (a handler closed its socket): collect it first.
        thread_.join();
        ::close(wakeFd_);
        threadStarted_ = false;
    }
    if (!HasSocket()) return false;
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) return false;
    // The flags are reset before the thread exists. Otherwise the new loop could see the previous
    // stop request and end at once.
    stopRequest_ = false;
    threadFinished_ = false;
    threadStarted_ = true;
    try {
        thread_ = std::thread([this, mask] { EventLoop(mask); });
    } catch (...) {
        ::close(wakeFd_);
        wakeFd_ = -1;
        threadStarted_ = false;
        threadFinished_ = true;
        return false;
    }
    return true;
}

void base_sock::StopEventThread() {
    if (!thread_.joinable()) return;
    stopRequest_ = true;
    // A thread cannot join itself. When a handler calls this, the loop ends once the handler
    // returns, and a later call from another thread does the join.
    if (std::this_thread::get_id() == thread_.get_id()) return;  // ends after the handler
    // Writing to the eventfd ends the poll at once, so the join need not wait out its one-second
    // timeout.
    uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof(one));
    thread_.join();
    ::close(wakeFd_);
    wakeFd_ = -1;
    threadStarted_ = false;
}

void base_sock::EventLoop(unsigned mask) {
    short events = 0;
    if (mask & (kEventRead | kEventAccept)) events |= POLLIN;
    if (mask & kEventOob) events |= POLLPRI;
    if (mask & kEventClose) events |= POLLRDHUP;
    while (!stopRequest_.load(std::memory_order_acquire)) {
        // Read anew in each round, because a handler may have closed the socket in the round
        // before.
        int fd = fd_.load(std::memory_order_acquire);
        if (fd < 0) break;
        pollfd polls[2] = {{fd, events, 0}, {wakeFd_, POLLIN, 0}};
        // A timeout, an interrupted poll and a wake-up all go back to the loop condition, where
        // the stop request is seen.
        if (::poll(polls, 2, 1000) <= 0 || polls[1].revents) continue;
        const short got = polls[0].revents;
        int error = 0;
        if (got & POLLERR) {
            // Fetching SO_ERROR also clears it on the socket, so the value is passed to the
            // handler, which could not read it again.
            socklen_t size = sizeof(error);
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
        }
        int type = 0;
        socklen_t typeSize = sizeof(type);
        ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &type, &typeSize);
        const bool listening = type != 0;
        // One handler runs per round. Reading comes before closing, so data that arrived with the
        // peer's hang-up is offered to OnRead first; conditions that still hold are reported by
        // the next poll.
        if (listening && (got & POLLIN) && (mask & kEventAccept)) {
            OnAccept(error);
        } else if ((got & (POLLIN | POLLERR)) && (mask & kEventRead)) {
            OnRead(error);
        } else if ((got & (POLLHUP | POLLRDHUP)) && (mask & kEventClose)) {
            OnClose(error);
        } else if ((got & POLLPRI) && (mask & kEventOob)) {
            OnOOB(error);
        } else if (got & POLLNVAL) {
            break;
        }
    }
    // Set as the last step, so StartEventThread can join a finished thread without a noticeable
    // wait.
    threadFinished_ = true;
}

}  // namespace kestrel
