#include "socketfiledatatransferbyhttp.h"

#include "baselog.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <system_error>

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
    if (url.empty() || !client_.SetUrl(url)) return -1;
    return client_.Head() == 0 ? 0 : -1;
}

int CSocketFileDataTransferByHTTP::Start(uint8_t* buffer, int32_t length, uint64_t offset,
                                         bool asynchronous) {
    // An asynchronous start may come while the transfer thread runs its end handler (which
    // touches none of what follows); it then runs this transfer next.
    if (!asynchronous) Join();  // a finished earlier transfer's thread
    if (!buffer || length <= 0) return -1;
    buffer_ = buffer;
    length_ = length;
    offset_ = offset;
    received_ = 0;
    stopRequest_ = false;
    if (!asynchronous) {
        status_ = kRunning;
        const int sent = client_.Get(offset_, static_cast<uint32_t>(length_));
        status_ = sent < 0 ? kFailed : Receive();
        client_.Close();
        return sent < 0 ? -1 : received_.load();
    }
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
                const int status = client_.Get(offset_, static_cast<uint32_t>(length_)) < 0
                                       ? static_cast<int>(kFailed)
                                       : Receive();
                client_.Close();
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
        if (code == 302) {
            client_.Close();
            std::string location;
            if (redirects >= kMaxRedirects || stopRequest_ ||
                !CP2SHttpClient::HeaderValue(head, "Location: ", location) ||
                !client_.SetUrl(location) ||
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
    if (code == 200 && offset_ != 0) {
        // The whole file from its start: its bytes are not the ones asked for.
        LogPrint("HTTP 服务器不支持断点续传 offset=%d\n", offset_);
        return kFailed;
    }
    if (code == 206) {
        std::string range;
        uint64_t start = 0;
        if (!CP2SHttpClient::HeaderValue(head, "Content-Range:", range) ||
            !RangeStart(range, start) || start != offset_) {
            LogPrint("HTTP 返回的范围不符 offset=%d\n", offset_);
            return kFailed;
        }
    }
    const int32_t first = static_cast<int32_t>(std::min<size_t>(extra.size(), length_));
    std::memcpy(buffer_, extra.data(), static_cast<size_t>(first));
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
    client_.Close();
}

int CSocketFileDataTransferByHTTP::GetResult(int32_t* bytes) const {
    if (bytes) *bytes = received_.load();
    return status_.load();
}

}  // namespace kestrel
