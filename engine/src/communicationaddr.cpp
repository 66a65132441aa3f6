/*
 * Converts IPv4 addresses between dotted text and raw bytes, and compares endpoints by those
 * bytes.
 */
#include "communicationaddr.h"

#include <arpa/inet.h>

#include <cstring>

namespace kestrel {

bool ParseIpv4(const std::string& text, uint8_t out[4]) {
    in_addr address{};
    // On failure out is left unwritten.
    if (::inet_pton(AF_INET, text.c_str(), &address) != 1) return false;
    std::memcpy(out, &address.s_addr, 4);
    return true;
}

std::string Ipv4Text(const uint8_t address[4]) {
    in_addr raw{};
    std::memcpy(&raw.s_addr, address, 4);
    char text[INET_ADDRSTRLEN] = {};
    return ::inet_ntop(AF_INET, &raw, text, sizeof(text)) ? text : std::string();
}

bool CCommunicationAddr::SameEndpoint(const CCommunicationAddr& other) const {
    uint8_t a[4];
    uint8_t b[4];
    // Short-circuiting keeps memcmp from reading a or b unfilled.
    return port_ == other.port_ && ParseIpv4(host_, a) && ParseIpv4(other.host_, b) &&
           std::memcmp(a, b, 4) == 0;
}

}  // namespace kestrel
