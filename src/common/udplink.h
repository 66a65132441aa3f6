#pragma once
// The socket side of CUdpClient (see udpclient.h for the datagram format): connecting, sending
// and receiving service datagrams.  A CUdpClient owns its link through a shared pointer, so that
// CUdpClientThread's worker can keep the link alive when it outlives its client.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace common {

class UdpLink {
public:
    static constexpr size_t kDatagramSize = 1300;
    static constexpr size_t kHeaderSize = 16;
    static constexpr size_t kPieceSize = kDatagramSize - kHeaderSize;  // 1284
    static constexpr size_t kMaxFragments = 255;
    static constexpr size_t kReceiveBufferSize = 32768;

    UdpLink();
    ~UdpLink();  // Close()
    UdpLink(const UdpLink&) = delete;
    UdpLink& operator=(const UdpLink&) = delete;

    bool Connect(const char* host, uint16_t port);
    bool Reconnect();
    bool IsConnected() const;
    void Close();
    uint64_t NextMessageId();
    uint64_t GetMessageId() const;
    bool Send(const void* data, size_t length, uint64_t id);
    bool ReceiveInto(void* buffer, size_t size, uint64_t* id, int timeoutMs,
                     size_t* received = nullptr);
    bool Receive(const char** data, uint64_t* id, int timeoutMs);
    void Interrupt();
    void ClearInterrupt();
    void CloseSocket();

private:
    // socket_ changes (create, close) and sends happen under socketMutex_, so a send never uses a
    // descriptor that another thread closed.  Only the receiving thread closes the socket.
    mutable std::mutex socketMutex_;
    int socket_ = -1;
    std::atomic<uint64_t> nextId_{1};
    unsigned char frame_[kDatagramSize] = {};  // the datagram being built; under socketMutex_
    int wakeFd_ = -1;                          // an eventfd that Interrupt() makes readable
    std::atomic<bool> interrupted_{false};
    unsigned char received_[kDatagramSize] = {};
    char buffer_[kReceiveBufferSize] = {};
    std::string host_;
    uint16_t port_ = 0;
};

}  // namespace common
