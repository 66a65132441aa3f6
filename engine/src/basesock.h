#pragma once
// base_sock: one IPv4 socket with plain calls, and an optional event thread that waits for the
// socket's network events and hands each to a virtual handler.
//
// The event thread polls the socket together with an eventfd that stops it, waking at least once
// a second; it dispatches one event per wake, in the order accept, read, close, out-of-band.
// Read events cover received data and pending socket errors (the handler gets the error code).
// Write and connect readiness are not watched: the UDP service needs none, and TCP users work
// blocking.
//
// Threads: handlers run on the event thread.  Sends may come from any thread; the descriptor is
// closed only after the event thread has ended and while no send is using it.  Error codes are
// errno values; LastError is the calling thread's.

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <thread>

namespace kestrel {

class base_sock {
public:
    enum EventMask : unsigned {
        kEventRead = 1,
        kEventWrite = 2,
        kEventOob = 4,
        kEventAccept = 8,
        kEventConnect = 16,
        kEventClose = 32,
        kAllEvents = 63,
    };

    base_sock() = default;
    virtual ~base_sock();  // closes the socket
    base_sock(const base_sock&) = delete;
    base_sock& operator=(const base_sock&) = delete;

    // Closes any socket first; a new non-blocking IPv4 socket of the type (SOCK_DGRAM,
    // SOCK_STREAM).
    bool Create(int type, int protocol);
    // Binds to the dotted IPv4 host (empty: any local address) and port.
    bool Bind(const std::string& host, uint16_t port);
    // Stops the event thread, shuts down sending and closes the socket.
    void Close();
    bool HasSocket() const { return fd_.load(std::memory_order_acquire) >= 0; }

    // One datagram to the dotted IPv4 host and port; the count sent or -1.
    int SendTo(const void* data, int length, const std::string& host, uint16_t port);
    // One datagram into the buffer; the count, or -1.  A datagram longer than the buffer is
    // consumed and refused whole (EMSGSIZE), never handed out cut.  Sender address and port are
    // filled in when the count is above 0 and the outputs are given.
    int ReceiveFrom(void* buffer, int size, std::string* host, uint16_t* port);
    // The bound port in host order; 0 without a socket.
    uint16_t LocalPort() const;
    static int LastError() { return errno; }

    // Stream calls, used blocking by the engine's HTTP and FTP clients (basesocktcp.cpp).
    // Connect puts the socket in blocking mode and waits at most the send time-out (3 s when
    // none is set) for the connection.
    bool Connect(const std::string& host, uint16_t port);
    bool Listen(int backlog);
    // One stream send or receive; the count, or -1 with LastError set.  A receive that waited
    // out the receive time-out fails with EAGAIN (IsTimeout).
    int Send(const void* data, int length);
    int Receive(void* buffer, int size);
    // Sends the whole buffer; false when any part could not be sent.
    bool SendAll(const void* data, int length);
    bool SetReceiveTimeout(int milliseconds);
    bool SetSendTimeout(int milliseconds);
    // Shuts both directions down without closing the descriptor: a receive or connect blocked
    // on another thread returns at once.  Used to stop a transfer before joining its thread.
    void Shutdown();
    // The dotted IPv4 address of the connected peer; empty when not connected.
    std::string PeerHost() const;
    static bool IsTimeout(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

    bool StartEventThread(unsigned mask);
    // From another thread: waits until the event thread has ended.  From the event thread itself
    // (a handler closing its own socket): asks it to end after the handler and returns.
    void StopEventThread();

protected:
    virtual void OnRead(int /*error*/) {}
    virtual void OnWrite(int /*error*/) {}
    virtual void OnAccept(int /*error*/) {}
    virtual void OnClose(int /*error*/) {}
    virtual void OnConnect(int /*error*/) {}
    virtual void OnOOB(int /*error*/) {}

private:
    void EventLoop(unsigned mask);

    std::atomic<int> fd_{-1};
    mutable std::shared_mutex fdLock_;  // shared: a call using fd_; exclusive: closing it
    std::atomic<bool> threadStarted_{false};
    std::atomic<bool> stopRequest_{false};
    std::atomic<bool> threadFinished_{true};
    int wakeFd_ = -1;
    std::thread thread_;
};

}  // namespace kestrel
