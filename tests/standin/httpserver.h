#pragma once
// A small HTTP/1.1 server on loopback for the platform's web sites and the update server:
// routes by path, records every request, serves files with byte ranges, and plays scripted
// faults (a dead server, a connection cut after K body bytes, a Range header ignored, silence,
// a head sent apart from its body).
//
// Every connection runs on a thread of its own and may carry several requests (keep-alive)
// unless the client asks to close.  Handlers run on those threads, several at a time, so they
// must be thread-safe; the server's own tables are guarded by one lock.  Stop() shuts every
// connection down (a silent one included) and joins the threads.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace standin {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// "%XX" escapes decoded and "+" read as a blank, as query texts are.
std::string PercentDecode(std::string_view s);

struct HttpRequest {
    std::string method;   // "GET"
    std::string target;   // as sent: path and query
    std::string path;     // the target before "?"
    std::string query;    // after "?", without it
    std::string version;  // "HTTP/1.1"
    HttpHeaders headers;  // in order, names as sent
    std::string body;
    std::string head;  // the raw request head through its blank line

    // The first header of that name (any case); nullopt when absent.
    std::optional<std::string> Header(std::string_view name) const;
    // A query parameter, percent-decoded ("+" is a blank); nullopt when absent.
    std::optional<std::string> QueryParam(std::string_view name) const;
};

struct HttpResponse {
    int status = 200;
    HttpHeaders headers;  // Content-Length is added unless a handler sets its own
    std::string body;
    bool rangeable = false;  // a GET with a single "Range: bytes=a-b" gets 206 and the slice
    // Sent exactly as it stands instead of the fields above (malformed answers for tests).
    std::optional<std::string> raw;

    static HttpResponse Text(int status, std::string body,
                             std::string contentType = "text/plain; charset=utf-8");
    static HttpResponse Raw(std::string bytes);
};

// What the server does to one request instead of answering it normally.
struct HttpFault {
    bool dead = false;                   // read the request, then close without a word
    bool silent = false;                 // read the request and never answer
    bool ignoreRange = false;            // answer a ranged request with 200 and the whole body
    std::optional<size_t> cutAfterBody;  // send the head and K body bytes, then close
    bool headApart = false;              // send the head, pause, then the body

    static HttpFault Dead();
    static HttpFault Silent();
    static HttpFault IgnoreRange();
    static HttpFault CutAfterBody(size_t k);
    static HttpFault HeadApart();
};

class HttpServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    HttpServer() = default;
    ~HttpServer();  // Stop()
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens on 127.0.0.1:port (0: a port the kernel picks).
    bool Start(uint16_t port = 0);
    void Stop();
    uint16_t port() const { return port_; }
    // "127.0.0.1:<port>", as host settings take it.
    std::string HostPort() const;
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string Url(std::string_view path) const;

    // Routes are matched on the path: an exact route first, then the longest prefix route.
    // Unrouted paths get 404.  May be changed while running.
    void Route(std::string path, Handler handler);
    void RoutePrefix(std::string prefix, Handler handler);
    // Serves fixed content at `path`, with byte ranges.
    void ServeFile(std::string path, std::string content,
                   std::string contentType = "application/octet-stream");

    // The next `times` requests for `path` ("" for any path; times < 0: every one) meet the
    // fault.  Scripts are consumed in the order they were given.
    void ScriptFault(std::string path, HttpFault fault, int times = 1);
    void ClearFaults();

    std::vector<HttpRequest> Requests() const;
    // The requests for one path, in arrival order.
    std::vector<HttpRequest> RequestsFor(std::string_view path) const;
    // Waits until `count` requests have arrived; false after timeoutMs.
    bool WaitForRequests(size_t count, int timeoutMs) const;
    int connections() const;

private:
    struct Script {
        std::string path;
        HttpFault fault;
        int times;
    };

    void AcceptLoop();
    void Serve(int fd);
    // False when the connection must end.
    bool ServeOne(int fd, std::string& pending);
    HttpResponse Dispatch(const HttpRequest& request) const;
    std::optional<HttpFault> TakeFault(const std::string& path);

    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread acceptThread_;

    mutable std::mutex mutex_;  // guards everything below
    mutable std::condition_variable requestArrived_;
    bool stopping_ = false;
    std::map<std::string, Handler, std::less<>> routes_;
    std::map<std::string, Handler, std::less<>> prefixRoutes_;
    std::vector<Script> scripts_;
    std::vector<HttpRequest> requests_;
    std::vector<int> sockets_;
    std::vector<std::thread> workers_;
    std::vector<std::thread::id> finished_;  // workers that have ended, to be joined
    int connections_ = 0;
};

}  // namespace standin
