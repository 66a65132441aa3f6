// The stream side of base_sock and CEventSocket: the HTTP and FTP clients of the URL sources use
// one TCP socket each, blocking, with time-outs and without an event thread.

#include "basesock.h"
#include "eventsocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace kestrel {

namespace {

// A negative time is raised to 0, which the socket options take as no limit, so a call may then
// wait for ever. 2500 ms becomes tv_sec 2 and tv_usec 500000; tv_usec has to stay below a million,
// hence the split.
bool SetTimeout(int fd, int option, int milliseconds) {
    if (milliseconds < 0) milliseconds = 0;
    timeval tv{};
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = (milliseconds % 1000) * 1000;
    return ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof(tv)) == 0;
}

// Gives 0 both when no time-out is set and when the option can't be read, so a caller has to take
// 0 as "none set".
int TimeoutMs(int fd, int option) {
    timeval tv{};
    socklen_t size = sizeof(tv);
    if (::getsockopt(fd, SOL_SOCKET, option, &tv, &size) != 0) return 0;
    return static_cast<int>(tv.tv_sec * 1000 + tv.tv_usec / 1000);
}

}  // namespace

// The shared lock is held through the whole wait, which keeps the descriptor from being closed and
// its number reused under poll. Shutdown needs only the shared lock too, so it can get in and
// break the wait.
bool base_sock::Connect(const std::string& host, uint16_t port) {
    std::shared_lock<std::shared_mutex> guard(fdLock_);
    const int fd = fd_.load(std::memory_order_acquire);
    if (fd < 0) {
        errno = EBADF;
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // inet_pton takes dotted addresses only, so a host name fails here with EINVAL; names have to
    // be resolved by the caller.
    if (host.empty() || ::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        errno = EINVAL;
        return false;
    }
    // Connect without blocking, so the wait can be bounded, then use the socket blocking.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
    int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    // EINPROGRESS means the kernel goes on connecting by itself; poll reports POLLOUT once the
    // attempt is decided.
    if (result != 0 && errno == EINPROGRESS) {
        int wait = TimeoutMs(fd, SO_SNDTIMEO);
        if (wait <= 0) wait = 3000;
        pollfd p{fd, POLLOUT, 0};
        int ready;
        do {
            ready = ::poll(&p, 1, wait);
        } while (ready < 0 && errno == EINTR);
        if (ready == 0) {
            errno = ETIMEDOUT;
            return false;
        }
        // A refused connection makes the socket ready as well, so readiness alone proves nothing.
        // SO_ERROR holds the outcome, and it is moved to errno for LastError.
        int error = 0;
        socklen_t size = sizeof(error);
        if (ready < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return false;
        if (error != 0) {
            errno = error;
            return false;
        }
        result = 0;
    }
    // EISCONN, a socket that was connected already, counts as success.
    if (result != 0 && errno != EISCONN) return false;
    // The flag is cleared even if it was set on entry, as it is after Create: Send and Receive
    // rely on blocking mode for their time-outs to have a meaning.
    if (::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return false;
    return true;
}

bool base_sock::Listen(int backlog) {
    std::shared_lock<std::shared_mutex> guard(fdLock_);
    const int fd = fd_.load(std::memory_order_acquire);
    if (fd < 0) {
        errno = EBADF;
        return false;
    }
    return ::listen(fd, backlog) == 0;
}

// The count may be smaller than length; SendAll is the call that goes on with the rest.
// MSG_NOSIGNAL turns a connection closed by the peer into an EPIPE error instead of a SIGPIPE,
// which by default ends the process.
int base_sock::Send(const void* data, int length) {
    if (!data || length < 0) {
        errno = EINVAL;
        return -1;
    }
    std::shared_lock<std::shared_mutex> guard(fdLock_);
    const int fd = fd_.load(std::memory_order_acquire);
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    ssize_t n;
    do {
        n = ::send(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return static_cast<int>(n);
}

// Of 1000 bytes, a Send that takes 600 is followed by one for the other 400 at p + 600. The lock
// is taken anew for each Send, so two threads sending on one stream could mix their bytes. After
// false, part of the data may already have gone out.
bool base_sock::SendAll(const void* data, int length) {
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        int n = Send(p, length);
        if (n <= 0) return false;
        p += n;
        length -= n;
    }
    return true;
}

// For a size above 0, a result of 0 means the peer has ended its side of the stream; it is no
// error and leaves errno alone.
int base_sock::Receive(void* buffer, int size) {
    if (!buffer || size < 0) {
        errno = EINVAL;
        return -1;
    }
    std::shared_lock<std::shared_mutex> guard(fdLock_);
    const int fd = fd_.load(std::memory_order_acquire);
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    ssize_t n;
    do {
        n = ::recv(fd, buffer, static_cast<size_t>(size), 0);
    } while (n < 0 && errno == EINTR);
    return static_cast<int>(n);
}

bool base_sock::SetReceiveTimeout(int milliseconds) {
    std::shared_lock<std::shared_mutex> guard(fdLock_);
    const int fd = fd_.load(std::memory_order_acquire);
    return fd >= 0 && SetTimeout(fd, SO_RCVTIMEO, milliseconds);
}

bool base_sock::SetSendTimeout(int milliseconds) {
    std::shared_lock<std::shared_mutex> guard(fdLock_);
    const int fd = fd_.load(std::memory_order_acquire);
    return fd >= 0 && SetTimeout(fd, SO_SNDTIMEO, milliseconds);
}

// An exclusive lock would wait for the very receive this is meant to wake, since that call holds
// the shared one.
void base_sock::Shutdown() {
    std::shared_lock<std::shared_mutex> guard(fdLock_);
    const int fd = fd_.load(std::memory_order_acquire);
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

std::string base_sock::PeerHost() const {
    std::shared_lock<std::shared_mutex> guard(fdLock_);
    const int fd = fd_.load(std::memory_order_acquire);
    sockaddr_in address{};
    socklen_t size = sizeof(address);
    if (fd < 0 || ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return {};
    char text[INET_ADDRSTRLEN] = {};
    return ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text)) ? text : "";
}

// The state moves to listening only after the system call succeeded, so a failed call leaves the
// socket bound and can be repeated.
bool CEventSocket::Listen(int backlog) {
    if (GetState() != kBound || !base_sock::Listen(backlog)) return false;
    state_ = kListening;
    return true;
}

// kConnecting stands while the call blocks, and either outcome replaces it. A failed attempt does
// not bar another one: only the creating and closed states are refused.
bool CEventSocket::Connect(const std::string& host, uint16_t port) {
    const uint8_t state = GetState();
    if (state == kCreating || state == kClosed) return false;
    state_ = kConnecting;
    const bool ok = base_sock::Connect(host, port);
    state_ = ok ? kConnected : kConnectFailed;
    return ok;
}

}  // namespace kestrel
