#include "socketfiledatatransferbyhttp.h"

#include "baselog.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <vector>

namespace kestrel {

namespace {

// The first byte of "bytes a-b/n"; false when the value is not of that form.
bool RangeStart(const std::string& value, uint64_t& start) {
    size_t i = 0;
    while (i < value.size() && value[i] == ' ') ++i;
    if (value.size() - i < 6 || ::strncasecmp(value.c_str() + i, "bytes", 5) != 0) return false;
    i += 5;
    while (i < value.size() && (value[i] == ' ' || value[i] == '=')) ++i;
    size_t digits = 0;
    start = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i, ++digits) {
        if (digits >= 19) return false;
        start = start * 10 + static_cast<uint64_t>(value[i] - '0');
    }
    return digits > 0 && i < value.size() && value[i] == '-';
}

}  // namespace

CSocketFileDataTransferByHTTP::~CSocketFileDataTransferByHTTP() {
    Stop();
}

int CSocketFileDataTransferByHTTP::Open(const std::string& url) {
    EndStream();
    if (url.empty() || !client_.SetUrl(url)) return -1;
    for (int redirects = 0;; ++redirects) {
        std::string head, location;
        if (client_.Head(&head) == 0) return 0;
        int code = -1;
        CP2SHttpClient::ParseStatus(head, static_cast<int>(head.size()), code);
        if (!CP2SHttpClient::IsRedirect(code) || redirects >= kMaxRedirects ||
            !CP2SHttpClient::HeaderValue(head, "Location:", location) ||
            !client_.FollowLocation(location))
            return -1;
    }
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
        if (read < 0) return read == -2 ? kTimedOut : kFailed;
        int code = -1;
        CP2SHttpClient::ParseStatus(head, static_cast<int>(head.size()), code);
        if (code == 200 || code == 206) return ReceiveBody(head, extra);
        if (CP2SHttpClient::IsRedirect(code)) {
            client_.Close();
            std::string location;
            if (redirects >= kMaxRedirects || stopRequest_ ||
                !CP2SHttpClient::HeaderValue(head, "Location:", location) ||
                !client_.FollowLocation(location) ||
                client_.Get(offset_, static_cast<uint32_t>(length_)) < 0)
                return kFailed;
            continue;
        }
        LogPrint("HTTP请求发生错误 错误代码:%d\n", code);
        return kFailed;
    }
}

int CSocketFileDataTransferByHTTP::ReceiveBody(const std::string& head, const std::string& extra) {
    int code = -1;
    CP2SHttpClient::ParseStatus(head, static_cast<int>(head.size()), code);
    leftover_ = extra;
    if (code == 200) {
        // The whole file from its start: the server ignores ranges.  The answer is kept for
        // the ranges that follow; bytes before the offset are read past only for a range that
        // may (a lone source resuming).
        rangesIgnored_ = true;
        if (offset_ != 0 && !maySkip_) {
            LogPrint("HTTP 服务器不支持断点续传 offset=%d\n", offset_);
            return kFailed;
        }
        streaming_ = true;
        continuesAt_ = static_cast<int64_t>(offset_ + static_cast<uint64_t>(length_));
        if (offset_ != 0 && !Skip(offset_)) return kFailed;
    } else if (code == 206) {
        std::string range;
        uint64_t start = 0;
        if (!CP2SHttpClient::HeaderValue(head, "Content-Range:", range) ||
            !RangeStart(range, start) || start != offset_) {
            LogPrint("HTTP 返回的范围不符 offset=%d\n", offset_);
            return kFailed;
        }
    }
    return ReceiveRange();
}

bool CSocketFileDataTransferByHTTP::Skip(uint64_t count) {
    const uint64_t kept = std::min<uint64_t>(leftover_.size(), count);
    leftover_.erase(0, static_cast<size_t>(kept));
    count -= kept;
    std::vector<uint8_t> sink(65536);
    while (count > 0 && !stopRequest_) {
        const int n = client_.ReceiveData(sink.data(),
                                          static_cast<int>(std::min<uint64_t>(count, sink.size())));
        if (n <= 0) return false;
        count -= static_cast<uint64_t>(n);
    }
    return count == 0;
}

int CSocketFileDataTransferByHTTP::ReceiveRange() {
    // Bytes that came with the head (or after the previous range) come first.
    const int32_t first = static_cast<int32_t>(std::min<size_t>(leftover_.size(), length_));
    std::memcpy(buffer_, leftover_.data(), static_cast<size_t>(first));
    leftover_.erase(0, static_cast<size_t>(first));
    received_ = first;
    // A stop shuts the connection down: the reads then answer what had already arrived and end,
    // so none of it is lost.
    while (received_ < length_) {
        const int32_t missing = length_ - received_;
        const int n = client_.ReceiveData(buffer_ + received_, std::min<int32_t>(missing, 65536));
        if (n > 0) {
            received_ += n;
            continue;
        }
        if (n == 0) return kFailed;  // the server ended (or the stop) before the range was whole
        return base_sock::IsTimeout(base_sock::LastError()) && !client_.Aborted() ? kTimedOut
                                                                                  : kFailed;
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
