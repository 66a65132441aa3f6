#include "platform/copydata.h"

#include "platform/byteorder.h"
#include "platform/fileio.h"
#include "platform/userdirs.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <optional>
#include <vector>

namespace platform {
namespace {

constexpr size_t kHeaderSize = 16;
constexpr size_t kAnswerSize = 8;
// How long a connected peer may take to deliver its request.  Clients send it right after
// connecting, so this only bounds a peer that connects and then stalls.
constexpr int kRequestWaitMs = 2000;
// A full listen queue makes connect fail at once on a non-blocking socket; retry this often.
constexpr auto kConnectRetry = std::chrono::milliseconds(2);

using Clock = std::chrono::steady_clock;

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The socket path of a window id, in UTF-8; nullopt (errno set) when it cannot be formed.
std::optional<std::string> SocketPath(uint32_t windowId) {
    auto dir = RuntimeDir();
    if (!dir) {
        if (errno == 0) errno = EACCES;
        return std::nullopt;
    }
    auto path = KernelPath(*dir + "/wnd." + std::to_string(windowId));
    if (!path) return std::nullopt;
    if (path->size() >= sizeof(sockaddr_un{}.sun_path)) {
        errno = ENAMETOOLONG;
        return std::nullopt;
    }
    return path;
}

sockaddr_un Address(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return addr;
}

// Milliseconds left until the deadline for poll: -1 without one, 0 when it has passed.
int MsLeft(std::optional<Clock::time_point> deadline) {
    if (!deadline) return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(std::min<long long>(left, 1 << 30)) : 0;
}

// Waits for `events` on fd; false with ETIMEDOUT when the deadline passes first.
bool WaitFor(int fd, short events, std::optional<Clock::time_point> deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        int rc = ::poll(&p, 1, MsLeft(deadline));
        if (rc > 0) return true;
        if (rc == 0) {
            errno = ETIMEDOUT;
            return false;
        }
        if (errno != EINTR) return false;
    }
}

}  // namespace

// A request handed to the owner's thread.  Shared with the call, which may run after the server
// has given up on it (stopped) or is gone.
struct CopyDataServer::Pending {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool cancelled = false;
    int64_t result = 0;
};

bool CopyDataServer::Start(Handler handler, Dispatcher dispatcher, uint32_t windowId) {
    if (IsRunning() || !handler) {
        errno = IsRunning() ? EBUSY : EINVAL;
        return false;
    }
    uint32_t id = windowId ? windowId : static_cast<uint32_t>(::getpid());
    auto path = SocketPath(id);
    if (!path) return false;

    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    sockaddr_un addr = Address(*path);
    int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    if (rc != 0 && errno == EADDRINUSE) {
        // A server that died leaves its socket behind; nobody answers on it.
        struct stat st {};
        int probe = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        bool stale = probe >= 0 && ::lstat(path->c_str(), &st) == 0 && S_ISSOCK(st.st_mode) &&
                     ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 &&
                     errno == ECONNREFUSED;
        CloseFd(probe);
        if (stale && ::unlink(path->c_str()) == 0)
            rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        else
            errno = EADDRINUSE;
    }
    struct stat st {};
    if (rc != 0 || ::chmod(path->c_str(), 0600) != 0 || ::listen(fd, 64) != 0 ||
        ::lstat(path->c_str(), &st) != 0) {
        int saved = errno;
        if (rc == 0) ::unlink(path->c_str());
        ::close(fd);
        errno = saved;
        return false;
    }
    int stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd < 0) {
        int saved = errno;
        ::unlink(path->c_str());
        ::close(fd);
        errno = saved;
        return false;
    }

    handler_ = std::make_shared<const Handler>(std::move(handler));
    dispatcher_ = std::move(dispatcher);
    windowId_ = id;
    socketPath_ = *path;
    socketDev_ = st.st_dev;
    socketIno_ = st.st_ino;
    listenFd_ = fd;
    stopFd_ = stopFd;
    stopping_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void CopyDataServer::Stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        if (current_) {
            std::lock_guard pendingLock(current_->mutex);
            current_->cancelled = true;
            current_->cv.notify_all();
        }
    }
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(stopFd_, &one, sizeof one);
    thread_.join();
    CloseFd(listenFd_);
    CloseFd(stopFd_);
    // Remove the socket only while it is still ours.
    struct stat st {};
    if (::lstat(socketPath_.c_str(), &st) == 0 && st.st_dev == socketDev_ &&
        st.st_ino == socketIno_)
        ::unlink(socketPath_.c_str());
    socketPath_.clear();
    handler_.reset();
    dispatcher_ = nullptr;
}

void CopyDataServer::Run() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (!fds[0].revents) continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) continue;  // the peer left already, or a transient shortage of descriptors
        Serve(fd);
        ::close(fd);
    }
}

// Waits for the request packet, or for stop; false on stop, time-out or hang-up without data.
bool CopyDataServer::WaitReadable(int fd) {
    auto deadline = Clock::now() + std::chrono::milliseconds(kRequestWaitMs);
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        int rc = ::poll(fds, 2, MsLeft(deadline));
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0 || fds[1].revents) return false;
        return (fds[0].revents & POLLIN) != 0;
    }
}

