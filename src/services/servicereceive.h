#pragma once
// Receiving one reply from a service client together with the number of bytes it brought, so
// that parsers never read past what arrived.

#include "common/udpclient.h"

#include <cstdint>
#include <string>

// At most CUdpClient::kReceiveBufferSize bytes, as the client's own buffer holds.
inline constexpr size_t kServiceReplyCapacity = CUdpClient::kReceiveBufferSize;

// One whole message into `reply` (resized to the bytes received) and its id; false as
// CUdpClient::ReceiveInto answers (time-out, CRC error, no socket, receive error).
bool ReceiveServiceMessage(CUdpClient& client, std::string& reply, uint64_t* id, int timeoutMs);
