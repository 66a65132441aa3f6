#pragma once
// Update packages are downloaded code: each is installed only with a valid Ed25519 signature.
// The signed message is the ASCII text "TOVIPKG", the package version and its listed size (each
// a 32-bit little-endian number) and the 32-byte SHA-256 digest of the package file.  The
// signature and the public key are base64 texts; the key is the raw 32-byte Ed25519 key.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace updater {

// The 47-byte message for a package.
std::string PackageSignedMessage(uint32_t version, uint32_t size,
                                 const std::array<unsigned char, 32>& sha256);

// SHA-256 of a whole file (CP936 path); nullopt when it cannot be read.
std::optional<std::array<unsigned char, 32>> Sha256OfFile(const std::string& path);

// True when the file at `path` is exactly `size` bytes long and `signatureBase64` is a valid
// signature of its message under `publicKeyBase64`.
bool VerifyPackageFile(const std::string& path, uint32_t version, uint32_t size,
                       std::string_view signatureBase64, std::string_view publicKeyBase64);

}  // namespace updater
