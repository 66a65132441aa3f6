#include "common/hardware.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

std::string ReadSys(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return Trimmed(s.str());
}

TEST(Hardware, OsCodeIsTheOtherSystemsCodeAndNoNameIsCopied) {
    char name[32];
    std::memset(name, 'x', sizeof name);
    EXPECT_EQ(GetOsVersionCode(name, sizeof name), kOsOther);
    EXPECT_EQ(std::string(name, sizeof name), std::string(32, 'x'));
    EXPECT_EQ(GetOsVersionCode(nullptr, 0), 1);
}

TEST(Hardware, AddressTextForm) {
    struct Case {
        std::vector<uint8_t> bytes;
        std::string text;
    } cases[] = {
        {{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, "00:1a:2b:3c:4d:5e"},
        {{0xFF}, "ff"},
        {{0x02, 0x00, 0x5E, 0x10, 0x00, 0x00, 0x00, 0x01}, "02:00:5e:10:00:00:00:01"},
        {{}, ""},
        {std::vector<uint8_t>(2047, 0xAB), std::string("ab") +
                                               [] {
                                                   std::string rest;
                                                   for (int i = 1; i < 2047; ++i) rest += ":ab";
                                                   return rest;
                                               }()},
        {std::vector<uint8_t>(2048, 0xAB), ""},  // beyond the adapter list's limit
    };
    for (const auto& c : cases)
        EXPECT_EQ(HardwareAddressText(c.bytes.data(), c.bytes.size()), c.text)
            << c.bytes.size() << " bytes";
}

// The machine's adapters as the kernel lists them: what GetMacAddressText must choose from.
struct Adapter {
    std::string address;
    bool hasDevice;
};

bool IsLowerHex(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::map<int, Adapter> AdaptersByIndex() {
    std::map<int, Adapter> adapters;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net", ec)) {
        if (ReadSys(entry.path() / "type") == "772") continue;  // loopback
        std::string address = ReadSys(entry.path() / "address");
        if (address.empty() || ReadSys(entry.path() / "addr_len") == "0") continue;
        int index = std::stoi(ReadSys(entry.path() / "ifindex"));
        adapters[index] = {address, std::filesystem::exists(entry.path() / "device")};
    }
    return adapters;
}

TEST(Hardware, MacAddressTextNamesAnAdapterOfThisMachine) {
    auto adapters = AdaptersByIndex();
    char buffer[64];
    std::memset(buffer, '#', sizeof buffer);
    size_t length = GetMacAddressText(buffer, sizeof buffer);
    EXPECT_EQ(GetMacAddressText(nullptr, 0), length) << "a null buffer only asks for the length";

    if (adapters.empty()) {
        EXPECT_EQ(length, 0u);
        EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '#'));
        return;
    }
    ASSERT_GT(length, 0u);
    ASSERT_LT(length, sizeof buffer);
    const std::string text(buffer, length);
    EXPECT_EQ(buffer[length], '#') << "no terminator is written";
    // The first adapter backed by a device when there is one, else the first adapter.
    auto chosen = std::find_if(adapters.begin(), adapters.end(),
                               [](const auto& a) { return a.second.hasDevice; });
    if (chosen == adapters.end()) chosen = adapters.begin();
    EXPECT_EQ(text, chosen->second.address);
    for (size_t i = 0; i < text.size(); i += 3) {
        EXPECT_TRUE(IsLowerHex(text.substr(i, 2))) << text;
        if (i + 2 < text.size()) {
            EXPECT_EQ(text[i + 2], ':') << text;
        }
    }

    // A small buffer gets the start of the text; the result is still the whole length.
    char small[12];
    std::memset(small, '#', sizeof small);
    EXPECT_EQ(GetMacAddressText(small, 8), length);
    EXPECT_EQ(std::string(small, sizeof small),
              text.substr(0, std::min<size_t>(8, length)) +
                  std::string(sizeof small - std::min<size_t>(8, length), '#'));
}

TEST(Hardware, CpuIdTextAgreesWithTheKernelsView) {
    const std::u16string wide = GetCpuIdString();
#if defined(__x86_64__) || defined(__i386__)
    const std::string text(wide.begin(), wide.end());
    // vendor (12) + leaf 1 EDX "%x" (1 to 8) + leaf 1 EDX, EAX + leaf 3 EDX, ECX (8 each)
    ASSERT_GE(text.size(), 12u + 1 + 32) << text;
    ASSERT_LE(text.size(), 12u + 8 + 32) << text;
    const std::string vendor = text.substr(0, 12);
    const std::string shortEdx = text.substr(12, text.size() - 44);
    const std::string leaf1Edx = text.substr(text.size() - 32, 8);
    const std::string leaf1Eax = text.substr(text.size() - 24, 8);
    EXPECT_TRUE(IsLowerHex(text.substr(12))) << text;
    char expectedShort[9];
    std::snprintf(expectedShort, sizeof expectedShort, "%x",
                  static_cast<unsigned>(std::stoul(leaf1Edx, nullptr, 16)));
    EXPECT_EQ(shortEdx, expectedShort) << "leaf 1 EDX comes twice: as %x and as %08x";

    // /proc/cpuinfo shows the same vendor, signature and feature bits.
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::map<std::string, std::string> fields;
    for (std::string line; std::getline(cpuinfo, line) && !line.empty();) {
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string key = Trimmed(line.substr(0, colon));
        while (!key.empty() && key.back() == '\t') key.pop_back();
        fields[key] = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
    }
    EXPECT_EQ(vendor, fields["vendor_id"]);
    const uint32_t eax = static_cast<uint32_t>(std::stoul(leaf1Eax, nullptr, 16));
    const uint32_t edx = static_cast<uint32_t>(std::stoul(leaf1Edx, nullptr, 16));
    uint32_t family = (eax >> 8) & 0xF;
    uint32_t model = (eax >> 4) & 0xF;
    if (family == 0xF) family += (eax >> 20) & 0xFF;
    if (family >= 6) model |= ((eax >> 16) & 0xF) << 4;
    EXPECT_EQ(std::to_string(family), fields["cpu family"]);
    EXPECT_EQ(std::to_string(model), fields["model"]);
    const bool fpu = (" " + fields["flags"] + " ").find(" fpu ") != std::string::npos;
    EXPECT_EQ((edx & 1) != 0, fpu);
#else
    EXPECT_TRUE(wide.empty());
#endif
}

}  // namespace
