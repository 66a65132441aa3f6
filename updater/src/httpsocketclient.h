#pragma once
// The updater's small HTTP/1.1 client over a TCP socket: one GET per connection (optionally of a
// byte range), raw receives with a time-out, and the reading of a reply's head.  The version
// checker and the package-list fetcher derive from it; the package downloader holds one.
//
// Hosts are "host" or "host:port" (port 80 when none is given); the text is sent unchanged in
// the Host header.  Single-threaded: one object is used by one thread at a time.

#include <cstdint>
#include <string>

namespace updater {

class HttpSocketClient {
public:
    HttpSocketClient() = default;
    ~HttpSocketClient();
    HttpSocketClient(const HttpSocketClient&) = delete;
    HttpSocketClient& operator=(const HttpSocketClient&) = delete;

    // Opens a connection (closing an open one first); up to three attempts.  0 or -1.  A
    // connection still in progress counts as made: Get waits for it.
    int Connect(const std::string& host);
    // Sends the request; first and last are -1 for no range.  0 or -1.
    int Get(const std::string& path, int64_t first = -1, int64_t last = -1);
    // Waits up to 3 s for data and receives at most `size` bytes: the byte count, 0 on time-out
    // or when the server has closed, -1 on error or for a size of 0 or less.
    int Receive(char* buffer, int size);
    // 0, or -1 when closing failed.
    int Close();

    // Receives until the blank line that ends the reply's head.  `head` is the head with its
    // blank line and `body` whatever came after it.  False on time-out, close or error before
    // the head was complete (then `head` holds what arrived), or when the head reaches
    // kMaxReplyHead bytes.
    bool ReceiveHead(std::string& head, std::string& body);
    // Receives the rest of a body: until it holds `length` bytes (when a length is given; extra
    // bytes are cut off) or, without a length, until the server closes or goes silent.  Stops
    // with false once `misses` receives in a row gave nothing, or when head plus body would
    // exceed `limit` bytes.
    bool ReceiveBody(std::string& body, uint64_t length, size_t headLength, size_t limit,
                     int misses);

    // The request text (exact bytes) for a host, a path and an optional range.
    static std::string BuildRequest(const std::string& host, const std::string& path, int64_t first,
                                    int64_t last);

    bool IsOpen() const { return socket_ >= 0; }

private:
    int socket_ = -1;
    std::string host_;  // of the current connection, for the Host header
};

}  // namespace updater
