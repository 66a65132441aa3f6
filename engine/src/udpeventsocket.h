#pragma once
// CUdpEventSocket: the engine's UDP service socket.  Open binds every local address on the
// given port, moving to the next port while the port is taken, and starts the event thread.
//
// Startup and Cleanup stand for the network library's start and end; sockets need neither here,
// so they only keep the flag that Open checks.

#include "eventsocket.h"

#include <atomic>
#include <mutex>
#include <string>

namespace kestrel {

class CUdpEventSocket : public CEventSocket {
public:
    bool Startup();
    void Cleanup() { started_ = false; }
    bool IsStarted() const { return started_; }

    // Keeps the host text (handed back by GetHost, not used to bind).  Port 0 lets the system
    // pick a free port.  False, with a log line naming the step, when the socket cannot be made,
    // no port can be bound or the event thread does not start.
    bool Open(const std::string& host, uint16_t port);
    std::string GetHost() const;

private:
    std::atomic<bool> started_{false};
    mutable std::mutex hostLock_;  // guards host_
    std::string host_;
};

}  // namespace kestrel
