/*
 * An accept thread hands each connection to a worker thread, which reads requests, records them,
 * applies at most one scripted fault to each, and writes the answer a routed handler gives.
 * Routes, scripts, records and the lists of sockets and threads are shared under one mutex, which
 * is released before a handler runs or a thread is joined. Start() may follow Stop(), which ends
 * the accept thread first and the workers after it. Bytes read past one request stay in a
 * per-connection buffer for the next.
 */
#include "standin/httpserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>

namespace standin {
namespace {

// Tested before each read, so the buffer can pass this by up to one 8192-byte block before the
// request is refused with 431.
constexpr size_t kMaxHead = 64 * 1024;
// Compared with the declared Content-Length, so an oversized body is refused without waiting for
// it to arrive.
constexpr size_t kMaxBody = 16 * 1024 * 1024;

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts matter: std::tolower is undefined for a negative char, which a byte
               // above 127 can be.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Returns -1 for a character that is no hex digit, which PercentDecode() uses to tell a real
// escape from a stray "%".
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const char* Reason(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 206:
            return "Partial Content";
        case 302:
            return "Found";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 416:
            return "Range Not Satisfiable";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// One send may take only part of the data, so the loop drops what went out and goes on.
// MSG_NOSIGNAL turns a closed peer into a false return where SIGPIPE would end the process.
bool SendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Reads more bytes into `buffer`; false when the peer closed or the socket was shut down.
bool ReadMore(int fd, std::string& buffer) {
    char block[8192];
    for (;;) {
        ssize_t n = ::recv(fd, block, sizeof block, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buffer.append(block, static_cast<size_t>(n));
        return true;
    }
}

// The whole text must be a decimal number that fits 64 bits: "12" passes, while "", "12x", "+5"
// and an overflowing number give nullopt.
std::optional<uint64_t> ParseNumber(std::string_view s) {
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// A single range "bytes=a-b", "bytes=a-" or "bytes=-n" over `size` bytes as [first, last];
// nullopt when it is not satisfiable or not of those forms.
std::optional<std::pair<uint64_t, uint64_t>> ParseRange(std::string_view header, uint64_t size) {
    header = Trim(header);
    if (header.substr(0, 6) != "bytes=") return std::nullopt;
    std::string_view ranges = header.substr(6);
    size_t dash = ranges.find('-');
    if (dash == std::string_view::npos || ranges.find(',') != std::string_view::npos)
        return std::nullopt;
    auto first = ParseNumber(ranges.substr(0, dash));
    auto last = ParseNumber(ranges.substr(dash + 1));
    if (!first) {  // a suffix: the last n bytes
        if (!last || *last == 0 || size == 0) return std::nullopt;
        // Of 1000 bytes, "bytes=-300" gives [700, 999]. A suffix longer than the content is cut to
        // it, so "bytes=-5000" gives [0, 999].
        return std::make_pair(size - std::min(*last, size), size - 1);
    }
    if (*first >= size) return std::nullopt;
    // The end is clamped to the last byte: "bytes=900-2000" over 1000 bytes gives [900, 999]. The
    // test above has ruled out size 0, so size - 1 cannot wrap.
    uint64_t end = last ? std::min(*last, size - 1) : size - 1;
    if (end < *first) return std::nullopt;
    return std::make_pair(*first, end);
}

}  // namespace

// "%41+b" becomes "A b". An escape that is cut off or has a non-hex digit is kept as written, so
// "%4" and "%zz" come out unchanged; decoding never fails.
std::string PercentDecode(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 &&
                   HexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::optional<std::string> HttpRequest::Header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (EqualsNoCase(key, name)) return value;
    return std::nullopt;
}

// The query is split at "&" and "=" before anything is decoded, so an escaped "%26" inside a value
// does not end it. The first match wins. In "a=1&b", "b" is present with an empty value, while "c"
// gives nullopt.
std::optional<std::string> HttpRequest::QueryParam(std::string_view name) const {
    std::string_view rest = query;
    while (!rest.empty()) {
        size_t amp = rest.find('&');
        std::string_view pair = rest.substr(0, amp);
        size_t eq = pair.find('=');
        if (PercentDecode(pair.substr(0, eq)) == name)
            return eq == std::string_view::npos ? std::string()
                                                : PercentDecode(pair.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

HttpResponse HttpResponse::Text(int status, std::string body, std::string contentType) {
    HttpResponse response;
    response.status = status;
    response.headers.emplace_back("Content-Type", std::move(contentType));
    response.body = std::move(body);
    return response;
}

// The caller supplies status line, headers and body in one text. ServeOne() closes the connection
// after sending it, because it does not know where such an answer ends.
HttpResponse HttpResponse::Raw(std::string bytes) {
    HttpResponse response;
    response.raw = std::move(bytes);
    return response;
}

HttpFault HttpFault::Dead() {
    HttpFault f;
    f.dead = true;
    return f;
}

HttpFault HttpFault::Silent() {
    HttpFault f;
    f.silent = true;
    return f;
}

HttpFault HttpFault::IgnoreRange() {
    HttpFault f;
    f.ignoreRange = true;
    return f;
}

HttpFault HttpFault::CutAfterBody(size_t k) {
    HttpFault f;
    f.cutAfterBody = k;
    return f;
}

HttpFault HttpFault::HeadApart() {
    HttpFault f;
    f.headApart = true;
    return f;
}

HttpServer::~HttpServer() {
    Stop();
}

// Returns false if already listening or if the port cannot be bound; a failed bind leaves the
// server ready for another try.
bool HttpServer::Start(uint16_t port) {
    if (listener_ >= 0) return false;
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) return false;
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener_);
        listener_ = -1;
        return false;
    }
    // With port 0 the kernel has chosen by now, and getsockname has put its choice into the
    // address.
    port_ = ntohs(address.sin_port);
    {
        std::lock_guard lock(mutex_);
        // Cleared before the thread starts; left set by an earlier Stop(), it would make
        // AcceptLoop() return at once.
        stopping_ = false;
    }
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return true;
}

// The accept thread goes first, so that no connection can be added once the sockets are shut down.
// It polls in 50 ms steps and so notices the flag soon.
void HttpServer::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    if (acceptThread_.joinable()) acceptThread_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        // Wakes workers blocked in recv, including those playing a silent fault. The descriptors
        // stay open here, as each worker closes its own.
        for (int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
        workers.swap(workers_);
        finished_.clear();
    }
    // Joined without the lock, since a worker needs it to remove its socket at the end of Serve();
    // holding it here would deadlock.
    for (auto& worker : workers) worker.join();
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
}

std::string HttpServer::HostPort() const {
    return "127.0.0.1:" + std::to_string(port_);
}

std::string HttpServer::Url(std::string_view path) const {
    return "http://" + HostPort() + std::string(path);
}

// A second handler for the same path replaces the first. A request already dispatched finishes
// with the copy it took.
void HttpServer::Route(std::string path, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_[std::move(path)] = std::move(handler);
}

void HttpServer::RoutePrefix(std::string prefix, Handler handler) {
    std::lock_guard lock(mutex_);
    prefixRoutes_[std::move(prefix)] = std::move(handler);
}

void HttpServer::ServeFile(std::string path, std::string content, std::string contentType) {
    Route(std::move(path),
          [content = std::move(content), contentType = std::move(contentType)](const HttpRequest&) {
              HttpResponse response = HttpResponse::Text(200, content, contentType);
              // Lets ServeOne() cut the requested slice out of the full content, so the handler
              // need not look at the Range header.
              response.rangeable = true;
              return response;
          });
}

void HttpServer::ScriptFault(std::string path, HttpFault fault, int times) {
    // A script stored with 0 would never be counted down in TakeFault() and would act as an
    // endless one.
    if (times == 0) return;
    std::lock_guard lock(mutex_);
    scripts_.push_back({std::move(path), fault, times});
}

void HttpServer::ClearFaults() {
    std::lock_guard lock(mutex_);
    scripts_.clear();
}

std::vector<HttpRequest> HttpServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<HttpRequest> HttpServer::RequestsFor(std::string_view path) const {
    std::lock_guard lock(mutex_);
    std::vector<HttpRequest> found;
    for (const auto& r : requests_)
        if (r.path == path) found.push_back(r);
    return found;
}

// Counts the requests for all paths recorded so far, not just those made after the call. A request
// counts once it is read, which is before it is answered.
bool HttpServer::WaitForRequests(size_t count, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    return requestArrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [&] { return requests_.size() >= count; });
}

int HttpServer::connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

void HttpServer::AcceptLoop() {
    for (;;) {
        // Join the threads of connections that have ended, so a long run does not pile them up.
        std::vector<std::thread> ended;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            for (auto id : finished_) {
                auto it = std::find_if(workers_.begin(), workers_.end(),
                                       [id](const std::thread& t) { return t.get_id() == id; });
                if (it == workers_.end()) continue;
                // Moved out so that the join below can run without the lock.
                ended.push_back(std::move(*it));
                workers_.erase(it);
            }
            finished_.clear();
        }
        for (auto& t : ended) t.join();
        pollfd p{listener_, POLLIN, 0};
        // The timeout brings the loop back to the stop flag even when no client connects.
        if (::poll(&p, 1, 50) <= 0) continue;
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // The socket and its worker are entered under one lock. A connection that ends at once
        // still waits for it in Serve(), so its thread is in workers_ before its id is in
        // finished_.
        std::lock_guard lock(mutex_);
        if (stopping_) {
            ::close(fd);
            return;
        }
        ++connections_;
        sockets_.push_back(fd);
        workers_.emplace_back([this, fd] { Serve(fd); });
    }
}

// Requests are served one after another until ServeOne() says the connection must end. The buffer
// lives across them, because a client may send its next request before the last answer.
void HttpServer::Serve(int fd) {
    std::string pending;
    while (ServeOne(fd, pending)) {
    }
    // Close gracefully: the client reads everything sent before it sees the end.
    ::shutdown(fd, SHUT_WR);
    pollfd p{fd, POLLIN, 0};
    char sink[4096];
    // Closing with unread input can make TCP reset the connection and lose data the client has not
    // read. Input is therefore drained until the client closes, for 20 rounds of at most 100 ms.
    for (int waited = 0; waited < 2000; waited += 100) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) break;
        }
        int r = ::poll(&p, 1, 100);
        if (r < 0 && errno != EINTR) break;
        if (r > 0 && ::recv(fd, sink, sizeof sink, 0) <= 0) break;
    }
    std::lock_guard lock(mutex_);
    // The entry is removed and the descriptor closed under one lock. Otherwise Stop() could shut
    // down a number the kernel has already given to something else.
    sockets_.erase(std::find(sockets_.begin(), sockets_.end(), fd));
    ::close(fd);
    finished_.push_back(std::this_thread::get_id());
}

