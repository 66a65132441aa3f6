#include "platform/logtext.h"

#include "platform/codepage.h"

#include <langinfo.h>
#include <string.h>

#include <cstdio>

namespace platform {
namespace {

bool IsControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

// How many bytes of text fit in maxBytes once escaped, without splitting a double-byte CP936
// character or an escape.
size_t FittingBytes(std::string_view text, size_t maxBytes) {
    size_t at = 0;
    size_t written = 0;
    while (at < text.size()) {
        const auto c = static_cast<unsigned char>(text[at]);
        const size_t width = c >= 0x81 && c <= 0xFE && at + 1 < text.size() ? 2 : 1;
        const size_t output = IsControl(c) ? 4 : width;
        if (written + output > maxBytes) break;
        at += width;
        written += output;
    }
    return at;
}

}  // namespace

std::string LogText(std::string_view text, size_t maxBytes) {
    const size_t kept = FittingBytes(text, maxBytes);
    std::string out;
    out.reserve(kept + 16);
    for (const char ch : text.substr(0, kept)) {
        const auto c = static_cast<unsigned char>(ch);
        if (!IsControl(c)) {
            out += ch;
            continue;
        }
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
        out += escaped;
    }
    if (kept < text.size()) out += "...[" + std::to_string(text.size()) + " bytes]";
    return out;
}

std::string SystemErrorText(int error) {
    char buffer[256];
    // The GNU strerror_r: the message may be a static text rather than the buffer.
    const char* message = ::strerror_r(error, buffer, sizeof buffer);
    const std::string_view codeset = ::nl_langinfo(CODESET);
    // Outside a UTF-8 locale the messages are the C locale's, plain ASCII.
    return LogText(codeset == "UTF-8" ? Cp936FromUtf8(message) : std::string(message));
}

}  // namespace platform
