#pragma once
// The datagram side of the platform's services, on loopback: receives service datagrams, puts
// their messages together, and answers each through a handler that says exactly which datagrams
// go back and when.  Answers can thus be dropped (none), delayed, cut into fragments in any order,
// corrupted or mixed with forged datagrams.
//
// The service runs one thread of its own; handlers run on it, one request at a time.  A delayed
// answer waits on a timer of that thread, which meanwhile goes on receiving and answering.

#include "standin/servicedatagram.h"

#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace standin {

struct ServiceRequest {
    uint64_t id = 0;
    std::string message;  // the pieces joined: count × 1284 bytes, zero fill included
};

struct ServiceReply {
    std::vector<std::string> datagrams;  // raw, sent in this order; none: no answer
    int delayMs = 0;                     // before the first one; later requests are not held up
};

// The datagrams of `message` under `id`, in order.
ServiceReply ReplyWithMessage(std::string_view message, uint64_t id);
// The datagram with one bit of its CRC field flipped.
std::string WithBadCrc(std::string datagram);

class DatagramService {
public:
    using Handler = std::function<ServiceReply(const ServiceRequest&)>;

    DatagramService() = default;
    ~DatagramService();  // Stop()
    DatagramService(const DatagramService&) = delete;
    DatagramService& operator=(const DatagramService&) = delete;

    // Binds 127.0.0.1:port (0: a port the kernel picks) and starts the thread.
    bool Start(uint16_t port = 0);
    void Stop();
    uint16_t port() const { return port_; }

    // Without a handler nothing is answered.  May be changed while running.
    void SetHandler(Handler handler);

    // Everything received so far, raw, in arrival order (corrupt datagrams included).
    std::vector<std::string> ReceivedDatagrams() const;
    // The whole messages received so far, in order of completion.
    std::vector<ServiceRequest> Requests() const;
    // Waits until `count` whole messages have arrived; false after timeoutMs.
    bool WaitForRequests(size_t count, int timeoutMs) const;

private:
    void Run();
    void Handle(const std::string& datagram, const sockaddr_in& from);
    void Send(const std::vector<std::string>& datagrams, const sockaddr_in& to);
    // Sends the delayed answers that are due; the milliseconds until the next one, or -1.
    int SendDueAnswers();

    struct Delayed {
        std::vector<std::string> datagrams;
        sockaddr_in to{};
    };

    struct Partial {
        unsigned count = 0;
        std::map<unsigned, std::string> pieces;
    };

    int socket_ = -1;
    int wakeFd_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;

    mutable std::mutex mutex_;  // guards the members below
    mutable std::condition_variable changed_;
    Handler handler_;
    std::vector<std::string> datagrams_;
    std::vector<ServiceRequest> requests_;
    std::map<uint64_t, Partial> partial_;  // by message id; touched by the thread only
    std::multimap<std::chrono::steady_clock::time_point, Delayed> delayed_;  // the thread only
};

}  // namespace standin
