/*
 * Builds update archives and signs them. EntriesOfTree turns a folder on disk into the entry list
 * that BuildZip packs, and SignPackage signs the finished bytes together with a version and size.
 * The functions share no state and report failure by an empty string, so a caller has to test the
 * result before using it.
 */
#include "standin/updatepackage.h"

#include "platform/base64.h"
#include "platform/byteorder.h"

#include <minizip/zip.h>
#include <openssl/evp.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace standin {
namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

std::string BuildZip(const std::vector<ZipEntry>& entries) {
    // minizip writes to a file; the archive is built in a temporary one and read back.
    std::string path = (std::filesystem::temp_directory_path() / "standin-zip-XXXXXX").string();
    // mkstemp creates the file and writes its unique name into path; the descriptor is closed at
    // once because minizip opens the file by name.
    int fd = ::mkstemp(path.data());
    if (fd < 0) return {};
    ::close(fd);
    // Stays false when the archive cannot be opened. After the first failing entry it blocks the
    // minizip calls for the remaining ones, and the result is empty.
    bool ok = false;
    if (zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE)) {
        ok = true;
        for (const auto& e : entries) {
            zip_fileinfo info{};
            const bool folder = !e.name.empty() && e.name.back() == '/';
            ok = ok &&
                 zipOpenNewFileInZip64(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                       folder ? 0 : Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0) == ZIP_OK;
            // Folders and empty files need no write; opening and closing the entry is enough to
            // record them.
            if (ok && !e.data.empty())
                ok = zipWriteInFileInZip(zip, e.data.data(),
                                         static_cast<unsigned>(e.data.size())) == ZIP_OK;
            ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
        }
        // zipClose stands first so that it runs even after a failure: it writes the central
        // directory and frees the handle.
        ok = zipClose(zip, nullptr) == ZIP_OK && ok;
    }
    // Read only after zipClose, since the archive is incomplete on disk until then.
    std::string archive = ok ? ReadAll(path) : std::string();
    ::unlink(path.c_str());
    return archive;
}

std::vector<ZipEntry> EntriesOfTree(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<std::pair<std::string, fs::path>> found;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        std::string name = fs::relative(item.path(), folder).generic_string();
        // The added slash marks a folder for BuildZip and for the loop below. Items that are
        // neither folders nor regular files are left out.
        if (item.is_directory())
            name += "/";
        else if (!item.is_regular_file())
            continue;
        found.emplace_back(name, item.path());
    }
    // Sorting by name puts every folder ("a/") before its contents ("a/b").
    std::sort(found.begin(), found.end());
    std::vector<ZipEntry> entries;
    for (const auto& [name, path] : found)
        entries.push_back({name, name.back() == '/' ? std::string() : ReadAll(path.string())});
    return entries;
}

std::string SignPackage(uint32_t version, uint32_t size, std::string_view package,
                        std::string_view seedBase64) {
    const std::string seed = platform::DecodeBase64(seedBase64).value_or("");
    // Text that is not valid base64 became an empty seed above, so this one test also rejects it.
    if (seed.size() != 32) return {};
    unsigned char digest[32];
    unsigned digestLength = 0;
    if (EVP_Digest(package.data(), package.size(), digest, &digestLength, EVP_sha256(), nullptr) !=
        1)
        return {};
    // The finished message has 47 bytes: 7 for the tag, 4 for the version, 4 for the size and 32
    // for the digest.
    std::string message = "TOVIPKG";
    platform::AppendLe<uint32_t>(message, version);
    platform::AppendLe<uint32_t>(message, size);
    message.append(reinterpret_cast<const char*>(digest), digestLength);

    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                     reinterpret_cast<const unsigned char*>(seed.data()),
                                     seed.size()),
        &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char signature[64];
    size_t signatureLength = sizeof signature;
    // Ed25519 does its own hashing, so no digest is named and the whole message goes through the
    // one-shot EVP_DigestSign.
    if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature, &signatureLength,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
        return {};
    return platform::EncodeBase64(
        std::string_view(reinterpret_cast<char*>(signature), signatureLength));
}

}  // namespace standin
