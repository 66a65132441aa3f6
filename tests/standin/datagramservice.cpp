/*
 * Receives UDP datagrams on loopback, joins fragments into messages and answers each message
 * through a handler. One thread loops in Run: it sends the delayed answers that are due, polls
 * until the next one, and passes what arrives to Handle, which replies at once or queues the
 * reply. Other threads meet it under mutex_, through the handler and the recorded datagrams and
 * requests. Stop joins the thread before it closes the descriptors and clears the thread's own
 * maps.
 */
#include "standin/datagramservice.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace standin {

ServiceReply ReplyWithMessage(std::string_view message, uint64_t id) {
    ServiceReply reply;
    reply.datagrams = EncodeServiceMessage(message, id);
    return reply;
}

std::string WithBadCrc(std::string datagram) {
    // A datagram of two bytes or fewer has no byte at offset 2 and comes back unchanged.
    if (datagram.size() > 2) datagram[2] = static_cast<char>(datagram[2] ^ 0x01);
    return datagram;
}

DatagramService::~DatagramService() {
    Stop();
}

bool DatagramService::Start(uint16_t port) {
    if (thread_.joinable()) return false;
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t size = sizeof(address);
    if (socket_ < 0 || wakeFd_ < 0 ||
        ::bind(socket_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        // Closes whichever descriptor was opened; no thread exists yet, so the join is skipped.
        Stop();
        return false;
    }
    // Read back from the socket, since with port 0 the number is known only after bind.
    port_ = ntohs(address.sin_port);
    // Room for a whole message of 255 fragments sent in one burst.
    int room = 4 << 20;
    // SO_RCVBUFFORCE may pass the system's limit but needs privilege; without it the plain option
    // asks for as much as the limit allows.
    if (::setsockopt(socket_, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof(room)) != 0) {
        ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &room, sizeof(room));
    }
    thread_ = std::thread([this] { Run(); });
    return true;
}

void DatagramService::Stop() {
    if (thread_.joinable()) {
        // Wakes poll in Run, which otherwise has no time limit when no answer is queued, and the
        // join would hang.
        uint64_t one = 1;
        (void)!::write(wakeFd_, &one, sizeof(one));
        thread_.join();
    }
    if (socket_ >= 0) ::close(socket_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
    socket_ = wakeFd_ = -1;
    partial_.clear();
    delayed_.clear();
}

void DatagramService::SetHandler(Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
}

std::vector<std::string> DatagramService::ReceivedDatagrams() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return datagrams_;
}

std::vector<ServiceRequest> DatagramService::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

bool DatagramService::WaitForRequests(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // Counts all requests recorded so far, not those since the call: after two requests, waiting
    // for one more takes a count of 3.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return requests_.size() >= count; });
}

void DatagramService::Run() {
    std::string buffer(65536, '\0');
    for (;;) {
        const int timeoutMs = SendDueAnswers();
        pollfd polls[2] = {{socket_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        // A timeout means a delayed answer has fallen due; the next round sends it.
        if (::poll(polls, 2, timeoutMs) <= 0) continue;
        if (polls[1].revents) return;
        sockaddr_in from{};
        socklen_t size = sizeof(from);
        ssize_t n = ::recvfrom(socket_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&from), &size);
        if (n >= 0) Handle(buffer.substr(0, static_cast<size_t>(n)), from);
    }
}

void DatagramService::Handle(const std::string& datagram, const sockaddr_in& from) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        datagrams_.push_back(datagram);
    }
    auto fragment = DecodeServiceDatagram(datagram);
    if (!fragment || fragment->count == 0 || fragment->index >= fragment->count) return;

    Partial& partial = partial_[fragment->id];
    // A new id starts with count 0 and so gets set up here; a fragment with a different count
    // drops the pieces gathered under that id.
    if (partial.count != fragment->count) partial = Partial{fragment->count, {}};
    // A repeated fragment replaces its earlier copy, so duplicates don't make a message look
    // complete.
    partial.pieces[fragment->index] = std::move(fragment->piece);
    if (partial.pieces.size() < partial.count) return;

    ServiceRequest request;
    request.id = fragment->id;
    // The map is sorted by index: pieces that arrive as 2, 0, 1 are joined as 0, 1, 2.
    for (auto& [index, piece] : partial.pieces) request.message += piece;
    partial_.erase(fragment->id);

    Handler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
        // Copied so that it runs without the lock and may itself call Requests or SetHandler.
        handler = handler_;
    }
    changed_.notify_all();
    if (!handler) return;
    ServiceReply reply = handler(request);
    if (reply.delayMs <= 0) {
        Send(reply.datagrams, from);
        return;
    }
    // Equal due times keep their order: a multimap inserts after the equal keys.
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(reply.delayMs);
    delayed_.emplace(due, Delayed{std::move(reply.datagrams), from});
}

void DatagramService::Send(const std::vector<std::string>& datagrams, const sockaddr_in& to) {
    for (const std::string& d : datagrams) {
        ::sendto(socket_, d.data(), d.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
                 sizeof(to));
    }
}

int DatagramService::SendDueAnswers() {
    while (!delayed_.empty()) {
        const auto now = std::chrono::steady_clock::now();
        auto first = delayed_.begin();
        if (first->first > now) {
            // Rounded up: 0.4 ms cut down to 0 would make poll return at once, over and over,
            // until the time came.
            auto wait = std::chrono::ceil<std::chrono::milliseconds>(first->first - now);
            return static_cast<int>(wait.count());
        }
        Send(first->second.datagrams, first->second.to);
        delayed_.erase(first);
    }
    return -1;
}

}  // namespace standin
