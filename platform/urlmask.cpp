#include "platform/urlmask.h"

#include <algorithm>

namespace platform {
namespace {

constexpr std::string_view kMask = "****";

// Where a URL cannot go on: a blank, a control character, or a character that quotes or
// brackets a URL in running text.
bool EndsUrl(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F || c == '"' || c == '\'' || c == '<' || c == '>';
}

bool AllDigits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string MaskUrlPasswords(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t copied = 0;
    for (size_t scheme = text.find("://"); scheme != std::string_view::npos;
         scheme = text.find("://", std::max(scheme + 3, copied))) {
        const size_t start = scheme + 3;
        size_t end = start;
        while (end < text.size() && !EndsUrl(text[end])) ++end;
        const std::string_view url = text.substr(start, end - start);
        const size_t authorityEnd = std::min(url.find_first_of("/\\?#"), url.size());
        size_t at = url.substr(0, authorityEnd).rfind('@');
        size_t colon = std::string_view::npos;
        if (at != std::string_view::npos) {
            colon = url.substr(0, at).find(':');
        } else {
            // "user:pa/ss@host": the host part ends early, but what follows its colon is no
            // port, so it is a password that reaches to the next "@".
            colon = url.substr(0, authorityEnd).find(':');
            if (colon != std::string_view::npos &&
                !AllDigits(url.substr(colon + 1, authorityEnd - colon - 1)))
                at = url.find('@', authorityEnd);
            else
                colon = std::string_view::npos;
        }
        if (colon == std::string_view::npos || at == std::string_view::npos || at <= colon + 1)
            continue;
        out.append(text.substr(copied, start + colon + 1 - copied));
        out.append(kMask);
        copied = start + at;
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace platform
