/*
 * Turns a URL into the host, port, path and referer that requests are built from, and carries one
 * HTTP exchange at a time over one socket. Get and Head both connect through ConnectHost; after
 * Get the caller reads the head with ReadHead, picks status and headers out of it with the static
 * helpers, takes the body through ReceiveData and closes, while Head does its whole exchange
 * itself. Redirects are left to the caller: FollowLocation only rewrites the target through SetUrl
 * and sends nothing. The abort flag and the socket are shared with the thread that calls Abort,
 * and the flag stays set until Reset.
 */
#include "p2shttpclient.h"

#include "baselog.h"
#include "utility.h"

#include "platform/numberparse.h"
#include "platform/platformsettings.h"

#include <netinet/in.h>
#include <strings.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace kestrel {

namespace {

// Bounds sends for both requests, and each receive of a HEAD's answer.
constexpr int kTimeoutMs = 3000;
// A GET's answer may pause this long between its bytes.  A throttled slow line passes its data
// in bursts a few seconds apart; a transfer that still receives is never given up on, so what
// it got is not fetched again.
constexpr int kDataIdleMs = 30000;

}  // namespace

bool CP2SHttpClient::IsRedirect(int code) {
    return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

bool CP2SHttpClient::SetUrl(const std::string& url) {
    if (url.size() <= 7 || ::strncasecmp(url.c_str(), "http://", 7) != 0) return false;
    const std::string raw = url.substr(7);
    const size_t slash = raw.find('/');
    // A name written as it is (blanks, UTF-8) and its %XX form ask for the same target.
    const std::string rest =
        slash == std::string::npos ? raw : raw.substr(0, slash) + EncodeUrlTarget(raw.substr(slash));
    // Encoding starts at the slash, so the index found in raw is still right in rest. With no
    // slash, substr takes the whole text as the host field.
    const std::string field = rest.substr(0, slash);
    const auto hostPort = platform::ParseHostPort(field, 80);
    if (!hostPort) return false;
    // Members are assigned only once the host field has parsed, so a refused URL leaves the former
    // target whole.
    host_ = hostPort->host;
    port_ = hostPort->port;
    if (slash == std::string::npos) {
        path_ = "/index.html";
        fileName_ = "index.html";
        referer_ = "http://" + rest;
        return true;
    }
    path_ = rest.substr(slash);
    const size_t last = path_.rfind('/');
    referer_ = "http://" + field + path_.substr(0, last);
    if (path_.back() == '/') {
        fileName_ = "index.html";
    } else {
        std::string name = path_.substr(last + 1);
        fileName_ = name.substr(0, name.find('?'));
    }
    return true;
}

std::string CP2SHttpClient::HostField() const {
    return host_ + (port_ != 80 ? ":" + std::to_string(port_) : "");
}

std::string CP2SHttpClient::Url() const {
    return "http://" + HostField() + path_;
}

bool CP2SHttpClient::FollowLocation(const std::string& location) {
    // A fragment is not part of what is requested, so it goes first. The blanks trimmed next may
    // be left by HeaderValue, which returns all that follows the name.
    std::string target = location.substr(0, location.find('#'));
    while (!target.empty() && (target.front() == ' ' || target.front() == '\t'))
        target.erase(0, 1);
    while (!target.empty() && (target.back() == ' ' || target.back() == '\t')) target.pop_back();
    if (target.empty()) return false;
    if (target.size() > 7 && ::strncasecmp(target.c_str(), "http://", 7) == 0)
        return SetUrl(target);
    if (target.rfind("//", 0) == 0) return SetUrl("http:" + target);
    if (target.front() == '/') return SetUrl("http://" + HostField() + target);
    // Another scheme ("https:", "ftp:") is not followed; a relative one needs no ':' before
    // its first '/'.
    const size_t colon = target.find(':');
    // With no '/' at all, find gives npos and any colon counts as a scheme. "dir/a:b" passes,
    // because its colon comes after the slash.
    if (colon != std::string::npos && colon < target.find('/')) return false;
    // The query is cut before the last '/' is sought, since it may hold slashes too. From
    // "/a/b.bin?x=1", the value "c.bin" leads to "/a/c.bin".
    const std::string base = path_.substr(0, path_.find('?'));
    return SetUrl("http://" + HostField() + base.substr(0, base.rfind('/') + 1) + target);
}

void CP2SHttpClient::Abort() {
    // The flag is set before the shutdown, so a thread woken by it already finds aborted_ true and
    // neither retries nor reports a time-out.
    aborted_ = true;
    socket_.Shutdown();
}

bool CP2SHttpClient::ConnectHost(int receiveTimeoutMs) {
    if (!socket_.Create(IPPROTO_TCP)) return false;
    socket_.SetReceiveTimeout(receiveTimeoutMs);
    socket_.SetSendTimeout(kTimeoutMs);
    if (host_.empty()) return false;
    std::string address = ResolveIpv4(host_);
    if (address.empty()) {
        LogPrint("域名%s失败\n", host_);
        // Set after the log call, which may itself change errno.
        errno = EINVAL;
        return false;
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (aborted_) return false;
        if (attempt > 0 && !socket_.Create(IPPROTO_TCP)) return false;
        // Every retry has a fresh socket, so the time-outs must be set again.
        socket_.SetReceiveTimeout(receiveTimeoutMs);
        socket_.SetSendTimeout(kTimeoutMs);
        // An abort may land while the connect succeeds; the connection then counts as failed.
        if (socket_.Connect(address, port_)) return !aborted_;
        // The wait between attempts ends early when the client is aborted.
        for (int slept = 0; slept < 1000 && !aborted_ && attempt < 2; slept += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    socket_.Close();
    return false;
}

std::string CP2SHttpClient::BuildGet(uint64_t offset, uint32_t length) const {
    std::string request = "GET " + path_ + " HTTP/1.1\r\n";
    request += "Host: " + HostField() + "\r\n";
    request += "Accept: */*\r\n";
    request += "Cache-Control: no-cache\r\n";
    request += "Pragma: no-cache\r\n";
    request += "Referer: " + referer_ + "\r\n";
    request += "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; )\r\n";
    request += "Connection: close\r\n";
    if (offset != 0 || length != 0) {
        // A zero length at an offset asks for one byte rather than an inverted range.
        const uint64_t last = offset + (length ? length : 1) - 1;
        // The end of a range is inclusive: offset 1000 with length 500 gives "bytes=1000-1499".
        // With offset and length both 0 there is no Range line and the whole resource is asked
        // for.
        request += "Range: bytes=" + std::to_string(offset) + "-" + std::to_string(last) + "\r\n";
    }
    request += "\r\n";
    return request;
}

int CP2SHttpClient::Get(uint64_t offset, uint32_t length) {
    if (!ConnectHost(kDataIdleMs)) return -1;
    const std::string request = BuildGet(offset, length);
    // Success means only that the request went out. The socket is not closed here, since the
    // answer is still to be read from it.
    if (!socket_.SendAll(request.data(), static_cast<int>(request.size()))) return -1;
    return static_cast<int>(request.size());
}

int CP2SHttpClient::Head(std::string* answer) {
    if (answer) answer->clear();
    if (!ConnectHost(kTimeoutMs)) return -1;
    const std::string request =
        "HEAD " + path_ + " HTTP/1.1\r\nHost: " + HostField() + "\r\nConnection: close\r\n\r\n";
    int result = -1;
    if (socket_.SendAll(request.data(), static_cast<int>(request.size()))) {
        std::string head, extra;
        int code = -1;
        if (ReadHead(head, extra) == 0) ParseStatus(head, static_cast<int>(head.size()), code);
        // ParseStatus also answers 0 for 302, so the code itself is compared. The head is handed
        // over for other codes too, which lets a caller find a redirect's Location.
        if (code == 200) result = 0;
        if (answer) *answer = head;
    }
    socket_.Close();
    return result;
}

int CP2SHttpClient::ReceiveData(void* buffer, int size) {
    return socket_.Receive(buffer, size);
}

int CP2SHttpClient::ReadHead(std::string& head, std::string& extra) {
    char buffer[kMaxHead];
    int used = 0;
    while (used < kMaxHead) {
        const int n = socket_.Receive(buffer + used, kMaxHead - used);
        // A time-out gets its own result only when no abort is under way; an aborted wait is a
        // plain failure.
        if (n < 0) return base_sock::IsTimeout(base_sock::LastError()) && !aborted_ ? -2 : -1;
        if (n == 0) return -1;
        used += n;
        // All bytes so far are searched again, so an end mark split between two receives is found.
        // A head that fills the buffer without one ends in -1.
        if (HeadComplete(buffer, used, head)) {
            // If 300 bytes came and the head takes 280, the other 20 are already body. They must
            // be used before ReceiveData is called, as the socket will not deliver them again.
            extra.assign(buffer + head.size(), static_cast<size_t>(used) - head.size());
            return 0;
        }
    }
    return -1;
}

bool CP2SHttpClient::HeadComplete(const char* bytes, int count, std::string& head) {
    if (!bytes || count < 4) return false;
    for (int i = 0; i + 4 <= count; ++i) {
        if (std::memcmp(bytes + i, "\r\n\r\n", 4) == 0) {
            head.assign(bytes, static_cast<size_t>(i) + 4);
            return true;
        }
    }
    return false;
}

int CP2SHttpClient::ParseStatus(const std::string& head, int count, int& code) {
    code = -1;
    const size_t first = head.find(' ');
    if (first == std::string::npos || static_cast<int>(first) >= count) return -1;
    const size_t second = head.find(' ', first + 1);
    // A second space exactly at count is accepted, because the digits then all lie before it.
    if (second == std::string::npos || static_cast<int>(second) > count) return -1;
    const std::string digits = head.substr(first + 1, second - first - 1);
    if (digits.empty() || digits.size() > 3) return -1;
    const auto parsed = platform::ParseInteger<uint32_t>(
        digits, {.wholeText = true, .saturate = false, .bare = true});
    if (!parsed) return -1;
    const int value = static_cast<int>(*parsed);
    // The code is stored even when the answer is -1: "HTTP/1.1 206 Partial Content" gives code 206
    // and -1. Callers that expect 206 or a redirect other than 302 must look at the code.
    code = value;
    return value == 200 || value == 302 ? 0 : -1;
}

bool CP2SHttpClient::HeaderValue(const std::string& head, const std::string& name,
                                 std::string& value) {
    // The search starts at the first line end, so the status line is never matched. The first
    // matching header wins.
    size_t line = head.find("\r\n");
    while (line != std::string::npos) {
        const size_t start = line + 2;
        // start never passes the end of head, so the subtraction cannot wrap, and a line too short
        // for the name is not compared.
        if (head.size() - start >= name.size() &&
            ::strncasecmp(head.c_str() + start, name.c_str(), name.size()) == 0) {
            const size_t end = head.find("\r\n", start);
            if (end == std::string::npos) return false;
            value = head.substr(start + name.size(), end - start - name.size());
            return true;
        }
        line = head.find("\r\n", start);
    }
    return false;
}

}  // namespace kestrel