void CopyDataServer::Serve(int fd) {
    ucred peer{};
    socklen_t len = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || len != sizeof peer ||
        peer.uid != ::getuid())
        return;
    if (!WaitReadable(fd)) return;

    // Look at the header alone first: MSG_TRUNC makes recv report the whole packet's length, so a
    // packet that is too long or does not match its header is refused without reading it.
    uint8_t header[kHeaderSize];
    ssize_t packetSize = ::recv(fd, header, sizeof header, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    if (packetSize < static_cast<ssize_t>(kHeaderSize)) return;
    CopyDataRequest request;
    request.kind = GetLe<uint32_t>(header);
    request.code = GetLe<uint32_t>(header + 4);
    request.wParam = GetLe<uint32_t>(header + 8);
    uint32_t length = GetLe<uint32_t>(header + 12);
    if ((request.kind != kCopyDataKind && request.kind != kWindowMessageKind) ||
        length > kMaxCopyDataPayload || static_cast<size_t>(packetSize) != kHeaderSize + length)
        return;
    std::vector<uint8_t> packet(kHeaderSize + length);
    if (::recv(fd, packet.data(), packet.size(), MSG_DONTWAIT) != packetSize) return;
    request.payload.assign(reinterpret_cast<const char*>(packet.data()) + kHeaderSize, length);

    auto pending = std::make_shared<Pending>();
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        current_ = pending;
    }
    auto call = [pending, handler = handler_, request = std::move(request)] {
        {
            std::lock_guard lock(pending->mutex);
            if (pending->cancelled) return;
        }
        int64_t result = (*handler)(request);
        std::lock_guard lock(pending->mutex);
        pending->result = result;
        pending->done = true;
        pending->cv.notify_all();
    };
    bool queued = true;
    if (dispatcher_)
        queued = dispatcher_(std::move(call));
    else
        call();
    bool done = false;
    int64_t result = 0;
    if (queued) {
        std::unique_lock lock(pending->mutex);
        pending->cv.wait(lock, [&] { return pending->done || pending->cancelled; });
        done = pending->done;
        result = pending->result;
    }
    {
        std::lock_guard lock(mutex_);
        current_.reset();
    }
    if (!done) return;

    uint8_t answer[kAnswerSize];
    PutLe<uint32_t>(answer, static_cast<uint32_t>(static_cast<uint64_t>(result)));
    PutLe<uint32_t>(answer + 4, static_cast<uint32_t>(static_cast<uint64_t>(result) >> 32));
    // The client may have given up meanwhile; MSG_NOSIGNAL keeps that from raising SIGPIPE.
    [[maybe_unused]] ssize_t sent = ::send(fd, answer, sizeof answer, MSG_NOSIGNAL | MSG_DONTWAIT);
}

bool CopyDataClient::Send(uint32_t windowId, uint32_t kind, uint32_t code, uint32_t wParam,
                          std::string_view payload, int timeoutMs, int64_t* result) {
    if (payload.size() > kMaxCopyDataPayload) {
        errno = EMSGSIZE;
        return false;
    }
    if (windowId == 0) {
        errno = ENOENT;
        return false;
    }
    std::optional<Clock::time_point> deadline;
    if (timeoutMs >= 0) deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    auto path = SocketPath(windowId);
    if (!path) return false;

    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    auto fail = [&fd](int error) {
        CloseFd(fd);
        errno = error;
        return false;
    };
    // Room for the largest request in one packet.
    int bufferSize = 2 * static_cast<int>(kHeaderSize + kMaxCopyDataPayload);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);

    sockaddr_un addr = Address(*path);
    while (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return fail(errno);
        if (deadline && Clock::now() >= *deadline) return fail(ETIMEDOUT);
        std::this_thread::sleep_for(kConnectRetry);
    }

    std::vector<uint8_t> packet(kHeaderSize + payload.size());
    PutLe<uint32_t>(packet.data(), kind);
    PutLe<uint32_t>(packet.data() + 4, code);
    PutLe<uint32_t>(packet.data() + 8, wParam);
    PutLe<uint32_t>(packet.data() + 12, static_cast<uint32_t>(payload.size()));
    if (!payload.empty()) std::memcpy(packet.data() + kHeaderSize, payload.data(), payload.size());
    for (;;) {
        ssize_t n = ::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n == static_cast<ssize_t>(packet.size())) break;
        if (n >= 0) return fail(EIO);
        if (errno == EINTR) continue;
        if (errno != EAGAIN || !WaitFor(fd, POLLOUT, deadline)) return fail(errno);
    }

    uint8_t answer[kAnswerSize];
    for (;;) {
        if (!WaitFor(fd, POLLIN, deadline)) return fail(errno);
        ssize_t n = ::recv(fd, answer, sizeof answer, MSG_DONTWAIT);
        if (n == static_cast<ssize_t>(kAnswerSize)) break;
        if (n >= 0) return fail(ECONNRESET);  // closed without an answer: refused
        if (errno == EINTR || errno == EAGAIN) continue;
        return fail(errno == EPIPE ? ECONNRESET : errno);
    }
    CloseFd(fd);
    if (result) {
        uint64_t value =
            GetLe<uint32_t>(answer) | (static_cast<uint64_t>(GetLe<uint32_t>(answer + 4)) << 32);
        *result = static_cast<int64_t>(value);
    }
    return true;
}

}  // namespace platform
