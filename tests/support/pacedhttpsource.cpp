/*
 * Serves one in-memory file from an accept thread and a worker per connection. Serve parses the
 * request, records an Answer and passes the slice to SendBody, which writes it piece by piece
 * under the pace and the gate. One mutex guards the shared state, and one condition variable wakes
 * both the senders and the test's waiting calls. Each worker carries the generation in which it
 * was accepted, so GoAway can end the old ones while ComeBack starts anew. GoAway leaves the
 * finished threads for Stop to join.
 */
#include "pacedhttpsource.h"

#include "loopbackserver.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

namespace testsupport {

namespace {

// "Range: bytes=a-b" of a request head: the first byte and the last (inclusive).
std::optional<std::pair<uint64_t, uint64_t>> RangeOf(const std::string& head) {
    size_t at = 0;
    while ((at = head.find("\r\n", at)) != std::string::npos) {
        // Stepping over the line end first skips the request line and then puts each header's name
        // at this position.
        at += 2;
        if (::strncasecmp(head.c_str() + at, "Range: bytes=", 13) != 0) continue;
        char* end = nullptr;
        // "Range: bytes=100-199" gives 100 here and 199 below; 13 is the length of the prefix. Of
        // a list of ranges, just the first is read.
        const uint64_t first = std::strtoull(head.c_str() + at + 13, &end, 10);
        if (!end || *end != '-') return std::nullopt;
        const uint64_t last = std::strtoull(end + 1, nullptr, 10);
        return std::make_pair(first, last);
    }
    return std::nullopt;
}

}  // namespace

PacedHttpSource::PacedHttpSource(std::string path, std::string content)
    : path_(std::move(path)), content_(std::move(content)) {}

PacedHttpSource::~PacedHttpSource() {
    Stop();
}

std::string PacedHttpSource::Url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + path_;
}

bool PacedHttpSource::Start() {
    return Listen();
}

bool PacedHttpSource::Listen() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Zero on the first call, so the kernel picks; later calls ask for the port found then, which
    // keeps Url() valid after ComeBack.
    address.sin_port = htons(port_);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return false;
    }
    port_ = ntohs(address.sin_port);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set before the thread starts, since AcceptLoop returns at once when it finds no
        // listener.
        listener_ = fd;
    }
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return true;
}

void PacedHttpSource::AcceptLoop() {
    for (;;) {
        int listener;
        uint64_t generation;
        {
            // Listener and generation are copied together, so a connection accepted below belongs
            // to the generation that was listening. The lock is released before the poll so that
            // others are not held up.
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_ || listener_ < 0) return;
            listener = listener_;
            generation = generation_;
        }
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        // The server may have gone between the poll and this lock. GoAway has then already passed
        // over sockets_, so a socket added now would miss its shutdown.
        if (Gone(generation)) {
            ::close(fd);
            continue;
        }
        sockets_.push_back(fd);
        workers_.emplace_back([this, fd, generation] {
            Serve(fd, generation);
            // The socket leaves the list before its number is free for reuse, and under the lock
            // under which GoAway and WaitUntilHeld use the list.
            std::lock_guard<std::mutex> guard(mutex_);
            sockets_.erase(std::find(sockets_.begin(), sockets_.end(), fd));
            ::close(fd);
        });
    }
}

bool PacedHttpSource::Gone(uint64_t generation) const {
    // A worker of generation 0 stays gone after ComeBack, because the counter is then 1 and never
    // goes back.
    return stopping_ || generation != generation_;
}

