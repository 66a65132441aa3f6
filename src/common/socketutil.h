#pragma once
// Small POSIX socket helpers shared by the datagram and FTP clients: every wait is a poll with a
// time-out, every send uses MSG_NOSIGNAL so a closed peer never raises SIGPIPE.

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace common {

// Waits for `events` (POLLIN, POLLOUT) on the socket; a hang-up or error counts as ready, so the
// following call reports it.  timeoutMs < 0 waits without limit.  1 ready, 0 time-out, -1 failure.
int WaitForSocket(int socket, short events, int timeoutMs);

// The first IPv4 address of `host` with `port`; false when the name cannot be resolved.
bool ResolveIPv4(const std::string& host, uint16_t port, sockaddr_in& address);

// Makes the socket non-blocking and connects it, waiting at most timeoutMs.
bool ConnectWithTimeout(int socket, const sockaddr_in& address, int timeoutMs);

// Sends every byte, waiting at most timeoutMs for room each time the socket is full (a socket
// with room is not waited for).  The count sent: less than length after an error or a time-out,
// and then *timedOut tells which.
size_t SendAll(int socket, const void* data, size_t length, int timeoutMs,
               bool* timedOut = nullptr);

// Bytes a TCP socket took that the peer has not acknowledged yet (still in the send queue or on
// their way); nullopt when the kernel cannot tell.
std::optional<size_t> UnacknowledgedBytes(int socket);

}  // namespace common
