/*
 * Builds the byte payloads of the requests sent to the main window. Page texts first pass through
 * RequestText, and the narrow results then go into a builder for one request. Some builders chain
 * fields through a stream with counted strings; others append integers and a NUL-ended URL by
 * hand. Variable-length payloads end in the same size check.
 */
#include "requests.h"

#include "common/bytestream.h"
#include "common/textutil.h"
#include "platform/byteorder.h"
#include "platform/copydata.h"

namespace bridge {
namespace {

constexpr size_t kMaxStringBytes = 0xFFFF;

std::optional<std::string> Carried(std::string payload) {
    if (payload.size() > platform::kMaxCopyDataPayload) return std::nullopt;
    return payload;
}

// A serialized payload: the bytes written, which may be fewer than the stream's grown block.
class StreamPayload {
public:
    // Text and Int return the object so that calls can be chained in field order. A failure in the
    // middle doesn't break the chain; it shows up in Bytes.
    StreamPayload& Text(const std::string& text) {
        Count(stream_.WriteString(text));
        return *this;
    }
    StreamPayload& Int(int32_t value) {
        Count(stream_.WriteValue(value));
        return *this;
    }
    // nullopt when the stream could not grow or the payload is too long.
    std::optional<std::string> Bytes() const {
        if (!ok_) return std::nullopt;
        return Carried(std::string(stream_.GetData(), static_cast<size_t>(written_)));
    }

private:
    void Count(int n) {
        // Once cleared, ok_ stays false, so later successful writes can't hide a missing field.
        if (n <= 0) ok_ = false;
        written_ += n;
    }

    CByteStream stream_;
    int written_ = 0;
    bool ok_ = true;
};

}  // namespace

std::optional<std::string> RequestText(std::u16string_view text) {
    if (text.find(u'\0') != std::u16string_view::npos) return std::nullopt;
    // The limit applies to the converted bytes, not the characters: 40,000 characters of two bytes
    // each make 80,000 bytes and are refused.
    std::string narrow = WideToAnsi(text);
    if (narrow.size() > kMaxStringBytes) return std::nullopt;
    return narrow;
}

std::string IntPayload(int32_t value) {
    std::string out;
    // The cast keeps the bit pattern, so -1 becomes FF FF FF FF and 258 becomes 02 01 00 00.
    platform::AppendLe<uint32_t>(out, static_cast<uint32_t>(value));
    return out;
}

std::string ResponsePayload(int32_t areaId, int32_t gameId) {
    return IntPayload(areaId) + IntPayload(gameId);
}

std::optional<std::string> NewWebPagePayload(const std::string& name, const std::string& url) {
    return StreamPayload().Text(name).Text(url).Bytes();
}

std::optional<std::string> NewDownloadTaskPayload(int32_t id, const std::string& url) {
    std::string out;
    // 17 is 4 for this length field, 4 for the id, 8 zero bytes and 1 for the NUL; a 20-byte URL
    // gives 37.
    platform::AppendLe<uint32_t>(out, static_cast<uint32_t>(url.size() + 17));
    out += IntPayload(id);
    out.append(8, '\0');
    out += url;
    out += '\0';
    return Carried(std::move(out));
}

std::optional<std::string> OpenSmallGamePayload(int32_t id, const std::string& name,
                                                const std::string& pic, const std::string& url,
                                                int32_t categoryId) {
    return StreamPayload().Int(id).Text(name).Text(pic).Text(url).Int(categoryId).Bytes();
}

std::optional<std::string> WindowOpenPayload(const std::string& title, const std::string& url,
                                             int32_t width, int32_t height) {
    return StreamPayload().Text(title).Text(url).Int(width).Int(height).Bytes();
}

std::optional<std::string> DownloadFilePayload(const std::string& url, int32_t downType) {
    std::string out;
    // Unlike the download task's length field, this leading field stays zero whatever the URL's
    // length.
    platform::AppendLe<uint32_t>(out, 0);
    out += IntPayload(downType);
    out += url;
    out += '\0';
    return Carried(std::move(out));
}

}  // namespace bridge
