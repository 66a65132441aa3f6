/*
 * Chooses a local IPv4 address, opens the UDP socket on it and moves packages both ways. Create
 * makes the sender and starts the network, Start opens the socket, and Close undoes both. Incoming
 * data goes from OnSocketEvent to OnReceive, which wraps each datagram in a package and passes
 * requests to the receiver and the rest to the sender for matching.
 */
#include "clientudpservice.h"

#include "baselog.h"
#include "basepackage.h"
#include "clientrequestreciver.h"
#include "communicationaddr.h"
#include "enginetuning.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrel {

namespace {

bool IsLoopback(const std::string& ipv4) {
    uint8_t bytes[4];
    return ParseIpv4(ipv4, bytes) && bytes[0] == 127;
}

std::vector<LocalInterface> ListInterfaces() {
    std::vector<LocalInterface> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        // getifaddrs also lists interfaces without an address and those of other families; the
        // cast below holds for AF_INET only.
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET) continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
        char text[INET_ADDRSTRLEN] = {};
        if (!::inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text))) continue;
        LocalInterface entry;
        entry.ipv4 = text;
        entry.pointToPoint = (it->ifa_flags & IFF_POINTOPOINT) != 0;
        entry.up = (it->ifa_flags & IFF_UP) && (it->ifa_flags & IFF_RUNNING);
        entry.loopback = (it->ifa_flags & IFF_LOOPBACK) != 0;
        out.push_back(std::move(entry));
    }
    ::freeifaddrs(list);
    return out;
}

std::vector<std::string> HostNameAddresses() {
    std::vector<std::string> out;
    char name[256] = {};
    if (::gethostname(name, sizeof(name) - 1) != 0) name[0] = '\0';
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from listing the same address once for each type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &result) != 0) return out;
    for (addrinfo* it = result; it; it = it->ai_next) {
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(it->ai_addr);
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text))) out.emplace_back(text);
    }
    ::freeaddrinfo(result);
    return out;
}

}  // namespace

CClientUdpService::~CClientUdpService() {
    Close();
}

bool CClientUdpService::Create() {
    if (!sender_) {
        sender_ = std::make_unique<CLocalClientCommandAction>();
        sender_->SetService(this);
    }
    return socket_.Startup();
}

// The socket stops first, because OnReceive uses sender_ on the event thread; only when that
// thread has ended may the sender be deleted.
void CClientUdpService::Close() {
    Stop();
    sender_.reset();
    socket_.Cleanup();
}

std::string CClientUdpService::ChooseLocalAddress(const std::vector<LocalInterface>& interfaces,
                                                  const std::vector<std::string>& hostAddresses) {
    for (const auto& i : interfaces)
        if (i.pointToPoint && i.up && !i.loopback) return i.ipv4;
    for (const auto& a : hostAddresses)
        if (!IsLoopback(a)) return a;
    for (const auto& i : interfaces)
        if (i.up && !i.loopback && !IsLoopback(i.ipv4)) return i.ipv4;
    return hostAddresses.empty() ? std::string() : hostAddresses.front();
}

std::string CClientUdpService::FindLocalAddress() {
    return ChooseLocalAddress(ListInterfaces(), HostNameAddresses());
}

bool CClientUdpService::Start() {
    if (!socket_.IsStarted()) return false;
    std::string local = FindLocalAddress();
    if (local.empty()) return false;
    // Set before Open, so that the first event already finds its callback and the service it
    // belongs to.
    socket_.SetUserData(this);
    socket_.SetCallback(&CClientUdpService::OnSocketEvent);
    if (!socket_.Open(local, EngineTuning::ServicePort())) {
        LogPrint("create udp service is failed\n");
        return false;
    }
    return true;
}

void CClientUdpService::Stop() {
    socket_.Close();
}

// A null package, a package without data and a socket that is closed or still being created all
// give -1, with nothing sent.
int CClientUdpService::Send(const CBasePackage* package) {
    const uint8_t state = socket_.GetState();
    if (!package || state == CEventSocket::kCreating || state == CEventSocket::kClosed) {
        LogPrint("udp service is not created\n");
        return -1;
    }
    const uint8_t* data = package->GetData(0);
    if (!data) return -1;
    const CCommunicationAddr& to = package->GetAddress();
    return socket_.SendTo(data, static_cast<int>(package->GetLength()), to.GetHost(), to.GetPort());
}

// self is the pointer given to SetUserData. Apart from the read code, codes 2 to 8 are passed over
// in silence, while 9, for example, is logged.
void CClientUdpService::OnSocketEvent(CEventSocket*, int code, void* self) {
    auto* service = static_cast<CClientUdpService*>(self);
    if (code == CEventSocket::kCodeRead) {
        service->OnReceive();
    } else if (code < 2 || code > 8) {
        LogPrint("Unknown socket event code %d\n", code);
    }
}

void CClientUdpService::OnReceive() {
    uint8_t buffer[CBasePackage::kMaxDatagramSize];
    std::string host;
    uint16_t port = 0;
    // A datagram longer than the buffer is refused by the socket and dropped here.
    int n = socket_.ReceiveFrom(buffer, sizeof(buffer), &host, &port);
    if (n <= 0) return;
    auto package = std::make_unique<CBasePackage>(CBasePackage::kMaxDatagramSize);
    // A package that could not take all n bytes is dropped, so a shortened one is never routed.
    if (package->Append(buffer, static_cast<uint32_t>(n)) != static_cast<uint32_t>(n)) return;
    package->SetAddress(CCommunicationAddr(host, port));
    if (package->IsRequest()) {
        // The pointer is loaded once, so the null test and the call use the same receiver even if
        // SetReceiver runs in between. Without a receiver the request is dropped.
        if (CClientRequestReciver* receiver = receiver_.load())
            receiver->Receive(std::move(package));
        return;
    }
    if (sender_) sender_->MatchReply(std::move(package));
}

}  // namespace kestrel
