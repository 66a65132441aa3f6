/*
 * Decides whether a package file on disk matches its signature. VerifyPackageFile decodes key and
 * signature, checks the file's kind and length, hashes it with Sha256OfFile, rebuilds the signed
 * bytes with PackageSignedMessage and has OpenSSL verify them. Each failing step gives plain
 * false, so the caller can't tell an unreadable file from a wrong signature.
 */
#include "packagesignature.h"

#include "platform/base64.h"
#include "platform/byteorder.h"
#include "platform/fileio.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>

namespace updater {
namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kSignatureSize = 64;

}  // namespace

std::string PackageSignedMessage(uint32_t version, uint32_t size,
                                 const std::array<unsigned char, 32>& sha256) {
    // The layout is fixed at 7 + 4 + 4 + 32 = 47 bytes; version 258, for example, is stored as 02
    // 01 00 00. Changing order or width would invalidate existing signatures.
    std::string message = "TOVIPKG";
    platform::AppendLe<uint32_t>(message, version);
    platform::AppendLe<uint32_t>(message, size);
    message.append(reinterpret_cast<const char*>(sha256.data()), sha256.size());
    return message;
}

std::optional<std::array<unsigned char, 32>> Sha256OfFile(const std::string& path) {
    platform::StdFilePtr file(platform::OpenStdFile(path, "rbe"));
    if (!file) return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
    char block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, file.get())) > 0)
        if (EVP_DigestUpdate(ctx.get(), block, n) != 1) return std::nullopt;
    // fread returns 0 both at the end and on an error. Without this test a half-read file would
    // yield the digest of its first part.
    if (std::ferror(file.get())) return std::nullopt;
    std::array<unsigned char, 32> digest{};
    unsigned length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1 || length != digest.size())
        return std::nullopt;
    return digest;
}

bool VerifyPackageFile(const std::string& path, uint32_t version, uint32_t size,
                       std::string_view signatureBase64, std::string_view publicKeyBase64) {
    auto key = platform::DecodeBase64(publicKeyBase64);
    auto signature = platform::DecodeBase64(signatureBase64);
    // An empty signature text fails here as well, since it cannot decode to 64 bytes.
    if (!key || key->size() != kKeySize || !signature || signature->size() != kSignatureSize)
        return false;
    auto info = platform::StatPath(path, false);
    // A symbolic link is refused itself, not followed, and a wrong length is caught before the
    // whole file is hashed.
    if (!info || info->isDirectory || info->isSymlink || info->size != size) return false;
    auto digest = Sha256OfFile(path);
    if (!digest) return false;
    const std::string message = PackageSignedMessage(version, size, *digest);

    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(key->data()),
                                    key->size()),
        &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // No digest is named because Ed25519 hashes the message itself; OpenSSL therefore takes the
    // message in the single call below.
    if (!pkey || !ctx ||
        EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    // Compared with 1 because OpenSSL may also return a negative value on errors, which would
    // count as true.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature->data()),
                            signature->size(),
                            reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

}  // namespace updater
