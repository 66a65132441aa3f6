#pragma once
// CPCIdentificationCode: the machine code the engine sends at registration and login, the MD5
// digest of a 40-byte identity text and the hardware addresses of the network adapters, so that
// it stays the same across runs, reinstallations and data folders of one computer.
//
// Identity text: forty 0x01 bytes, replaced by the model text of the last of the first four
// disks that tells one, space-padded to 40 bytes as a disk's identify data holds it.  Disks are
// the entries of /sys/block with a device behind them, in name order, optical drives left out.
// Adapters: the hardware addresses of the network interfaces backed by a device, in interface
// order (loopback and addresses of length 0 left out); virtual interfaces come and go with
// containers and tunnels, so they count only on a computer without a device-backed one.  The
// adapter bytes stop before they would reach 512.

#include "identificationcode.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrel {

// What the code is computed from.
struct MachineFacts {
    // Drives 0 to 3 in order; an empty text is a drive that told no model.
    std::vector<std::string> diskModels;
    // Hardware addresses in the platform's order.
    std::vector<std::vector<uint8_t>> adapters;
};

class CPCIdentificationCode : public CIdentificationCode {
public:
    static constexpr size_t kIdentitySize = 40;
    static constexpr size_t kMaxAdapterBytes = 512;

    // sysRoot: where the kernel's device tree is mounted; tests point it at a folder of theirs.
    explicit CPCIdentificationCode(std::string sysRoot = "/sys") : sysRoot_(std::move(sysRoot)) {}

    int Compute(uint8_t* output, size_t length) override;

    static MachineFacts ReadFacts(const std::string& sysRoot);
    // The 40-byte identity text and the adapter bytes, as the digest takes them.
    static std::array<uint8_t, kIdentitySize> IdentityText(const MachineFacts& facts);
    static std::vector<uint8_t> AdapterBytes(const MachineFacts& facts);
    static std::array<uint8_t, 16> Digest(const MachineFacts& facts);

private:
    std::string sysRoot_;
};

}  // namespace kestrel
