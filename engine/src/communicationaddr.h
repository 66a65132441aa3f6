#pragma once
// CCommunicationAddr: a host and UDP port of the other side of a datagram, as every part of the
// engine passes it around.  The host is a dotted IPv4 text or a host name; the port is in host
// byte order.  The kind is the NAT class of a client whose address came from a server's list of
// peers, 0 otherwise.  A plain value: copying copies all four fields.

#include <cstdint>
#include <string>

namespace kestrel {

class CCommunicationAddr {
public:
    static constexpr uint8_t kFamilyIpv4 = 4;

    CCommunicationAddr() = default;
    CCommunicationAddr(std::string host, uint16_t port) : port_(port), host_(std::move(host)) {}

    // Host texts (case-sensitive) and ports equal; kind and family do not count.
    bool Equals(const CCommunicationAddr& other) const {
        return host_ == other.host_ && port_ == other.port_;
    }
    void Assign(const CCommunicationAddr& other) { *this = other; }
    void SetPort(uint16_t port) { port_ = port; }
    void SetKind(uint8_t kind) { kind_ = kind; }
    void SetFamily(uint8_t family) { family_ = family; }
    void SetHost(const std::string& host) { host_ = host; }
    uint16_t GetPort() const { return port_; }
    uint8_t GetKind() const { return kind_; }
    uint8_t GetFamily() const { return family_; }
    const std::string& GetHost() const { return host_; }

    // The same IPv4 endpoint: both hosts are IPv4 texts naming one address, and the ports are
    // equal.  Who a datagram came from is checked with this, so that two spellings of one address
    // match and a host name never does.
    bool SameEndpoint(const CCommunicationAddr& other) const;

private:
    uint8_t kind_ = 0;
    uint8_t family_ = kFamilyIpv4;
    uint16_t port_ = 0;
    std::string host_;
};

// The IPv4 address of a dotted text in network byte order; false for anything else.
bool ParseIpv4(const std::string& text, uint8_t out[4]);
// Dotted text of an address in network byte order.
std::string Ipv4Text(const uint8_t address[4]);

}  // namespace kestrel
