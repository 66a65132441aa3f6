/*
 * Picks the end, status code and length out of the raw text of an HTTP reply head, and reads the
 * decimal numbers of the package list. The functions keep no state and work on views of the
 * caller's text.
 */
#include "replyheader.h"

#include "platform/numberparse.h"

namespace updater {

std::optional<size_t> FindHeadEnd(std::string_view data) {
    for (size_t i = data.find('\n'); i != std::string_view::npos; i = data.find('\n', i + 1)) {
        // In "a\r\n\r\nb" the LF at 2 is matched by the one at 4, so the head is 5 bytes long.
        if (i + 2 < data.size() && data[i + 2] == '\n') return i + 3;
    }
    return std::nullopt;
}

int StatusCode(std::string_view head) {
    std::string_view line = head.substr(0, head.find('\n'));
    size_t first = line.find(' ');
    if (first == std::string_view::npos) return 0;
    std::string_view code = line.substr(first + 1);
    // Nine digits give at most 999999999, which fits an int. "HTTP/1.1 206 Partial" leaves "206".
    code = code.substr(0, code.find(' ')).substr(0, 9);
    return static_cast<int>(platform::ParseInteger<uint32_t>(code, {.bare = true}).value_or(0));
}

bool StatusTextIs200(std::string_view head) {
    size_t first = head.find(' ');
    return first != std::string_view::npos && head.substr(first + 1, 3) == "200";
}

std::optional<uint64_t> ContentLength(std::string_view head) {
    constexpr std::string_view kField = "Content-Length:";
    size_t at = head.find(kField);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = head.substr(at + kField.size());
    // Cut at the CR so that later header lines play no part in the number.
    rest = rest.substr(0, rest.find('\r'));
    size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos || rest[start] < '0' || rest[start] > '9')
        return std::nullopt;  // no sign, no other blanks
    const auto value = platform::ParseInteger<uint64_t>(rest.substr(start), {.saturate = false});
    if (!value || *value == 0) return std::nullopt;
    return value;
}

std::optional<int64_t> ParseDecimal64(std::string_view text) {
    return platform::ParseInteger<int64_t>(text, {.saturate = false, .noDigitsIsZero = true});
}

}  // namespace updater
