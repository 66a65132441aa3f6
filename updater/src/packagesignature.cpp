#include "packagesignature.h"

#include "platform/byteorder.h"
#include "platform/fileio.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>

namespace updater {
namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kSignatureSize = 64;

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string PackageSignedMessage(uint32_t version, uint32_t size,
                                 const std::array<unsigned char, 32>& sha256) {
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
    if (std::ferror(file.get())) return std::nullopt;
    std::array<unsigned char, 32> digest{};
    unsigned length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1 || length != digest.size())
        return std::nullopt;
    return digest;
}

std::optional<std::string> DecodeBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + k];
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            if (pad > 0) return std::nullopt;  // data after padding
            v[k] = Base64Value(c);
            if (v[k] < 0) return std::nullopt;
        }
        uint32_t triple = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out.push_back(static_cast<char>((triple >> 16) & 0xFF));
        if (pad < 2) out.push_back(static_cast<char>((triple >> 8) & 0xFF));
        if (pad < 1) out.push_back(static_cast<char>(triple & 0xFF));
    }
    return out;
}

bool VerifyPackageFile(const std::string& path, uint32_t version, uint32_t size,
                       std::string_view signatureBase64, std::string_view publicKeyBase64) {
    auto key = DecodeBase64(publicKeyBase64);
    auto signature = DecodeBase64(signatureBase64);
    if (!key || key->size() != kKeySize || !signature || signature->size() != kSignatureSize)
        return false;
    auto info = platform::StatPath(path, false);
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
    if (!pkey || !ctx ||
        EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature->data()),
                            signature->size(),
                            reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

}  // namespace updater
