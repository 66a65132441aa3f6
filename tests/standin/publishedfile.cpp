/*
 * Derives everything from the MD5 of the data: the part list's path and the download URL. Both
 * publishing functions use the same path and list, one writing a file, the other handing the list
 * to a running server.
 */
#include "standin/publishedfile.h"

#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace standin {

std::string Md5(std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), out, &n, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<char*>(out), n);
}

std::string HexText(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

std::string PartHashes(std::string_view data) {
    std::string list;
    // 20,000,000 bytes make two full parts and one of 544,000, so 48 bytes of hashes; empty data
    // gives an empty list.
    for (uint64_t at = 0; at < data.size(); at += kPublishedPartSize)
        list += Md5(data.substr(at, std::min<uint64_t>(kPublishedPartSize, data.size() - at)));
    return list;
}

std::string PartHashPath(std::string_view hash) {
    // A hash starting d41d8c gives /d/41/d8/ and then the whole hash.
    const std::string h = HexText(hash);
    return "/" + h.substr(0, 1) + "/" + h.substr(1, 2) + "/" + h.substr(3, 2) + "/" + h + ".md5";
}

std::string ZefUrl(const std::string& name, uint64_t size, std::string_view hash) {
    return "ZEF://" + name + "&" + std::to_string(size) + "&" + HexText(hash) + "=";
}

std::string PublishPartHashes(const std::string& checkRoot, std::string_view data) {
    const std::string hash = Md5(data);
    const std::filesystem::path file = checkRoot + PartHashPath(hash);
    // Opening a file does not create its folders, so they come first. The temporary stream closes
    // at the end of its statement, before the hash is returned.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << PartHashes(data);
    return hash;
}

std::string ServePartHashes(HttpServer& checkServer, std::string_view data) {
    const std::string hash = Md5(data);
    checkServer.ServeFile(PartHashPath(hash), PartHashes(data));
    return hash;
}

}  // namespace standin