bool HttpServer::ServeOne(int fd, std::string& pending) {
    size_t headEnd;
    while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos) {
        if (pending.size() > kMaxHead) {
            SendAll(fd,
                    "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\n"
                    "Connection: close\r\n\r\n");
            return false;
        }
        if (!ReadMore(fd, pending)) return false;
    }
    HttpRequest request;
    request.head = pending.substr(0, headEnd + 4);
    // What remains is the start of the body or of a following request.
    pending.erase(0, headEnd + 4);

    std::string_view head(request.head);
    std::string_view line = head.substr(0, head.find("\r\n"));
    // In "GET /a?x=1 HTTP/1.1" the blanks are at 3 and 10, so the target is the 6 characters from
    // 4, split below into path "/a" and query "x=1".
    size_t s1 = line.find(' ');
    size_t s2 = s1 == std::string_view::npos ? s1 : line.find(' ', s1 + 1);
    if (s2 == std::string_view::npos) {
        SendAll(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return false;
    }
    request.method = line.substr(0, s1);
    request.target = line.substr(s1 + 1, s2 - s1 - 1);
    request.version = line.substr(s2 + 1);
    size_t question = request.target.find('?');
    request.path = request.target.substr(0, question);
    if (question != std::string::npos) request.query = request.target.substr(question + 1);
    // Starts behind the request line's CRLF. The head ends with a blank line, so each find
    // succeeds, and that line yields an empty field, which is skipped like one without a colon.
    for (size_t at = line.size() + 2; at < head.size();) {
        size_t end = head.find("\r\n", at);
        std::string_view field = head.substr(at, end - at);
        at = end + 2;
        size_t colon = field.find(':');
        if (field.empty() || colon == std::string_view::npos) continue;
        request.headers.emplace_back(std::string(Trim(field.substr(0, colon))),
                                     std::string(Trim(field.substr(colon + 1))));
    }

    // Chunked bodies are not decoded. Going on would take the body's bytes for the next request.
    if (request.Header("Transfer-Encoding")) {
        SendAll(fd,
                "HTTP/1.1 501 Not Implemented\r\nContent-Length: 0\r\n"
                "Connection: close\r\n\r\n");
        return false;
    }
    if (auto length = request.Header("Content-Length")) {
        auto size = ParseNumber(*length);
        if (!size || *size > kMaxBody) {
            SendAll(fd,
                    "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n"
                    "Connection: close\r\n\r\n");
            return false;
        }
        // Such a client holds its body back until told to go on. The interim answer is left out
        // when the whole body is already here.
        auto expect = request.Header("Expect");
        if (expect && EqualsNoCase(*expect, "100-continue") && pending.size() < *size)
            SendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
        while (pending.size() < *size)
            if (!ReadMore(fd, pending)) return false;
        request.body = pending.substr(0, *size);
        pending.erase(0, *size);
    }

    const std::string path = request.path;
    const std::string method = request.method;
    const std::optional<std::string> range = request.Header("Range");
    auto connection = request.Header("Connection");
    // HTTP/1.1 connections persist unless the client says close; those of other versions end after
    // one answer.
    bool keepAlive =
        request.version == "HTTP/1.1" && !(connection && EqualsNoCase(*connection, "close"));
    {
        // Recorded before the fault is looked up, so tests also see requests that get no answer.
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    requestArrived_.notify_all();

    HttpFault fault = TakeFault(path).value_or(HttpFault{});
    if (fault.dead) return false;
    // Input is read and dropped until the client gives up or Stop() shuts the socket down.
    if (fault.silent) {
        std::string ignored;
        while (ReadMore(fd, ignored)) ignored.clear();
        return false;
    }

    HttpResponse response = Dispatch(request);
    if (response.raw) {
        SendAll(fd, *response.raw);
        return false;
    }
    std::string body = std::move(response.body);
    int status = response.status;
    HttpHeaders extra;
    if (response.rangeable) {
        extra.emplace_back("Accept-Ranges", "bytes");
        // Only a 200 answer to a GET is sliced; a handler's error passes through whole.
        if (status == 200 && method == "GET" && range && !fault.ignoreRange) {
            const uint64_t size = body.size();
            if (auto r = ParseRange(*range, size)) {
                status = 206;
                extra.emplace_back("Content-Range", "bytes " + std::to_string(r->first) + "-" +
                                                        std::to_string(r->second) + "/" +
                                                        std::to_string(size));
                // Both ends are inclusive, hence the + 1: [0, 99] is 100 bytes.
                body = body.substr(r->first, r->second - r->first + 1);
            } else {
                status = 416;
                extra.emplace_back("Content-Range", "bytes */" + std::to_string(size));
                body.clear();
            }
        }
    }
    if (fault.cutAfterBody) keepAlive = false;

    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
    bool hasLength = false;
    for (const auto& [name, value] : response.headers) {
        out += name + ": " + value + "\r\n";
        hasLength = hasLength || EqualsNoCase(name, "Content-Length");
    }
    for (const auto& [name, value] : extra) out += name + ": " + value + "\r\n";
    // Taken before the body is dropped for HEAD or cut by a fault. HEAD thus reports the length a
    // GET would have, and a 1000-byte body cut after 300 still announces 1000, which lets the
    // client notice the loss.
    if (!hasLength) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    if (!keepAlive) out += "Connection: close\r\n";
    out += "\r\n";
    if (method == "HEAD") body.clear();
    if (fault.cutAfterBody) body.resize(std::min(body.size(), *fault.cutAfterBody));

    if (fault.headApart) {
        // Without TCP_NODELAY the kernel might hold the small head back; with it and the pause,
        // the client most likely reads the head alone.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (!SendAll(fd, out)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        out.clear();
    }
    out += body;
    return SendAll(fd, out) && keepAlive;
}

// The handler is copied under the lock and called after its release, so a slow or waiting handler
// does not stall other connections and may itself call the server.
HttpResponse HttpServer::Dispatch(const HttpRequest& request) const {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        if (auto it = routes_.find(request.path); it != routes_.end()) {
            handler = it->second;
        } else {
            size_t best = 0;
            for (const auto& [prefix, h] : prefixRoutes_) {
                // With prefixes "/a/" and "/a/b/", the path "/a/b/c" goes to the second. The >=
                // lets an empty prefix, of length 0, match as a catch-all.
                if (request.path.compare(0, prefix.size(), prefix) == 0 && prefix.size() >= best) {
                    best = prefix.size();
                    handler = h;
                }
            }
        }
    }
    if (!handler) return HttpResponse::Text(404, "not found\n");
    return handler(request);
}

// Gives at most one fault per request, from the earliest script that fits; later ones wait until
// it is used up. A negative count is not decremented, so that script stays until ClearFaults().
std::optional<HttpFault> HttpServer::TakeFault(const std::string& path) {
    std::lock_guard lock(mutex_);
    for (auto it = scripts_.begin(); it != scripts_.end(); ++it) {
        if (!it->path.empty() && it->path != path) continue;
        // Copied first, because erasing the script would invalidate the iterator.
        HttpFault fault = it->fault;
        if (it->times > 0 && --it->times == 0) scripts_.erase(it);
        return fault;
    }
    return std::nullopt;
}

}  // namespace standin
