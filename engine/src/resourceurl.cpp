#include "resourceurl.h"

#include "utility.h"

#include <strings.h>

#include <cctype>
#include <cstring>

namespace kestrel {

namespace {

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    size_t n = std::strlen(prefix);
    return text.size() >= n && ::strncasecmp(text.c_str(), prefix, n) == 0;
}

// Leading blanks and a sign are accepted; reading stops at the first non-digit.
uint64_t ParseDecimal(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    return negative ? 0 - value : value;
}

}  // namespace

CResourceUrl::CResourceUrl(std::string url) : url_(std::move(url)) {
    if (StartsWithNoCase(url_, "ZEF://")) {
        type_ = kZef;
        valid_ = ReadZef();
    } else if (StartsWithNoCase(url_, "FTP://")) {
        type_ = kFtp;
        valid_ = ReadServerUrl(6);
    } else if (StartsWithNoCase(url_, "HTTP://")) {
        type_ = kHttp;
        valid_ = ReadServerUrl(7);
    }
}

void CResourceUrl::GetHash(uint8_t out[16]) const {
    std::memcpy(out, hash_, sizeof(hash_));
}

bool CResourceUrl::ReadZef() {
    size_t fieldStart = 6;
    int ampersands = 0;
    size_t secondAmpersand = 0;
    for (size_t i = fieldStart; i < url_.size(); ++i) {
        char c = url_[i];
        if (c == '&') {
            ++ampersands;
            if (ampersands == 1) {
                name_ = url_.substr(fieldStart, i - fieldStart);
            } else if (ampersands == 2) {
                size_ = ParseDecimal(url_.substr(fieldStart, i - fieldStart));
                secondAmpersand = i;
            } else {
                return false;
            }
            fieldStart = i + 1;
        } else if (c == '=') {
            if (ampersands != 2) return false;
            std::string hashText = url_.substr(secondAmpersand + 1, i - secondAmpersand - 1);
            to_lower_in_place(hashText);
            if (hashText.size() < 32 || hex_to_bytes(hashText.data(), 32, hash_, 16) != 16)
                std::memset(hash_, 0, sizeof(hash_));
            return true;
        }
    }
    return false;
}

bool CResourceUrl::ReadServerUrl(size_t schemeLength) {
    std::string rest = url_.substr(schemeLength);
    size_t slash = rest.rfind('/');
    if (slash == std::string::npos) return false;
    size_t question = rest.rfind('?');
    if (question != std::string::npos && question > slash)
        name_ = rest.substr(slash, question - slash);
    else
        name_ = rest.substr(slash);
    return true;
}

}  // namespace kestrel
