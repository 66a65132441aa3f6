#pragma once
// A scripted TCP server for tests: listens on 127.0.0.1 and a port the kernel picks, and runs the
// handler for every connection on a thread of its own, so that a test can answer with exactly
// the bytes (or the silence) it wants to try a client on.  Stopping shuts every socket down, so a
// handler blocked in a read or a write returns, and then joins the threads.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class LoopbackServer {
public:
    // Runs for each accepted connection; the server closes the socket after it returns.
    using Handler = std::function<void(int fd)>;

    explicit LoopbackServer(Handler handler);
    ~LoopbackServer();  // Stop()
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    bool ok() const { return port_ != 0; }
    uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string HttpUrl(const std::string& path) const;
    int connections() const { return connections_; }

    void Stop();

private:
    void AcceptLoop();

    Handler handler_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<int> connections_{0};
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;
    std::mutex mutex_;  // guards sockets_ and workers_
    std::vector<int> sockets_;
    std::vector<std::thread> workers_;
};

// Socket helpers for handlers.  Reads until `delimiter` has arrived (it is part of the result);
// what arrived so far when the peer closes or the socket is shut down.
std::string ReadUntil(int fd, const std::string& delimiter);
// An HTTP request's head, through its empty line.
inline std::string ReadHttpHead(int fd) {
    return ReadUntil(fd, "\r\n\r\n");
}
// Writes all of `data`; false when the peer has gone.
bool SendAll(int fd, const std::string& data);
// Blocks until the peer closes its end or the server stops.
void WaitForClose(int fd);
// `data` as an HTTP body in chunks ("Transfer-Encoding: chunked"), as scripts stream files:
// chunks of 1, 4, 13, 40 ... bytes up to 64 KiB, their sizes in lower- and upper-case
// hexadecimal, one with an extension, and a trailer field after the last chunk.
std::string ChunkedBody(const std::string& data);

}  // namespace testsupport
