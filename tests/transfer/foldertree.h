#pragma once
// What a folder holds, for comparing extraction results: every entry below it by relative path
// as "file <sha256>", "dir" or "link -> <target>".  Links are never followed.

#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace rartest {

inline std::string Sha256Hex(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
    std::string hex;
    char byte[3];
    for (unsigned i = 0; i < size; ++i) {
        std::snprintf(byte, sizeof byte, "%02x", digest[i]);
        hex += byte;
    }
    return hex;
}

using Tree = std::map<std::string, std::string>;

inline Tree FolderTree(const std::string& root) {
    namespace fs = std::filesystem;
    Tree tree;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        std::string rel = item.path().lexically_relative(root).string();  // links not resolved
        auto status = item.symlink_status();
        if (fs::is_symlink(status)) {
            tree[rel] = "link -> " + fs::read_symlink(item.path()).string();
        } else if (fs::is_directory(status)) {
            tree[rel] = "dir";
        } else {
            std::ifstream in(item.path(), std::ios::binary);
            std::ostringstream data;
            data << in.rdbuf();
            tree[rel] = "file " + Sha256Hex(data.str());
        }
    }
    return tree;
}

inline std::string File(const std::string& content) {
    return "file " + Sha256Hex(content);
}

}  // namespace rartest
