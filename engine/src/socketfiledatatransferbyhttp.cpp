#include "socketfiledatatransferbyhttp.h"

#include "baselog.h"

#include "platform/numberparse.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

namespace kestrel {

namespace {

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::optional<uint64_t> Decimal(const std::string& text) {
    return platform::ParseInteger<uint64_t>(Trimmed(text),
                                            {.wholeText = true, .saturate = false, .bare = true});
}

// "bytes a-b/n": the first byte, and the total size n when it is given; false when the value
// does not start with "bytes" and a first byte.
bool ParseContentRange(const std::string& value, uint64_t& start, std::optional<uint64_t>& total) {
    std::string text = Trimmed(value);
    if (text.size() < 6 || ::strncasecmp(text.c_str(), "bytes", 5) != 0) return false;
    text = text.substr(5);
    const size_t dash = text.find('-');
    if (dash == std::string::npos) return false;
    const std::string first = Trimmed(text.substr(0, dash));
    const auto parsed = Decimal(first.empty() || first[0] != '=' ? first : first.substr(1));
    if (!parsed) return false;
    start = *parsed;
    // Servers that leave the total out (or write "*") say nothing of the size.
    const size_t slash = text.find('/', dash);
    total = slash == std::string::npos ? std::nullopt : Decimal(text.substr(slash + 1));
    return true;
}

std::string StatusLine(const std::string& head) {
    return head.substr(0, head.find("\r\n"));
}

int StatusCode(const std::string& head) {
    int code = -1;
    CP2SHttpClient::ParseStatus(head, static_cast<int>(head.size()), code);
    return code;
}

enum class Coding { kNone, kChunked, kOther };

// How the answer's body is framed: as it is, in chunks, or in a coding we cannot undo.
Coding TransferCoding(const std::string& head) {
    std::string value;
    if (!CP2SHttpClient::HeaderValue(head, "Transfer-Encoding:", value)) return Coding::kNone;
    std::vector<std::string> codings;
    size_t from = 0;
    for (;;) {
        const size_t comma = value.find(',', from);
        std::string coding = Trimmed(value.substr(from, comma - from));
        for (char& c : coding) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!coding.empty() && coding != "identity") codings.push_back(coding);
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    if (codings.empty()) return Coding::kNone;
    return codings.size() == 1 && codings[0] == "chunked" ? Coding::kChunked : Coding::kOther;
}

}  // namespace

CSocketFileDataTransferByHTTP::~CSocketFileDataTransferByHTTP() {
    Stop();
}

int CSocketFileDataTransferByHTTP::Open(const std::string& url) {
    EndStream();
    ClearAnswer();
    if (url.empty() || !client_.SetUrl(url)) {
        NoteAnswer("unusable address", true);
        return -1;
    }
    for (int redirects = 0;; ++redirects) {
        std::string head;
        client_.Head(&head);
        if (head.empty()) {
            NoteAnswer("no answer", false);
            return -1;
        }
        const int code = StatusCode(head);
        if (CP2SHttpClient::IsRedirect(code)) {
            if (!FollowRedirect(head, redirects)) return -1;
            continue;
        }
        if (code != 200) {
            NoteAnswer(StatusLine(head), HttpCodeIsFinal(code));
            return -1;
        }
        return SizeAgrees(head, code, true) ? 0 : -1;
    }
}

bool CSocketFileDataTransferByHTTP::FollowRedirect(const std::string& head, int redirects) {
    std::string location;
    const bool named = CP2SHttpClient::HeaderValue(head, "Location:", location);
    const std::string answer =
        StatusLine(head) + (named ? "; Location: " + Trimmed(location) : "; no Location");
    if (redirects >= kMaxRedirects) {
        NoteAnswer(answer + "; more than " + std::to_string(kMaxRedirects) + " redirects", true);
        return false;
    }
    // Another scheme ("https:") or an address we cannot use: asking again brings the same.
    if (!named || !client_.FollowLocation(location)) {
        NoteAnswer(answer, true);
        return false;
    }
    return true;
}

bool CSocketFileDataTransferByHTTP::SizeAgrees(const std::string& head, int code, bool toHead) {
    const uint64_t expected = ExpectedSize();
    if (expected == 0) return true;
    std::string name, value;
    std::optional<uint64_t> size;
    if (code == 206) {
        uint64_t start = 0;
        name = "Content-Range:";
        if (CP2SHttpClient::HeaderValue(head, name, value)) ParseContentRange(value, start, size);
    } else if (TransferCoding(head) == Coding::kNone) {
        name = "Content-Length:";
        if (CP2SHttpClient::HeaderValue(head, name, value)) size = Decimal(value);
        // Scripts answer a HEAD with a length of 0 now and then, and the file whole to a GET.
        if (toHead && size == 0u) size.reset();
    }
    if (!size || *size == expected) return true;
    NoteAnswer(StatusLine(head) + "; " + name + " " + Trimmed(value) + "; the file has " +
                   std::to_string(expected) + " bytes",
               true);
    return false;
}

void CSocketFileDataTransferByHTTP::EndStream() {
    if (!streaming_) return;
    client_.Close();
    streaming_ = false;
    leftover_.clear();
    continuesAt_ = -1;
}

int CSocketFileDataTransferByHTTP::Start(uint8_t* buffer, int32_t length, uint64_t offset,
                                         bool asynchronous) {
    // An asynchronous start may come while the transfer thread runs its end handler (which
    // touches none of what follows); it then runs this transfer next.
    if (!asynchronous) Join();  // a finished earlier transfer's thread
    if (!buffer || length <= 0) return -1;
    ClearAnswer();
    // A kept whole-file answer serves a range that starts where it stopped; any other range
    // is asked for anew.
    const bool continued = asynchronous && streaming_ && streamAt_ == offset;
    if (!continued) EndStream();
    buffer_ = buffer;
    length_ = length;
    offset_ = offset;
    received_ = 0;
    stopRequest_ = false;
    if (!asynchronous) {
        status_ = kRunning;
        const int sent = client_.Get(offset_, static_cast<uint32_t>(length_));
        status_ = sent < 0 ? kFailed : Receive();
        EndStream();
        client_.Close();
        return sent < 0 ? -1 : received_.load();
    }
    jobContinued_ = continued;
    if (continued) continuesAt_ = static_cast<int64_t>(offset + static_cast<uint64_t>(length));
    // Connecting (up to three attempts a second apart when refused) and sending the GET happen
    // on the transfer thread: the caller dispatches under the task's lock, and other sources'
    // transfers wait for that lock.  A failed connect shows as the transfer's failed status.
    status_ = kRunning;
    if (Continue()) return 1;
    Join();
    SetLooping(true);
    threadEnded_ = false;
    try {
        thread_ = std::thread([this] {
            Loop([this] {
                int status = kFailed;
                if (jobContinued_)
                    status = ReceiveRange();
                else if (client_.Get(offset_, static_cast<uint32_t>(length_)) >= 0)
                    status = Receive();
                if (status == kDone && streaming_) {
                    streamAt_ = offset_ + static_cast<uint64_t>(length_);
                } else {
                    streaming_ = false;
                    leftover_.clear();
                    continuesAt_ = -1;
                    client_.Close();
                }
                status_ = status;
            });
            threadEnded_ = true;
        });
    } catch (const std::system_error&) {
        SetLooping(false);
        threadEnded_ = true;
        client_.Close();
        status_ = kFailed;
        return -1;
    }
    return 1;
}

int CSocketFileDataTransferByHTTP::Receive() {
    for (int redirects = 0;; ++redirects) {
        std::string head, extra;
        const int read = client_.ReadHead(head, extra);
        if (read < 0) {
            NoteAnswer(read == -2 ? "no answer in time" : "no answer", false);
            return read == -2 ? kTimedOut : kFailed;
        }
        const int code = StatusCode(head);
        if (code == 200 || code == 206) return ReceiveBody(head, extra, code);
        if (CP2SHttpClient::IsRedirect(code)) {
            client_.Close();
            if (stopRequest_ || !FollowRedirect(head, redirects)) return kFailed;
            if (client_.Get(offset_, static_cast<uint32_t>(length_)) < 0) {
                NoteAnswer(StatusLine(head) + "; no answer at its Location", false);
                return kFailed;
            }
            continue;
        }
        LogPrint("HTTP请求发生错误 错误代码:%d\n", code);
        NoteAnswer(StatusLine(head), HttpCodeIsFinal(code));
        return kFailed;
    }
}

int CSocketFileDataTransferByHTTP::ReceiveBody(const std::string& head, const std::string& extra,
                                               int code) {
    const Coding coding = TransferCoding(head);
    if (coding == Coding::kOther) {
        std::string value;
        CP2SHttpClient::HeaderValue(head, "Transfer-Encoding:", value);
        NoteAnswer(StatusLine(head) + "; Transfer-Encoding: " + Trimmed(value), true);
        return kFailed;
    }
    if (!SizeAgrees(head, code, false)) return kFailed;
    chunked_ = coding == Coding::kChunked;
    decoder_ = ChunkedDecoder();
    leftover_.clear();
    // Bad framing shows once the data before it are handed out.
    TakeBody(extra.data(), extra.size());
    if (code == 200) {
        // The whole file from its start: the server ignores ranges.  The answer is kept for
        // the ranges that follow; bytes before the offset are read past only for a range that
        // may (a lone source resuming).
        rangesIgnored_ = true;
        if (offset_ != 0 && !maySkip_) {
            LogPrint("HTTP 服务器不支持断点续传 offset=%d\n", offset_);
            NoteAnswer(StatusLine(head) + "; the whole file for a range", false);
            return kFailed;
        }
        streaming_ = true;
        continuesAt_ = static_cast<int64_t>(offset_ + static_cast<uint64_t>(length_));
        if (offset_ != 0 && !Skip(offset_)) return kFailed;
    } else {
        std::string range;
        uint64_t start = 0;
        std::optional<uint64_t> total;
        if (!CP2SHttpClient::HeaderValue(head, "Content-Range:", range) ||
            !ParseContentRange(range, start, total) || start != offset_) {
            LogPrint("HTTP 返回的范围不符 offset=%d\n", offset_);
            NoteAnswer(StatusLine(head) + "; Content-Range: " + Trimmed(range), false);
            return kFailed;
        }
    }
    return ReceiveRange();
}

void CSocketFileDataTransferByHTTP::TakeBody(const char* bytes, size_t count) {
    if (!chunked_)
        leftover_.append(bytes, count);
    else if (!decoder_.Feed(bytes, count, leftover_))
        NoteAnswer("malformed chunked body", true);
}

int CSocketFileDataTransferByHTTP::ReadBody(uint8_t* bytes, int size) {
    while (leftover_.empty()) {
        if (!chunked_) return client_.ReceiveData(bytes, size);
        if (decoder_.Failed()) return -1;
        if (decoder_.Done()) return 0;
        char raw[16384];
        const int n = client_.ReceiveData(raw, sizeof(raw));
        if (n <= 0) return n;
        TakeBody(raw, static_cast<size_t>(n));
    }
    const size_t n = std::min(leftover_.size(), static_cast<size_t>(size));
    std::memcpy(bytes, leftover_.data(), n);
    leftover_.erase(0, n);
    return static_cast<int>(n);
}

bool CSocketFileDataTransferByHTTP::Skip(uint64_t count) {
    std::vector<uint8_t> sink(65536);
    while (count > 0 && !stopRequest_) {
        const int n =
            ReadBody(sink.data(), static_cast<int>(std::min<uint64_t>(count, sink.size())));
        if (n <= 0) return false;
        count -= static_cast<uint64_t>(n);
    }
    return count == 0;
}

int CSocketFileDataTransferByHTTP::ReceiveRange() {
    received_ = 0;
    // A stop shuts the connection down: the reads then answer what had already arrived and end,
    // so none of it is lost.
    while (received_ < length_) {
        const int32_t missing = length_ - received_;
        const int n = ReadBody(buffer_ + received_, std::min<int32_t>(missing, 65536));
        if (n > 0) {
            received_ += n;
            continue;
        }
        if (decoder_.Failed()) return kFailed;
        if (n == 0) {
            // The server ended (or the stop) before the range was whole.
            NoteAnswer("the answer ended early", false);
            return kFailed;
        }
        const bool timedOut = base_sock::IsTimeout(base_sock::LastError()) && !client_.Aborted();
        NoteAnswer(timedOut ? "no data in time" : "the connection failed", false);
        return timedOut ? kTimedOut : kFailed;
    }
    return kDone;
}

void CSocketFileDataTransferByHTTP::Join() {
    if (thread_.joinable()) thread_.join();
}

void CSocketFileDataTransferByHTTP::Abort() {
    stopRequest_ = true;
    client_.Abort();
}

void CSocketFileDataTransferByHTTP::Stop() {
    Abort();
    Join();
    streaming_ = false;
    leftover_.clear();
    continuesAt_ = -1;
    client_.Close();
}

int CSocketFileDataTransferByHTTP::GetResult(int32_t* bytes) const {
    // The status first: the count is stored before the final status, so a final status always
    // comes with the final count.
    const int status = status_.load();
    if (bytes) *bytes = received_.load();
    return status;
}

}  // namespace kestrel
