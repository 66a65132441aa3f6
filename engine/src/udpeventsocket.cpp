/*
 * Binds the UDP service socket to the first port free from the given one upwards, then starts its
 * event thread. Open needs Startup first, and closes the socket again when a later step fails.
 */
#include "udpeventsocket.h"

#include "baselog.h"

#include <netinet/in.h>

#include <cerrno>

namespace kestrel {

bool CUdpEventSocket::Startup() {
    started_ = true;
    return true;
}

std::string CUdpEventSocket::GetHost() const {
    std::lock_guard<std::mutex> guard(hostLock_);
    return host_;
}

bool CUdpEventSocket::Open(const std::string& host, uint16_t port) {
    if (!started_) return false;
    {
        std::lock_guard<std::mutex> guard(hostLock_);
        host_ = host;
    }
    if (!Create(IPPROTO_UDP)) {
        LogPrint("create udp service failed\n");
        return false;
    }
    // At most one pass over the whole port range.
    bool bound = false;
    for (unsigned tries = 0; tries <= 0xFFFF; ++tries) {
        if (Bind("", port)) {
            bound = true;
            break;
        }
        // Only a taken port is worth another try; errno is read before another call can change it.
        if (errno != EADDRINUSE) break;
        // The cast wraps: after 65535 comes 0, with which the system picks a port.
        port = static_cast<uint16_t>(port + 1);
    }
    if (!bound) {
        LogPrint("udp service bind port failed\n");
        Close();
        return false;
    }
    if (!StartEventThread(kAllEvents)) {
        LogPrint("udp select event failed\n");
        Close();
        return false;
    }
    return true;
}

}  // namespace kestrel
