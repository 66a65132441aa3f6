#include "replyheader.h"

#include <limits>

namespace updater {

std::optional<size_t> FindHeadEnd(std::string_view data) {
    for (size_t i = data.find('\n'); i != std::string_view::npos; i = data.find('\n', i + 1)) {
        if (i + 2 < data.size() && data[i + 2] == '\n') return i + 3;
    }
    return std::nullopt;
}

int StatusCode(std::string_view head) {
    std::string_view line = head.substr(0, head.find('\n'));
    size_t first = line.find(' ');
    if (first == std::string_view::npos) return 0;
    std::string_view code = line.substr(first + 1);
    code = code.substr(0, code.find(' ')).substr(0, 9);
    int value = 0;
    for (char c : code) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
    }
    return value;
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
    rest = rest.substr(0, rest.find('\r'));
    size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    uint64_t value = 0;
    size_t digits = 0;
    for (char c : rest.substr(start)) {
        if (c < '0' || c > '9') break;
        if (value > (std::numeric_limits<uint64_t>::max() - 9) / 10) return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        ++digits;
    }
    if (digits == 0 || value == 0) return std::nullopt;
    return value;
}

std::optional<int64_t> ParseDecimal64(std::string_view text) {
    size_t i = 0;
    while (i < text.size() &&
           (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    // Accumulate as a negative number so that the lowest value fits.
    int64_t value = 0;
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        int digit = text[i] - '0';
        if (value < (kMin + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative) return value;
    if (value == kMin) return std::nullopt;
    return -value;
}

}  // namespace updater
