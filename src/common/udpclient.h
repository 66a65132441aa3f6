#pragma once
// The client of the platform's datagram services.  A message travels as one or more service
// datagrams of exactly 1300 bytes: a 16-byte header and a 1284-byte piece of the message, checked
// with the CRC-32 variant and scrambled with the scramble table.  Each message carries a 64-bit id;
// a reply carries the id of its request.
//
// Header (little-endian): 0 marker 1, 1 marker 1, 2 CRC of bytes 6..1299 before scrambling,
// 6 message id, 14 fragment count, 15 fragment index, 16 the piece, zero-filled after its end.
// Bytes 6..1299 are scrambled with the CRC as the table offset.
//
// CUdpClient is blocking and has no thread of its own: one thread at a time sends and receives on
// it.  CUdpClientThread receives on a worker of its own and hands replies to handlers.

#include "common/lock.h"
#include "common/udplink.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CUdpClient {
public:
    static constexpr size_t kDatagramSize = common::UdpLink::kDatagramSize;
    static constexpr size_t kHeaderSize = common::UdpLink::kHeaderSize;
    static constexpr size_t kPieceSize = common::UdpLink::kPieceSize;  // 1284
    static constexpr size_t kMaxFragments = common::UdpLink::kMaxFragments;
    static constexpr size_t kMaxMessageSize = kMaxFragments * kPieceSize;  // 327,420
    static constexpr size_t kReceiveBufferSize = common::UdpLink::kReceiveBufferSize;

    CUdpClient();
    virtual ~CUdpClient();  // Close()
    CUdpClient(const CUdpClient&) = delete;
    CUdpClient& operator=(const CUdpClient&) = delete;

    // Keeps a non-null host and a non-zero port, then Reconnect().
    bool Connect(const char* host, uint16_t port);
    // Closes an open socket and connects a new UDP socket to the first IPv4 address of the stored
    // host.  False, and unconnected, when that fails.
    bool Reconnect();
    bool IsConnected() const;
    // Closes the socket and forgets the host.
    void Close();

    // The counter, then counts on; the first id is 1.  The counter never goes back.
    uint64_t NextMessageId();
    uint64_t GetMessageId() const;

    // Sends the message as service datagrams; id 0 takes NextMessageId() once for all of them.
    // False for an empty message, one of more than 255 fragments, or at the first send error.
    bool Send(const void* data, size_t length, uint64_t id = 0);

    // Receives one whole message into `buffer` (null: the client's own 32,768-byte buffer); bytes
    // beyond `size` are dropped.  Each wait for a datagram lasts at most timeoutMs (< 0: no limit).
    // False on a time-out, a CRC mismatch, without a socket, or on a receive error, which also
    // closes the socket.  `received` (optional) gets the bytes the message filled: its whole
    // pieces, at most `size`.
    bool ReceiveInto(void* buffer, size_t size, uint64_t* id, int timeoutMs,
                     size_t* received = nullptr);
    // Into the client's own buffer; `data` stays valid until the next receive on this client.
    bool Receive(const char** data, uint64_t* id, int timeoutMs);
    bool ReceiveWait(void* buffer, size_t size);

protected:
    // Any thread: makes a waiting receive, and every later one, return false at once, without
    // touching the socket (its reader may still be using it).  ClearInterrupt() undoes it.
    void Interrupt();
    void ClearInterrupt();
    void CloseSocket();
    // The socket side, shared with a worker that may outlive this object.
    const std::shared_ptr<common::UdpLink>& Link() const { return link_; }

private:
    std::shared_ptr<common::UdpLink> link_;
};

namespace common {

// Receives the replies of CUdpClientThread, on its worker thread, with its lock held.  `message`
// points into the client's receive buffer and is valid during the call only.
class CUdpReplyHandler {
public:
    virtual void OnReply(const char* message) = 0;

protected:
    ~CUdpReplyHandler() = default;
};

// One request waiting for its reply.
struct UDP_THREAD_DATA {
    uint64_t id = 0;
    CUdpReplyHandler* handler = nullptr;
};

}  // namespace common

class CUdpClientThread : public CUdpClient {
public:
    CUdpClientThread();
    // Stop(), within the same bound: a worker that outlives it is left to end by itself.
    ~CUdpClientThread() override;

    // How long Stop, Connect, WaitForExit(true) and the destructor wait for the worker to end.
    static constexpr int kStopWaitMs = 5000;

    // Starts the worker, which receives (and reconnects after errors) until stopped.  False while
    // a worker still runs.
    bool Start();
    // CUdpClient::Connect; a running worker is stopped for it and started again.  False, with the
    // socket untouched and no worker started, when the worker does not end within kStopWaitMs
    // (a later Connect or Start tries again once it has ended).
    bool Connect(const char* host, uint16_t port);
    // The handler that sees every reply first (null: none).
    void SetHandler(common::CUdpReplyHandler* handler);
    // Sends the message under the next id and records it with its handler until a reply with that
    // id or a later one arrives.  False, and nothing recorded, when the send fails.
    bool SendRequest(const void* data, size_t length, common::CUdpReplyHandler* handler);
    // Ends the worker, then closes the socket and forgets every pending request, waiting at most
    // kStopWaitMs in all.  A worker that outlives the wait (a handler or a name lookup that
    // hangs) ends by itself once it returns, calling no further handler.
    void Stop();
    // Asks the worker to end; with `wait`, also waits up to kStopWaitMs for it to end.
    void WaitForExit(bool wait);

private:
    // What the worker uses besides the link.  The worker holds it (and the link) too, so a worker
    // that outlives this object touches nothing freed.
    struct WorkerState {
        std::atomic<bool> stop{false};
        // Set by the worker as its last step, under exitMutex, so a bounded wait can tell it ended.
        std::mutex exitMutex;
        std::condition_variable exited;
        bool workerEnded = true;
        std::mutex sleepMutex;  // with sleepWake: a worker sleeping between reconnects wakes on stop
        std::condition_variable sleepWake;

        CCriticalSectionLock lock;  // guards handler and pending
        common::CUdpReplyHandler* handler = nullptr;
        std::list<common::UDP_THREAD_DATA> pending;  // in the order sent
    };

    static void Run(common::UdpLink& link, WorkerState& state);
    // Asks the worker to end without waiting.
    void RequestStop();
    // Waits until `deadline` for the worker to end and joins it; true when none runs any more.
    bool JoinUntil(std::chrono::steady_clock::time_point deadline);

    std::shared_ptr<WorkerState> state_;
    std::thread worker_;
};
