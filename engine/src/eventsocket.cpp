/*
 * Turns the event handlers of base_sock into state changes and codes for one callback; a handler
 * that changes the state does so before Report, so the callback finds the new state in GetState.
 */
#include "eventsocket.h"

#include <netinet/in.h>
#include <sys/socket.h>

namespace kestrel {

CEventSocket::~CEventSocket() {
    // Before the handlers of this class go away.
    Close();
}

bool CEventSocket::Create(int protocol) {
    state_ = kCreating;
    // Leaves the state at kClosed, so that is what a failed create returns with.
    Close();
    const int type = protocol == IPPROTO_TCP ? SOCK_STREAM : SOCK_DGRAM;
    if (!base_sock::Create(type, protocol)) return false;
    state_ = kCreated;
    return true;
}

bool CEventSocket::Bind(const std::string& host, uint16_t port) {
    if (GetState() != kCreated || !base_sock::Bind(host, port)) return false;
    state_ = kBound;
    return true;
}

void CEventSocket::Close() {
    base_sock::Close();
    state_ = kClosed;
}

void CEventSocket::Report(int code) {
    // The callback is loaded before its data: a caller that sets the data first and the callback
    // second never has the new callback run with the old data.
    if (Callback callback = callback_.load(std::memory_order_acquire))
        callback(this, code, userData_.load(std::memory_order_acquire));
}

void CEventSocket::OnRead(int error) {
    if (error) {
        Close();
        Report(kCodeClosed);
    } else {
        Report(kCodeRead);
    }
}

void CEventSocket::OnWrite(int error) {
    if (error) {
        Close();
        Report(kCodeClosed);
    } else {
        Report(kCodeWrite);
    }
}

void CEventSocket::OnOOB(int error) {
    if (error) {
        Close();
        Report(kCodeClosed);
    } else {
        Report(kCodeOob);
    }
}

void CEventSocket::OnAccept(int error) {
    if (!error) Report(kCodeAccept);
}

void CEventSocket::OnClose(int) {
    Close();
    Report(kCodeClosed);
}

void CEventSocket::OnConnect(int error) {
    state_ = error ? kConnectFailed : kConnected;
    // States 6 and 7 equal their event codes, so the state is passed as the code.
    Report(GetState());
}

}  // namespace kestrel
