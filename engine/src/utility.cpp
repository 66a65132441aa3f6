/*
 * Stateless helpers that work on their arguments alone: creating and renaming files, hexadecimal
 * text, path joining, IPv4 lookup and the percent-encoding of URLs. Failures come back as a plain
 * value such as 0, false, -1 or empty text. EncodeUrlTarget and DecodePercent both judge digits
 * with HexDigitValue, so they recognise the same escapes.
 */
#include "utility.h"

#include "platform/fileio.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace kestrel {

int create_empty_file(const std::string& path) {
    int fd = platform::OpenFile(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0) return 0;
    ::close(fd);
    return 1;
}

bool remove_file(const std::string& path) {
    return platform::RemoveFile(path);
}

bool file_exists(const std::string& path) {
    return platform::StatPath(path).has_value();
}

void zero_bytes(void* buffer, size_t n) {
    if (buffer && n) std::memset(buffer, 0, n);
}

size_t hex_to_bytes(const char* text, size_t textLength, uint8_t* out, size_t outSize) {
    // An odd digit count needs a byte for its last digit: 3 digits take (3 + 1) / 2 = 2 bytes, and
    // "abc" is stored as AB C0.
    if (!text || !out || outSize < (textLength + 1) / 2) return 0;
    std::memset(out, 0, outSize);
    for (size_t i = 0; i < textLength; ++i) {
        char c = text[i];
        uint8_t v;
        if (c >= '0' && c <= '9') {
            v = static_cast<uint8_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            v = static_cast<uint8_t>(c - 'a' + 10);
        } else {
            std::memset(out, 0, outSize);
            return 0;
        }
        if (i % 2 == 0)
            out[i / 2] = static_cast<uint8_t>(v << 4);
        else
            out[i / 2] = static_cast<uint8_t>(out[i / 2] | v);
    }
    // This is the size of the whole buffer, not the bytes filled: 4 digits into 16 bytes give 16,
    // the last 14 bytes staying zero.
    return outSize;
}

std::string bytes_to_hex(const uint8_t* bytes, size_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(2 * n, '0');
    for (size_t i = 0; i < n; ++i) {
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 0x0F];
    }
    return text;
}

void to_lower_in_place(std::string& text) {
    // tolower is undefined for negative values other than EOF, which a byte above 0x7F would be
    // where char is signed.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
    auto a = platform::KernelPath(from);
    auto b = platform::KernelPath(to);
    if (!a || !b) return false;
    if (::renameat2(AT_FDCWD, a->c_str(), AT_FDCWD, b->c_str(), RENAME_NOREPLACE) == 0) return true;
    // Only these two errors mean that the flag or the call is not supported; any other, such as an
    // existing target, is the final answer.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without the no-replace rename: a hard link fails on an existing target too.
    if (::link(a->c_str(), b->c_str()) != 0) return false;
    ::unlink(a->c_str());
    return true;
}

std::string ResolveIpv4(const std::string& name) {
    addrinfo hints{};
    // Asking for IPv4 alone is what makes the cast to sockaddr_in below valid; naming one socket
    // type avoids an entry per type for each address.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &result) != 0 || !result) return {};
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(result->ai_addr);
    bool ok = ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text)) != nullptr;
    ::freeaddrinfo(result);
    return ok ? text : std::string();
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string EncodeUrlTarget(const std::string& target) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(target.size());
    for (size_t i = 0; i < target.size(); ++i) {
        const auto c = static_cast<unsigned char>(target[i]);
        // A percent sign stays only with two digits after it, so "%20" is kept while "100%"
        // becomes "100%25"; the length test keeps both look-aheads inside the text.
        const bool escaped = c == '%' && i + 2 < target.size() &&
                             HexDigitValue(target[i + 1]) >= 0 && HexDigitValue(target[i + 2]) >= 0;
        if (c > 0x20 && c < 0x7F && c != '"' && c != '<' && c != '>' && c != '\\' && c != '^' &&
            c != '`' && c != '{' && c != '|' && c != '}' && (c != '%' || escaped)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kDigits[c >> 4];
            out += kDigits[c & 15];
        }
    }
    return out;
}

std::string DecodePercent(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
            HexDigitValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
            // With the loop's own step this passes the whole escape, and the decoded byte is not
            // looked at again: "%2541" gives "%41", not "A".
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace kestrel
