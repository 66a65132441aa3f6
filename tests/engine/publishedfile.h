#pragma once
// What a file needs before the engine can download it: its hash (the MD5 of the whole file),
// the check server's part-hash list (the MD5 of every 9,728,000-byte part, one after the other,
// at /H0/H1H2/H3H4/H.md5 with H the hash in lower-case hexadecimal), the ZEF URL of the download
// and the check server's address in reg.cfg.

#include "tempdir.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace enginetest {

inline constexpr uint64_t kPublishedPartSize = 9'728'000;

inline std::string Md5(std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), out, &n, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<char*>(out), n);
}

inline std::string HexText(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

inline std::string PartHashes(std::string_view data) {
    std::string list;
    for (uint64_t at = 0; at < data.size(); at += kPublishedPartSize)
        list += Md5(data.substr(at, std::min<uint64_t>(kPublishedPartSize, data.size() - at)));
    return list;
}

// Writes the part-hash list of `data` where a check server serving `checkRoot` serves it;
// answers the file hash.
inline std::string PublishPartHashes(const std::string& checkRoot, std::string_view data) {
    const std::string hash = Md5(data);
    const std::string h = HexText(hash);
    const std::string folder =
        checkRoot + "/" + h.substr(0, 1) + "/" + h.substr(1, 2) + "/" + h.substr(3, 2);
    std::filesystem::create_directories(folder);
    testsupport::WriteFile(folder + "/" + h + ".md5", PartHashes(data));
    return hash;
}

inline std::string ZefUrl(const std::string& name, uint64_t size, const std::string& hash) {
    return "ZEF://" + name + "&" + std::to_string(size) + "&" + HexText(hash) + "=";
}

// Names the check server in the data folder's reg.cfg.
inline void UseCheckServer(const std::string& dataFolder, uint16_t port) {
    const std::string cfg = testsupport::ReadFile(dataFolder + "/reg.cfg");
    testsupport::WriteFile(dataFolder + "/reg.cfg",
                           cfg + "\n[CHECK_SERVER]\nhost=127.0.0.1:" + std::to_string(port) + "\n");
}

}  // namespace enginetest
