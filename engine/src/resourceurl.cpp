#include "resourceurl.h"

#include "engineconst.h"
#include "utility.h"

#include "platform/numberparse.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace kestrel {

namespace {

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    size_t n = std::strlen(prefix);
    return text.size() >= n && ::strncasecmp(text.c_str(), prefix, n) == 0;
}

// Leading blanks and a sign are accepted; reading stops at the first non-digit.  A value beyond
// 64 bits is the largest one, never a wrapped small size.
uint64_t ParseDecimal(const std::string& text) {
    return platform::ParseInteger<uint64_t>(text).value_or(0);
}

// One plain file name: nothing that could reach another folder or a stream of the file.  The
// text is in the system code page, whose double-byte characters may end in the byte 0x5C of
// the backslash: those pairs are passed over whole.
bool PlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c >= 0x81 && c <= 0xFE && i + 1 < name.size()) {
            const auto trail = static_cast<unsigned char>(name[i + 1]);
            if (trail >= 0x40 && trail <= 0xFE && trail != 0x7F) {
                ++i;
                continue;
            }
        }
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
    }
    return true;
}

// Only decimal digits, without blanks or sign, and no overflow.
bool StrictDecimal(const std::string& text, uint64_t& value) {
    const auto parsed = platform::ParseInteger<uint64_t>(
        text, {.wholeText = true, .saturate = false, .bare = true});
    if (!parsed) return false;
    value = *parsed;
    return true;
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
    std::string sizeText;
    for (size_t i = fieldStart; i < url_.size(); ++i) {
        char c = url_[i];
        if (c == '&') {
            ++ampersands;
            if (ampersands == 1) {
                name_ = url_.substr(fieldStart, i - fieldStart);
                if (!PlainFileName(name_)) return false;
            } else if (ampersands == 2) {
                sizeText = url_.substr(fieldStart, i - fieldStart);
                size_ = ParseDecimal(sizeText);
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
            uint64_t strictSize = 0;
            downloadable_ = hashText.size() == 32 && StrictDecimal(sizeText, strictSize) &&
                            strictSize == size_ && size_ > 0 && size_ <= kMaxFileSize &&
                            std::any_of(hash_, hash_ + 16, [](uint8_t b) { return b != 0; });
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
