/*
 * Encrypts small secrets into prefixed text and decrypts them again with OpenSSL's AES-256-GCM.
 * Both directions read the key file first, but only encryption may create it, and only when it
 * does not exist yet. The nonce, ciphertext and tag share one buffer, which is Base64-coded behind
 * the prefix. The prefix is authenticated along with the data, and decryption hands out bytes only
 * after the tag has matched. The protector object holds nothing but the key file's path.
 */
#include "services/dataprotect.h"

#include "platform/base64.h"
#include "platform/fileio.h"
#include "platform/userdirs.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>

namespace {

// Serves as the format mark and also as GCM's additional data, so changing it makes existing
// protected texts unreadable.
constexpr std::string_view kPrefix = "{AES256GCM}";
constexpr size_t kKeySize = 32;
// Twelve bytes is GCM's default nonce length in OpenSSL, so no call sets it; another size would
// need one.
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

// Key bytes that are wiped when they go.
struct Key {
    // The destructor also runs on early returns, so failure paths need no wiping of their own.
    std::array<unsigned char, kKeySize> bytes{};
    ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Only kMissing lets Protect make a key. kUnusable stops it, so a file that fails the checks is
// left in place.
enum class KeyState { kRead, kMissing, kUnusable };

// Reads the key from a regular file of this user that nobody else may read, without following a
// link.
KeyState ReadKey(const std::string& path, Key& key) {
    int fd = platform::OpenFile(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // errno must be read before any other call can change it. A link at this path fails to open
    // because of O_NOFOLLOW and counts as unusable, not missing.
    if (fd < 0) return errno == ENOENT ? KeyState::kMissing : KeyState::kUnusable;
    struct stat st {};
    KeyState result = KeyState::kUnusable;
    // The checks use the open descriptor, so they apply to the very file that is read next. Mode
    // 0600 & 077 gives 0 and passes; 0640 & 077 gives 040 and is refused.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
        (st.st_mode & 077) == 0 && st.st_size == static_cast<off_t>(kKeySize)) {
        ssize_t n = ::read(fd, key.bytes.data(), kKeySize);
        if (n == static_cast<ssize_t>(kKeySize)) result = KeyState::kRead;
    }
    ::close(fd);
    return result;
}

// Makes a new key file.  It is written in full under a temporary name and linked into place, so
// no reader ever sees a partial key, and a key made at the same moment by another process wins
// over ours (we then use that one).
bool CreateKey(const std::string& path, Key& key) {
    Key fresh;
    if (RAND_bytes(fresh.bytes.data(), static_cast<int>(kKeySize)) != 1) return false;
    unsigned char tag[8];
    if (RAND_bytes(tag, sizeof tag) != 1) return false;
    std::string temp = path + ".new-" + std::to_string(::getpid()) + "-";
    // Each random byte supplies one hex digit from its low four bits: 0x3f becomes "f". Eight
    // bytes give eight digits.
    for (unsigned char c : tag) temp += "0123456789abcdef"[c & 15];
    int fd = platform::OpenFile(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // The data is flushed before the file gets its final name, so a crash should not leave that
    // name on an unwritten key.
    bool written = ::write(fd, fresh.bytes.data(), kKeySize) == static_cast<ssize_t>(kKeySize) &&
                   ::fsync(fd) == 0;
    // close comes first in the expression so that it also runs after a failed write.
    written = ::close(fd) == 0 && written;
    auto kernelTemp = platform::KernelPath(temp);
    auto kernelPath = platform::KernelPath(path);
    // link fails when the target already exists, whereas a rename would replace another process's
    // key and make texts protected under it unreadable.
    bool linked = written && kernelTemp && kernelPath &&
                  ::link(kernelTemp->c_str(), kernelPath->c_str()) == 0;
    platform::RemoveFile(temp);
    if (linked) {
        key.bytes = fresh.bytes;
        return true;
    }
    // Reached when linking failed for whatever reason; succeeds only if a usable key is now in
    // place.
    return ReadKey(path, key) == KeyState::kRead;
}

}  // namespace

// An empty folder must stay an empty path, or the key would be looked for at "/data.key".
CDataProtector::CDataProtector(std::string keyFolder)
    : keyFile_(keyFolder.empty() ? std::string() : keyFolder + "/data.key") {}

// Looks at the prefix only; a true result does not mean that Unprotect will succeed. Text shorter
// than the prefix compares unequal.
bool CDataProtector::IsProtected(std::string_view text) {
    return text.substr(0, kPrefix.size()) == kPrefix;
}

std::optional<std::string> CDataProtector::Protect(std::string_view plain) const {
    if (keyFile_.empty()) return std::nullopt;
    Key key;
    KeyState state = ReadKey(keyFile_, key);
    if (state == KeyState::kUnusable) return std::nullopt;
    if (state == KeyState::kMissing && !CreateKey(keyFile_, key)) return std::nullopt;

    // The ciphertext is as long as the plain text, so 10 bytes need 12 + 10 + 16 = 38.
    std::string sealed(kNonceSize + plain.size() + kTagSize, '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    // Each call needs a new nonce, since repeating one under the same key breaks GCM. Equal inputs
    // therefore give different texts.
    if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1) return std::nullopt;
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int n = 0;
    int tail = 0;
    auto* out = nonce + kNonceSize;
    // The order is fixed: key and nonce, additional data (null output), plain text, final step,
    // and only then the tag.
    if (!ctx ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &n,
                          reinterpret_cast<const unsigned char*>(kPrefix.data()),
                          static_cast<int>(kPrefix.size())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out, &n, reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out + n, &tail) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                            out + plain.size()) != 1) {
        return std::nullopt;
    }
    return std::string(kPrefix) + platform::EncodeBase64(sealed);
}

std::optional<std::string> CDataProtector::Unprotect(std::string_view text) const {
    if (!IsProtected(text)) return std::nullopt;
    auto sealed = platform::DecodeBase64(text.substr(kPrefix.size()));
    // The minimum is 28 bytes, which is what an empty plain text produces. It also keeps the
    // length subtraction below from wrapping around.
    if (keyFile_.empty() || !sealed || sealed->size() < kNonceSize + kTagSize) return std::nullopt;
    Key key;
    // A missing key is not created here, as a new one could not open an existing text.
    if (ReadKey(keyFile_, key) != KeyState::kRead) return std::nullopt;

    auto* nonce = reinterpret_cast<unsigned char*>(sealed->data());
    auto* cipher = nonce + kNonceSize;
    const size_t length = sealed->size() - kNonceSize - kTagSize;
    std::string plain(length, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int n = 0;
    int tail = 0;
    // The expected tag has to be set before the final step, which compares it. Until that
    // succeeds, the bytes in `plain` are unverified.
    if (!ctx ||
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &n,
                          reinterpret_cast<const unsigned char*>(kPrefix.data()),
                          static_cast<int>(kPrefix.size())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), out, &n, cipher, static_cast<int>(length)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize),
                            cipher + length) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), out + n, &tail) != 1) {
        // Decryption may already have written bytes here before the tag check failed, so they are
        // wiped.
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    return plain;
}

CDataProtector UserDataProtector() {
    // Without a configuration folder there is no key, and every operation fails.
    auto folder = platform::ConfigDir();
    return CDataProtector(folder ? *folder : std::string());
}