void PacedHttpSource::Serve(int fd, uint64_t generation) {
    const std::string head = ReadHttpHead(fd);
    const size_t space = head.find(' ');
    if (space == std::string::npos) return;
    const std::string method = head.substr(0, space);
    const size_t targetEnd = head.find(' ', space + 1);
    const std::string target = head.substr(space + 1, targetEnd - space - 1);
    if (target != path_ || (method != "GET" && method != "HEAD")) {
        SendAll(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    const uint64_t size = content_.size();
    uint64_t offset = 0, length = size;
    std::string answer;
    const auto range = method == "GET" ? RangeOf(head) : std::nullopt;
    // A range that starts past the end or runs backwards is answered with the whole file and 200.
    // For empty content the first test fails, so size - 1 below cannot wrap.
    if (range && range->first < size && range->first <= range->second) {
        offset = range->first;
        // With 1000 bytes, a request for 900-1999 is clipped to 900-999: offset 900, length 100.
        length = std::min(range->second, size - 1) - offset + 1;
        answer = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(offset) +
                 "-" + std::to_string(offset + length - 1) + "/" + std::to_string(size) + "\r\n";
    } else {
        answer = "HTTP/1.1 200 OK\r\n";
    }
    answer += "Accept-Ranges: bytes\r\nContent-Length: " + std::to_string(length) +
              "\r\nConnection: close\r\n\r\n";
    size_t index;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The index stays valid because entries are never removed; a reference would not, since
        // another worker's push_back can move the vector.
        index = answers_.size();
        answers_.push_back({method, offset, method == "GET" ? length : 0});
    }
    if (!SendAll(fd, answer) || method == "HEAD") return;
    if (!SendBody(fd, index, offset, length, generation)) {
        std::lock_guard<std::mutex> lock(mutex_);
        answers_[index].cut = true;
        return;
    }
    // The client reads to its last byte and closes.
    WaitForClose(fd);
}

bool PacedHttpSource::SendBody(int fd, size_t index, uint64_t offset, uint64_t length,
                               uint64_t generation) {
    uint64_t done = 0;
    while (done < length) {
        size_t n;
        std::chrono::milliseconds pause;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Sleeps at the gate. GoAway and Open notify, as does every finished write, and the
            // condition is tested again each time.
            changed_.wait(lock, [&] { return Gone(generation) || reserved_ < holdAt_; });
            if (Gone(generation)) return false;
            n = static_cast<size_t>(
                std::min<uint64_t>(length - done, paceBytes_ ? paceBytes_ : 65536));
            // The wait ensured reserved_ < holdAt_, so the difference is at least 1. With a gate
            // at 100000 and no pace, a first piece of 65536 is followed by one of 34464.
            n = static_cast<size_t>(std::min<uint64_t>(n, holdAt_ - reserved_));
            reserved_ += n;  // taken before the write, so two answers never pass the gate
            pause = pause_;
        }
        // Written without the lock, as a client that does not read can block the send; GoAway must
        // still get the lock to shut the socket down.
        const bool sent = SendAll(fd, content_.substr(offset + done, n));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            Answer& answer = answers_[index];
            if (sent) {
                const auto now = Clock::now();
                // No body byte was counted yet, so this piece is the first. The time is taken
                // after its write has returned.
                if (answer.sent == 0) answer.firstByte = now;
                answer.sent += n;
                answer.lastByte = now;
                bodyBytes_ += n;
            }
        }
        changed_.notify_all();
        if (!sent) return false;
        done += n;
        // No pause follows the last piece. The wait returns true as soon as the server goes, so a
        // long pause does not delay GoAway or Stop.
        if (done < length && paceBytes_ && pause.count() > 0) {
            std::unique_lock<std::mutex> lock(mutex_);
            if (changed_.wait_for(lock, pause, [&] { return Gone(generation); })) return false;
        }
    }
    return true;
}

void PacedHttpSource::SetPace(size_t bytes, std::chrono::milliseconds pause) {
    std::lock_guard<std::mutex> lock(mutex_);
    paceBytes_ = bytes;
    pause_ = pause;
}

void PacedHttpSource::HoldAt(uint64_t total) {
    std::lock_guard<std::mutex> lock(mutex_);
    holdAt_ = total;
}

void PacedHttpSource::Open() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        holdAt_ = UINT64_MAX;
    }
    changed_.notify_all();
}

void PacedHttpSource::GoAway() {
    int listener;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++generation_;
        listener = listener_;
        listener_ = -1;
        for (int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
    }
    // Senders asleep at the gate or in a pause do not notice the shutdown of their socket; this
    // wakes them.
    changed_.notify_all();
    // The listener is closed after the join, so the accept thread cannot poll a number that has
    // been reused.
    if (acceptThread_.joinable()) acceptThread_.join();
    if (listener >= 0) ::close(listener);
}

bool PacedHttpSource::ComeBack() {
    // GoAway joins the accept thread, so a joinable one means the server still listens.
    if (acceptThread_.joinable()) return true;  // still here
    return Listen();
}

void PacedHttpSource::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set before GoAway, whose join ends the accept thread; from then on no worker can be
        // added to the list taken below.
        stopping_ = true;
    }
    GoAway();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        workers.swap(workers_);
    }
    for (auto& worker : workers) worker.join();
}

std::vector<PacedHttpSource::Answer> PacedHttpSource::Answers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return answers_;
}

uint64_t PacedHttpSource::BodyBytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bodyBytes_;
}

bool PacedHttpSource::WaitForBodyBytes(uint64_t total, int limitMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(limitMs),
                             [&] { return bodyBytes_ >= total; });
}

bool PacedHttpSource::WaitUntilHeld(int limitMs) const {
    const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
    std::unique_lock<std::mutex> lock(mutex_);
    // Without a gate holdAt_ is UINT64_MAX, so this runs into the time limit.
    if (!changed_.wait_until(lock, end, [&] { return bodyBytes_ >= holdAt_; })) return false;
    // Written is not yet arrived: the bytes count once the client's side holds them all.
    for (;;) {
        bool queued = false;
        for (int fd : sockets_) {
            // SIOCOUTQ gives the bytes in the send queue that the peer has not acknowledged. Zero
            // on every open socket means that the client's side has them.
            int unsent = 0;
            if (::ioctl(fd, SIOCOUTQ, &unsent) == 0 && unsent > 0) queued = true;
        }
        if (!queued) return true;
        if (Clock::now() >= end) return false;
        // Released while sleeping so that workers can go on and close their sockets.
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        lock.lock();
    }
}

}  // namespace testsupport
