/*
 * Decodes byte payloads into request records in two ways. Payloads with length-prefixed texts go
 * through PayloadReader, whose position moves on with each field, so the reads must follow the
 * payload's order. The others are read at fixed offsets with ReadPayloadInt and ReadPayloadText.
 * Either way a parser returns nullopt when a field does not fit, so a caller gets a whole record
 * or none. IsWebAddress is a separate test that the parsers do not apply.
 */
#include "ui/app/copydatarequests.h"

#include <algorithm>
#include <cctype>

namespace {

// Reads the byte stream's fields in order; the first field that does not fit makes it fail.
class PayloadReader {
public:
    explicit PayloadReader(std::string_view payload) : m_payload(payload) {}

    bool Int(int32_t& value) {
        auto v = ReadPayloadInt(m_payload, m_pos);
        if (!v) return Fail();
        value = *v;
        m_pos += 4;
        return true;
    }
    // A u16 byte count and that many bytes; the text ends at a NUL among them, as the stream's
    // reader does.
    bool Text(std::string& text) {
        if (m_payload.size() < m_pos + 2) return Fail();
        // Low byte first: the bytes 05 01 give 5 + 256 = 261. The uint8_t casts keep bytes from
        // 0x80 up from being sign-extended.
        const size_t length = static_cast<uint8_t>(m_payload[m_pos]) |
                              static_cast<size_t>(static_cast<uint8_t>(m_payload[m_pos + 1])) << 8;
        m_pos += 2;
        // m_pos is at most the payload's size here, so the subtraction cannot wrap.
        if (m_payload.size() - m_pos < length) return Fail();
        std::string_view bytes = m_payload.substr(m_pos, length);
        text.assign(bytes.substr(0, bytes.find('\0')));
        // Moves by the declared length, not the text's: "ab", a NUL and "cd" with length 5 read as
        // "ab", and the next field still starts 5 bytes on.
        m_pos += length;
        return true;
    }
    bool ok() const { return m_ok; }

private:
    bool Fail() {
        m_ok = false;
        return false;
    }
    std::string_view m_payload;
    size_t m_pos = 0;
    bool m_ok = true;
};

// Whether anything but NULs follows `from` in the payload: a text that went on past its NUL.
bool TextAfter(std::string_view payload, size_t from) {
    return from < payload.size() && payload.find_first_not_of('\0', from) != std::string_view::npos;
}

}  // namespace

std::optional<int32_t> ReadPayloadInt(std::string_view payload, size_t offset) {
    // Subtracting after the first test avoids offset + 4, which could wrap for a huge offset.
    if (offset > payload.size() || payload.size() - offset < 4) return std::nullopt;
    uint32_t v = 0;
    // Built unsigned so that shifting the top byte is well defined; 01 02 00 00 gives 513.
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(static_cast<uint8_t>(payload[offset + i])) << (8 * i);
    return static_cast<int32_t>(v);
}

std::optional<std::string> ReadPayloadText(std::string_view payload, size_t offset) {
    if (offset >= payload.size()) return std::nullopt;
    const size_t nul = payload.find('\0', offset);
    if (nul == std::string_view::npos) return std::nullopt;
    return std::string(payload.substr(offset, nul - offset));
}

std::optional<NewWebPageRequest> ParseNewWebPage(std::string_view payload) {
    NewWebPageRequest r;
    PayloadReader in(payload);
    // The || runs left to right and stops at the first failure, which keeps the reads in payload
    // order.
    if (!in.Text(r.name) || !in.Text(r.url)) return std::nullopt;
    return r;
}

std::optional<NewDownloadRequestData> ParseNewDownloadTask(std::string_view payload) {
    auto id = ReadPayloadInt(payload, 4);
    auto url = ReadPayloadText(payload, 16);
    if (!id || !url) return std::nullopt;
    // The search starts just past the url's NUL: for "ab" at 16 the NUL is at 18 and the search
    // begins at 19.
    return NewDownloadRequestData{*id, *url, TextAfter(payload, 16 + url->size() + 1)};
}

std::optional<SmallGameRequest> ParseSmallGame(std::string_view payload) {
    SmallGameRequest r;
    PayloadReader in(payload);
    if (!in.Int(r.gameId) || !in.Text(r.name) || !in.Text(r.pictureUrl) || !in.Text(r.pageUrl) ||
        !in.Int(r.categoryId))
        return std::nullopt;
    return r;
}

std::optional<WindowOpenRequest> ParseWindowOpen(std::string_view payload) {
    WindowOpenRequest r;
    PayloadReader in(payload);
    if (!in.Text(r.title) || !in.Text(r.url) || !in.Int(r.width) || !in.Int(r.height))
        return std::nullopt;
    return r;
}

std::optional<ClickRequest> ParseClick(std::string_view payload) {
    auto area = ReadPayloadInt(payload, 0);
    auto game = ReadPayloadInt(payload, 4);
    if (!area || !game) return std::nullopt;
    return ClickRequest{*area, *game};
}

std::optional<DownloadFileRequest> ParseDownloadFile(std::string_view payload) {
    auto type = ReadPayloadInt(payload, 4);
    auto url = ReadPayloadText(payload, 8);
    if (!type || !url) return std::nullopt;
    return DownloadFileRequest{*type, *url, TextAfter(payload, 8 + url->size() + 1)};
}

bool IsWebAddress(std::string_view url) {
    std::string lower(url.substr(0, std::min<size_t>(url.size(), 8)));
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    size_t rest = 0;
    if (lower.rfind("http://", 0) == 0)
        rest = 7;
    else if (lower.rfind("https://", 0) == 0)
        rest = 8;
    else
        return false;
    if (url.size() <= rest || url[rest] == '/') return false;
    // Without the unsigned cast, CP936 bytes above 0x7F would be negative where char is signed and
    // count as control characters.
    return std::none_of(url.begin(), url.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}
