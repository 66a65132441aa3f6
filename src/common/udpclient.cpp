#include "common/udpclient.h"

#include <algorithm>
#include <chrono>

using common::UdpLink;

CUdpClient::CUdpClient() : link_(std::make_shared<UdpLink>()) {}

CUdpClient::~CUdpClient() {
    link_->Close();
}

bool CUdpClient::Connect(const char* host, uint16_t port) {
    return link_->Connect(host, port);
}

bool CUdpClient::Reconnect() {
    return link_->Reconnect();
}

bool CUdpClient::IsConnected() const {
    return link_->IsConnected();
}

void CUdpClient::Close() {
    link_->Close();
}

uint64_t CUdpClient::NextMessageId() {
    return link_->NextMessageId();
}

uint64_t CUdpClient::GetMessageId() const {
    return link_->GetMessageId();
}

bool CUdpClient::Send(const void* data, size_t length, uint64_t id) {
    return link_->Send(data, length, id);
}

bool CUdpClient::ReceiveInto(void* buffer, size_t size, uint64_t* id, int timeoutMs,
                             size_t* received) {
    return link_->ReceiveInto(buffer, size, id, timeoutMs, received);
}

bool CUdpClient::Receive(const char** data, uint64_t* id, int timeoutMs) {
    return link_->Receive(data, id, timeoutMs);
}

bool CUdpClient::ReceiveWait(void* buffer, size_t size) {
    return ReceiveInto(buffer, size, nullptr, -1);
}

void CUdpClient::Interrupt() {
    link_->Interrupt();
}

void CUdpClient::ClearInterrupt() {
    link_->ClearInterrupt();
}

void CUdpClient::CloseSocket() {
    link_->CloseSocket();
}

// ---------------------------------------------------------------------------------------------

CUdpClientThread::CUdpClientThread() : state_(std::make_shared<WorkerState>()) {}

CUdpClientThread::~CUdpClientThread() {
    Stop();
    // A worker that outlived Stop's bound holds the link and its state: it ends by itself.
    if (worker_.joinable()) worker_.detach();
}

bool CUdpClientThread::Start() {
    if (!JoinUntil(std::chrono::steady_clock::now())) return false;  // the last one still runs
    state_->stop = false;
    ClearInterrupt();
    {
        std::lock_guard<std::mutex> lock(state_->exitMutex);
        state_->workerEnded = false;
    }
    worker_ = std::thread([link = Link(), state = state_] {
        Run(*link, *state);
        std::lock_guard<std::mutex> lock(state->exitMutex);
        state->workerEnded = true;
        state->exited.notify_all();
    });
    return true;
}

bool CUdpClientThread::Connect(const char* host, uint16_t port) {
    // Only the worker may close the socket it reads, so it steps aside while the socket changes.
    const bool restart = worker_.joinable() && !state_->stop;  // not one that was stopped before
    if (worker_.joinable()) {
        RequestStop();
        if (!JoinUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopWaitMs)))
            return false;
    }
    bool connected = CUdpClient::Connect(host, port);
    if (restart) Start();
    return connected;
}

void CUdpClientThread::SetHandler(common::CUdpReplyHandler* handler) {
    CAutoLock lock(&state_->lock);
    state_->handler = handler;
}

bool CUdpClientThread::SendRequest(const void* data, size_t length,
                                   common::CUdpReplyHandler* handler) {
    CAutoLock lock(&state_->lock);
    const uint64_t id = NextMessageId();
    state_->pending.push_back({id, handler});
    if (Send(data, length, id)) return true;
    state_->pending.pop_back();
    return false;
}

void CUdpClientThread::RequestStop() {
    state_->stop = true;
    Interrupt();
    std::lock_guard<std::mutex> lock(state_->sleepMutex);
    state_->sleepWake.notify_all();
}

bool CUdpClientThread::JoinUntil(std::chrono::steady_clock::time_point deadline) {
    if (!worker_.joinable()) return true;
    if (worker_.get_id() == std::this_thread::get_id()) return false;  // a handler stopping us
    {
        std::unique_lock<std::mutex> lock(state_->exitMutex);
        if (!state_->exited.wait_until(lock, deadline, [this] { return state_->workerEnded; }))
            return false;
    }
    worker_.join();  // it has returned from its work: this is immediate
    return true;
}

void CUdpClientThread::Stop() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopWaitMs);
    RequestStop();
    JoinUntil(deadline);
    // A worker still running was interrupted: it reads the socket no more, so closing is safe.
    CloseSocket();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    CAutoLock lock(&state_->lock, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (lock.IsLocked()) state_->pending.clear();  // else a hung handler holds them
}

void CUdpClientThread::WaitForExit(bool wait) {
    RequestStop();
    if (wait) JoinUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopWaitMs));
}

void CUdpClientThread::Run(common::UdpLink& link, WorkerState& state) {
    while (!state.stop) {
        if (link.IsConnected() || link.Reconnect()) {
            const char* message = nullptr;
            uint64_t id = 0;
            if (!link.Receive(&message, &id, 500)) continue;
            CAutoLock lock(&state.lock);
            if (state.handler) state.handler->OnReply(message);
            // Requests older than the reply will not get one any more.  A stop while a handler
            // ran may mean the owner and the other handlers are gone: none is called after it.
            for (auto it = state.pending.begin(); it != state.pending.end() && !state.stop;) {
                if (it->id > id) {
                    ++it;
                    continue;
                }
                if (it->id == id && it->handler) it->handler->OnReply(message);
                it = state.pending.erase(it);
            }
        } else {
            std::unique_lock<std::mutex> lock(state.sleepMutex);
            state.sleepWake.wait_for(lock, std::chrono::milliseconds(500),
                                     [&state] { return state.stop.load(); });
        }
    }
}
