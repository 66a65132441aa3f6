/*
 * Carries messages over a connected UDP socket by cutting them into fixed-size datagrams and
 * joining them again on arrival. Send fills one shared frame per piece, while ReceiveInto polls
 * the socket together with an eventfd and accepts fragments strictly in order. Connect stores the
 * address that Reconnect later resolves afresh, so a link dropped by a receive error can be
 * reopened without its caller naming the host again. The socket mutex covers the descriptor and
 * the frame but not the receive buffers, which rely on a single receiving thread.
 */
#include "common/udplink.h"

#include "common/checksum.h"
#include "common/socketutil.h"

#include "platform/byteorder.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

constexpr size_t kCrcOffset = 2;
constexpr size_t kCheckedOffset = 6;  // the CRC covers, and the scramble hides, bytes 6 on
constexpr size_t kIdOffset = 6;
constexpr size_t kCountOffset = 14;
constexpr size_t kIndexOffset = 15;

}  // namespace

namespace common {

UdpLink::UdpLink() {
    // Non-blocking, so that the read in ClearInterrupt returns at once when no interrupt is
    // outstanding.
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

UdpLink::~UdpLink() {
    Close();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

bool UdpLink::Connect(const char* host, uint16_t port) {
    // A null host or a zero port keeps the stored value. Close clears the host but leaves the
    // port.
    if (host) host_ = host;
    if (port != 0) port_ = port;
    return Reconnect();
}

bool UdpLink::Reconnect() {
    CloseSocket();
    sockaddr_in address{};
    if (!common::ResolveIPv4(host_, port_, address)) return false;
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // On a datagram socket this sends nothing; it fixes the peer, so plain send and recv work and
    // datagrams from other addresses are not delivered.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return false;
    }
    // The lookup and connect above run unlocked, so a slow name lookup does not hold up Send or
    // IsConnected, which see no socket until this point.
    std::lock_guard<std::mutex> lock(socketMutex_);
    socket_ = fd;
    return true;
}

bool UdpLink::IsConnected() const {
    std::lock_guard<std::mutex> lock(socketMutex_);
    return socket_ >= 0;
}

void UdpLink::CloseSocket() {
    std::lock_guard<std::mutex> lock(socketMutex_);
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
}

void UdpLink::Close() {
    CloseSocket();
    host_.clear();
}

void UdpLink::Interrupt() {
    // Set before the wake-up, so a receiver released from poll finds the flag already up.
    interrupted_ = true;
    uint64_t one = 1;
    if (wakeFd_ >= 0) (void)!::write(wakeFd_, &one, sizeof(one));
}

void UdpLink::ClearInterrupt() {
    uint64_t count;
    // One read resets the eventfd however many interrupts were written; left readable, it would
    // make each later poll return immediately.
    if (wakeFd_ >= 0) (void)!::read(wakeFd_, &count, sizeof(count));
    interrupted_ = false;
}

uint64_t UdpLink::NextMessageId() {
    return nextId_.fetch_add(1);
}

uint64_t UdpLink::GetMessageId() const {
    return nextId_.load();
}

bool UdpLink::Send(const void* data, size_t length, uint64_t id) {
    if (!data || length == 0) return false;
    // Rounds up: 1284 bytes give 1 fragment, 1285 give 2.
    const size_t count = (length + kPieceSize - 1) / kPieceSize;
    if (count > kMaxFragments) return false;  // the count must fit its one byte
    if (id == 0) id = NextMessageId();

    // Held across the whole loop, so fragments of two messages never interleave; the receiving
    // side would discard such a mix.
    std::lock_guard<std::mutex> lock(socketMutex_);
    if (socket_ < 0) return false;
    auto bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < count; ++i) {
        const size_t offset = i * kPieceSize;
        const size_t piece = std::min(kPieceSize, length - offset);
        std::memset(frame_, 0, sizeof(frame_));
        std::memcpy(frame_ + kHeaderSize, bytes + offset, piece);
        frame_[kCountOffset] = static_cast<unsigned char>(count);
        frame_[kIndexOffset] = static_cast<unsigned char>(i);
        platform::PutLe<uint64_t>(frame_ + kIdOffset, id);
        frame_[0] = 1;
        frame_[1] = 1;
        // Id, count and index must be in place by now, as the CRC covers them. It is taken before
        // scrambling because it also selects the table offset.
        const uint32_t crc = Crc32Update(frame_ + kCheckedOffset, kDatagramSize - kCheckedOffset);
        platform::PutLe<uint32_t>(frame_ + kCrcOffset, crc);
        XorWithTable(crc, frame_ + kCheckedOffset, kDatagramSize - kCheckedOffset);
        ssize_t sent;
        do {
            sent = ::send(socket_, frame_, kDatagramSize, MSG_NOSIGNAL);
        } while (sent < 0 && errno == EINTR);
        if (sent != static_cast<ssize_t>(kDatagramSize)) return false;
    }
    return true;
}

bool UdpLink::ReceiveInto(void* buffer, size_t size, uint64_t* id, int timeoutMs,
                             size_t* received) {
    if (!buffer) {
        buffer = buffer_;
        size = sizeof(buffer_);
    }
    auto target = static_cast<unsigned char*>(buffer);

    // The message being put together: it starts only at a fragment 0, and takes only the next
    // fragment of the same id and count, so a stray or forged datagram can neither end a message
    // early nor write outside the buffer.
    bool started = false;
    uint64_t messageId = 0;
    unsigned count = 0;
    unsigned next = 0;

    for (;;) {
        int fd;
        {
            std::lock_guard<std::mutex> lock(socketMutex_);
            fd = socket_;
        }
        if (fd < 0 || interrupted_) return false;

        pollfd polls[2] = {{fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        int ready = ::poll(polls, wakeFd_ >= 0 ? 2 : 1, timeoutMs < 0 ? -1 : timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || interrupted_) return false;

        // A datagram shorter than the frame leaves zeros behind it, so the full-piece copy below
        // never picks up bytes of an earlier one.
        std::memset(received_, 0, sizeof(received_));
        // Poll also returns for the eventfd, and readiness can prove empty; a blocking call here
        // could outlast timeoutMs.
        ssize_t n = ::recv(fd, received_, sizeof(received_), MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n < 0) {
            CloseSocket();  // a refused or broken socket: its users reconnect
            return false;
        }
        const size_t length = static_cast<size_t>(n);
        if (length < kCheckedOffset) return false;  // too short to carry a CRC
        const uint32_t crc = platform::GetLe<uint32_t>(received_ + kCrcOffset);
        XorWithTable(crc, received_ + kCheckedOffset, length - kCheckedOffset);
        if (Crc32Update(received_ + kCheckedOffset, length - kCheckedOffset) != crc) return false;
        if (length <= kHeaderSize) continue;  // no piece: nothing a message could be made of

        const uint64_t datagramId = platform::GetLe<uint64_t>(received_ + kIdOffset);
        const unsigned datagramCount = received_[kCountOffset];
        const unsigned index = received_[kIndexOffset];
        if (datagramCount == 0 || index >= datagramCount) continue;
        if (index == 0) {  // a new message; a partly received one is given up
            started = true;
            messageId = datagramId;
            count = datagramCount;
            next = 0;
        }
        if (!started || datagramId != messageId || datagramCount != count || index != next) {
            continue;  // another message's, repeated or out of order
        }
        // With a 32,768-byte buffer, index 25 starts at 32,100 and has room for 668 bytes; index
        // 26 is counted but not stored.
        const size_t offset = static_cast<size_t>(index) * kPieceSize;
        if (offset < size) {
            std::memcpy(target + offset, received_ + kHeaderSize,
                        std::min(kPieceSize, size - offset));
        }
        if (++next == count) {
            if (id) *id = messageId;
            // Padding is included: a 1285-byte message reports 2568 if the buffer is large enough.
            if (received) *received = std::min(static_cast<size_t>(count) * kPieceSize, size);
            return true;
        }
    }
}

bool UdpLink::Receive(const char** data, uint64_t* id, int timeoutMs) {
    // On failure `data` is left unset, yet buffer_ may already hold pieces of an unfinished
    // message.
    if (!ReceiveInto(buffer_, sizeof(buffer_), id, timeoutMs)) return false;
    if (data) *data = buffer_;
    return true;
}

}  // namespace common
