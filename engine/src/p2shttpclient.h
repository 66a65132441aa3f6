#pragma once
// CP2SHttpClient: the engine's minimal HTTP/1.1 client.  It connects to one host, sends one GET
// (with an optional byte range) or one HEAD, and offers the pieces its users need to read the
// answer: the end of the head, the status code and a header's value.  The URL sources and the
// part-hash list fetch read the body themselves.
//
// Threads: one user thread at a time, except Abort, which any thread may call to end a wait in
// progress (connect, send or receive) at once.

#include "eventsocket.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace kestrel {

class CP2SHttpClient {
public:
    // The response head may be at most this long.
    static constexpr int kMaxHead = 1024;

    void SetHost(const std::string& host) { host_ = host; }
    void SetPort(uint16_t port) { port_ = port; }
    void SetPath(const std::string& path) { path_ = path; }
    void SetReferer(const std::string& referer) { referer_ = referer; }
    void SetFileName(const std::string& name) { fileName_ = name; }
    const std::string& GetHost() const { return host_; }
    uint16_t GetPort() const { return port_; }
    const std::string& GetPath() const { return path_; }
    const std::string& GetReferer() const { return referer_; }
    const std::string& GetFileName() const { return fileName_; }

    // Reads an "http://host[:port][/path]" URL into host, port, path, referer and file name.
    // The path is kept as it goes on the request line: blanks, control characters and bytes
    // above 0x7F in it are sent as %XX.  False (the client unchanged) for another scheme, an
    // empty host, a host field holding blanks or control characters, or a bad port.
    bool SetUrl(const std::string& url);
    // "http://host[:port]/path" of what the client asks for now.
    std::string Url() const;
    // Moves to the address of a redirect's Location value: an "http://" URL, or one relative to
    // the current address ("//host/path", "/path", "name").  False for another scheme or a value
    // that gives no usable URL (the client then unchanged).
    bool FollowLocation(const std::string& location);
    // 301, 302, 303, 307 and 308: the answer names where the resource is.
    static bool IsRedirect(int code);

    // Connects and sends the GET; with an offset or a length, asks for that byte range.  The
    // bytes sent, or -1.  Its answer may pause up to 30 s between bytes before a read times out
    // (a HEAD's answer 3 s).
    int Get(uint64_t offset, uint32_t length);
    // Connects, sends a HEAD, reads the answer and closes; 0 for status 200, else -1.  The
    // answer's head, when one came, goes to `head`.
    int Head(std::string* head = nullptr);
    // One receive: the count, 0 when the server closed, -1 on an error (IsTimeout tells a
    // time-out).
    int ReceiveData(void* buffer, int size);
    void Close() { socket_.Close(); }
    // Ends any wait of the client's thread and makes further connects fail until the next
    // Reset.  The socket stays open (only shut down) until the user thread closes it.
    void Abort();
    void Reset() { aborted_ = false; }
    bool Aborted() const { return aborted_.load(); }
    // The request text Get sends.
    std::string BuildGet(uint64_t offset, uint32_t length) const;

    // Whether the first `count` bytes hold "\r\n\r\n"; then `head` gets the text up to and
    // including it.
    static bool HeadComplete(const char* bytes, int count, std::string& head);
    // The code between the first two spaces (-1 when they are missing or lie past `count`);
    // answers 0 for 200 and 302, -1 otherwise.
    static int ParseStatus(const std::string& head, int count, int& code);
    // The value of the header `name` (for example "Location: "), matched at a line start
    // without regard to case, up to the line end.  False when missing or unterminated.
    static bool HeaderValue(const std::string& head, const std::string& name, std::string& value);

    // Receives until the head is complete.  0 with the head and the body bytes that came
    // with it in `extra`; -2 on a time-out, -1 on any other failure (error, closed, too long).
    int ReadHead(std::string& head, std::string& extra);

private:
    bool ConnectHost(int receiveTimeoutMs);
    // host, with ":port" unless it is 80.
    std::string HostField() const;

    uint16_t port_ = 80;
    std::string host_;
    std::string path_;
    std::string fileName_;
    std::string referer_;
    CEventSocket socket_;
    std::atomic<bool> aborted_{false};
};

}  // namespace kestrel
