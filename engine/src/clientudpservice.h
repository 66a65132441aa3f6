#pragma once
// CClientUdpService: owner of the engine's one UDP socket and of the request sender.
//
// The socket, the request sender and the routing of datagrams belong to the protocol layer,
// which is not part of this build yet: until it is, Start answers false, so the engine reports
// that it cannot run instead of pretending to.

#include <cstdint>
#include <string>

namespace kestrel {

class CLocalClientCommandAction;
class CPeerRequestAction;

class CClientUdpService {
public:
    // Nothing to start on this platform (sockets need no library start-up).
    bool Create() { return true; }
    void Close() {}
    bool Start() { return false; }
    void Stop() {}
    void SetReceiver(CPeerRequestAction* receiver) { receiver_ = receiver; }
    CPeerRequestAction* Receiver() const { return receiver_; }
    CLocalClientCommandAction* GetSender() const { return nullptr; }
    std::string GetLocalIp() const { return {}; }
    uint16_t GetLocalPort() const { return 0; }

private:
    CPeerRequestAction* receiver_ = nullptr;  // not owned
};

}  // namespace kestrel
