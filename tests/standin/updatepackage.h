#pragma once
// Update packages as the update server hands them out: zip archives built from a list of
// entries or from a folder, and their Ed25519 signatures.
//
// The signed message is "TOVIPKG", the package version and its size (32-bit little-endian
// each) and the SHA-256 digest of the package; the signature is sent in base64.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

// TEST-ONLY key pair.  Its private half is public knowledge (it is in the source tree), so it
// signs packages for the tests and the local stand-in only; a client trusts it only when its
// platform.ini names kTestUpdateSigningPublicKey.
inline constexpr std::string_view kTestUpdateSigningSeed =
    "PqS+4u5Te5Sl92HqU7FKnUwQa9lfvBMrAK77bBTis0M=";
inline constexpr std::string_view kTestUpdateSigningPublicKey =
    "dHEpi0v5J+a0wryJYEPhi8cubaGyy8dAtl9YiLgMGZg=";

struct ZipEntry {
    std::string name;  // stored as given; a name ending in "/" is a folder
    std::string data;
};

// A deflated zip archive of the entries, in order.  Empty when it cannot be built.
std::string BuildZip(const std::vector<ZipEntry>& entries);

// The entries of a folder tree (UTF-8 paths), names relative with "/": each folder before what
// it holds, names sorted.
std::vector<ZipEntry> EntriesOfTree(const std::string& folder);

// The base64 signature of a package under a base64 Ed25519 private seed (32 bytes); empty when
// the seed is unusable.
std::string SignPackage(uint32_t version, uint32_t size, std::string_view package,
                        std::string_view seedBase64 = kTestUpdateSigningSeed);

}  // namespace standin
