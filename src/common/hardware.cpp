/*
 * Builds identification texts from what the kernel and the processor report. The adapter text
 * comes from one walk over the interface list, which formats each usable address and prefers one
 * backed by a device. The processor text is joined from raw register values in a fixed order, so
 * changing a format or the order changes the resulting identifier.
 */
#include "common/hardware.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

int GetOsVersionCode(char* /*name*/, size_t /*size*/) {
    // Linux is none of the systems with a code of their own.
    return kOsOther;
}

std::string HardwareAddressText(const uint8_t* bytes, size_t n) {
    std::string text;
    if (n == 0 || 2 * n >= 4096) return text;
    char part[4];
    for (size_t i = 0; i < n; ++i) {
        // Four bytes hold the longest piece, ":ff" and its NUL.
        std::snprintf(part, sizeof part, i == 0 ? "%02x" : ":%02x", bytes[i]);
        text += part;
    }
    return text;
}

size_t GetMacAddressText(char* buffer, size_t size) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return 0;
    std::string first;
    std::string firstWithDevice;
    // The walk stops at the first device-backed address; until then it remembers the first other
    // one as a fallback.
    for (ifaddrs* it = list; it && firstWithDevice.empty(); it = it->ifa_next) {
        // An interface may have no address at all, so the null test must precede the family test.
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_PACKET) continue;
        if (it->ifa_flags & IFF_LOOPBACK) continue;
        auto* link = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
        std::string text = HardwareAddressText(link->sll_addr, link->sll_halen);
        if (text.empty()) continue;
        std::string device = std::string("/sys/class/net/") + it->ifa_name + "/device";
        if (::access(device.c_str(), F_OK) == 0)
            firstWithDevice = text;
        else if (first.empty())
            first = text;
    }
    ::freeifaddrs(list);

    const std::string& text = firstWithDevice.empty() ? first : firstWithDevice;
    // With a size of 8 and a 17-character text, 8 characters are copied and 17 is returned, so a
    // caller can detect the cut.
    if (buffer) std::memcpy(buffer, text.data(), std::min(size, text.size()));
    return text.size();
}

std::u16string GetCpuIdString() {
#if defined(__x86_64__) || defined(__i386__)
    if (__get_cpuid_max(0, nullptr) == 0) return {};
    unsigned eax, ebx, ecx, edx;
    __cpuid(0, eax, ebx, ecx, edx);
    char text[64];
    std::memcpy(text, &ebx, 4);
    std::memcpy(text + 4, &edx, 4);
    std::memcpy(text + 8, &ecx, 4);
    // The length is explicit because the three registers leave no terminator behind them.
    std::string narrow(text, 12);

    __cpuid(1, eax, ebx, ecx, edx);
    // The first number is unpadded, so the length varies: an edx of 0x1f gives "1f", then
    // "0000001f".
    std::snprintf(text, sizeof text, "%x%08x%08x", edx, edx, eax);
    narrow += text;
    __cpuid(3, eax, ebx, ecx, edx);
    std::snprintf(text, sizeof text, "%08x%08x", edx, ecx);
    narrow += text;
    std::u16string wide;
    // Going through unsigned char keeps a byte such as 0x80 at 0x0080 where char is signed,
    // instead of 0xff80.
    for (char c : narrow) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
    return wide;
#else
    return {};
#endif
}
