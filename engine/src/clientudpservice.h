#pragma once
// CClientUdpService: the engine's one UDP socket and the request sender that uses it.  It picks
// the local address the engine announces, binds the service port (7135, or the next free one),
// sends packages, and routes every datagram it receives: replies to request pairing, requests to
// the package router.
//
// Threads: Create, Start, Stop and Close run on the host's thread; Send on any thread; receiving
// and routing on the socket's event thread, one datagram at a time.  Stop and Close wait for the
// event thread, so no datagram is being routed when they return.

#include "localclientcommandaction.h"
#include "udpeventsocket.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace kestrel {

class CBasePackage;
class CClientRequestReciver;

// One network interface as the local-address choice sees it.
struct LocalInterface {
    std::string ipv4;           // dotted
    bool pointToPoint = false;  // a dial-up style link
    bool up = false;
    bool loopback = false;
};

class CClientUdpService {
public:
    CClientUdpService() = default;
    ~CClientUdpService();
    CClientUdpService(const CClientUdpService&) = delete;
    CClientUdpService& operator=(const CClientUdpService&) = delete;

    // Creates the sender when there is none and starts the network; whether that worked.
    bool Create();
    // Stops the socket, deletes the sender, ends the network.
    void Close();
    // Finds the local address and opens the socket on the service port (EngineTuning).
    bool Start();
    // Closes the socket: the event thread ends, nothing is received until Start.
    void Stop();
    void SetReceiver(CClientRequestReciver* receiver) { receiver_.store(receiver); }
    CLocalClientCommandAction* GetSender() const { return sender_.get(); }
    std::string GetLocalIp() const { return socket_.GetHost(); }
    uint16_t GetLocalPort() const { return socket_.LocalPort(); }

    // Sends the package to its address; the count sent, or -1.
    int Send(const CBasePackage* package);

    // The address the engine announces as its own: the IPv4 address of an active dial-up
    // (point-to-point) link; else the first non-loopback address the host name resolves to;
    // else the first non-loopback address of an interface that is up (on Linux the host name
    // commonly resolves to 127.0.1.1, which no other computer can reach); else a loopback
    // address the host name gave; else none.
    static std::string ChooseLocalAddress(const std::vector<LocalInterface>& interfaces,
                                          const std::vector<std::string>& hostAddresses);
    static std::string FindLocalAddress();

private:
    static void OnSocketEvent(CEventSocket* socket, int code, void* self);
    void OnReceive();

    std::atomic<CClientRequestReciver*> receiver_{nullptr};  // not owned
    std::unique_ptr<CLocalClientCommandAction> sender_;
    CUdpEventSocket socket_;
};

}  // namespace kestrel
