#pragma once
// CEventSocket: a base_sock with a state and one callback that receives every network event as
// a small code.  The engine's UDP service socket is one (CUdpEventSocket).
//
// States: 1 creating, 2 created, 3 bound, 4 listening, 5 connecting, 6 connected, 7 connect
// failed, 8 closed.  A new object counts as closed until Create.
// Event codes given to the callback: 1 data can be read, 2 data can be sent, 3 out-of-band data,
// 4 a connection can be accepted, 6 connected, 7 connect failed, 8 closed (a close event, or an
// error on read, write or out-of-band: the socket is already closed when the callback runs).
//
// The callback runs on the event thread, one event at a time.

#include "basesock.h"

#include <atomic>
#include <cstdint>

namespace kestrel {

class CEventSocket : public base_sock {
public:
    using Callback = void (*)(CEventSocket* socket, int code, void* userData);

    enum State : uint8_t {
        kCreating = 1,
        kCreated = 2,
        kBound = 3,
        kListening = 4,
        kConnecting = 5,
        kConnected = 6,
        kConnectFailed = 7,
        kClosed = 8,
    };
    enum EventCode : int {
        kCodeRead = 1,
        kCodeWrite = 2,
        kCodeOob = 3,
        kCodeAccept = 4,
        kCodeConnected = 6,
        kCodeConnectFailed = 7,
        kCodeClosed = 8,
    };

    ~CEventSocket() override;

    void SetCallback(Callback callback) { callback_.store(callback, std::memory_order_release); }
    void SetUserData(void* data) { userData_.store(data, std::memory_order_release); }
    uint8_t GetState() const { return state_.load(std::memory_order_acquire); }

    // A TCP stream socket for IPPROTO_TCP, otherwise a datagram socket.  State 2, or 8 on failure.
    bool Create(int protocol);
    // Only from state 2; state 3 on success.
    bool Bind(const std::string& host, uint16_t port);
    void Close();
    // Only from state 3; state 4 on success.
    bool Listen(int backlog);
    // Refused in states 1 and 8.  State 5, then 6 when connected, else 7.
    bool Connect(const std::string& host, uint16_t port);

protected:
    void OnRead(int error) override;
    void OnWrite(int error) override;
    void OnAccept(int error) override;
    void OnClose(int error) override;
    void OnConnect(int error) override;
    void OnOOB(int error) override;

private:
    void Report(int code);

    std::atomic<Callback> callback_{nullptr};
    std::atomic<uint8_t> state_{kClosed};
    std::atomic<void*> userData_{nullptr};
};

}  // namespace kestrel
