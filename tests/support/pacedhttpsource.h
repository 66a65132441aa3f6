#pragma once
// One file served over HTTP on 127.0.0.1 as a slow link serves it: HEAD and ranged GET answers
// ("206" with Content-Range, "Connection: close"), whose body goes out at a pace the test sets
// (so many bytes, then a pause).  A test can hold the body at a byte count until it opens the
// gate, make the server go away (connections refused, answers under way cut) and come back on
// the same port, and read what was asked and what went out.
//
// Every connection runs on a thread of its own; the tables are guarded by one lock.  Stop (and
// the destructor) cuts every connection and joins the threads.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class PacedHttpSource {
public:
    using Clock = std::chrono::steady_clock;

    // One answer to a request.
    struct Answer {
        std::string method;   // "HEAD" or "GET"
        uint64_t offset = 0;  // first byte asked for
        uint64_t length = 0;  // bytes asked for
        uint64_t sent = 0;    // body bytes written so far
        bool cut = false;     // ended before its last byte: the client left or the server went
        Clock::time_point firstByte{};  // when the first and the last body byte went out
        Clock::time_point lastByte{};
    };

    PacedHttpSource(std::string path, std::string content);
    ~PacedHttpSource();
    PacedHttpSource(const PacedHttpSource&) = delete;
    PacedHttpSource& operator=(const PacedHttpSource&) = delete;

    // Listens on a port the kernel picks.
    bool Start();
    void Stop();
    uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port><path>".
    std::string Url() const;

    // Each answer sends at most `bytes` body bytes, then waits `pause`; 0 bytes: no pace.
    void SetPace(size_t bytes, std::chrono::milliseconds pause);
    // Body bytes beyond `total` (counted over every answer) wait until Open.
    void HoldAt(uint64_t total);
    void Open();
    // Connections are refused from now on, and every answer under way is cut.
    void GoAway();
    // Listens again on the same port.
    bool ComeBack();

    std::vector<Answer> Answers() const;
    // Body bytes written over every answer.
    uint64_t BodyBytes() const;
    // True once `total` body bytes have gone out; false after limitMs (a hang, not a slow host).
    bool WaitForBodyBytes(uint64_t total, int limitMs = 120000) const;
    // True once the server is held at its gate and every byte before it has reached the client
    // (it lies in the client's socket, read or not).
    bool WaitUntilHeld(int limitMs = 120000) const;

private:
    bool Listen();
    void AcceptLoop();
    void Serve(int fd, uint64_t generation);
    // Sends the body slice [offset, offset + length) paced; false when cut.
    bool SendBody(int fd, size_t answer, uint64_t offset, uint64_t length, uint64_t generation);
    bool Gone(uint64_t generation) const;  // lock held

    const std::string path_;
    const std::string content_;
    uint16_t port_ = 0;

    mutable std::mutex mutex_;  // guards everything below
    mutable std::condition_variable changed_;
    int listener_ = -1;
    bool stopping_ = false;
    uint64_t generation_ = 0;  // grows whenever the server goes away
    size_t paceBytes_ = 0;
    std::chrono::milliseconds pause_{0};
    uint64_t holdAt_ = UINT64_MAX;
    uint64_t reserved_ = 0;   // body bytes taken to be written
    uint64_t bodyBytes_ = 0;  // body bytes written
    std::vector<Answer> answers_;
    std::vector<int> sockets_;
    std::thread acceptThread_;
    std::vector<std::thread> workers_;
};

}  // namespace testsupport
