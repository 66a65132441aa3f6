#pragma once
// Receiving one reply from a service client together with the number of bytes it brought.
//
// The datagram client puts a message together in the caller's buffer but does not say how long
// it was.  The message is made of whole 1284-byte pieces written from the start of the buffer,
// so the buffer is first filled with a marker pattern and the length is where the first piece
// still holding the pattern begins.  A piece that happened to carry exactly the pattern would
// shorten the reply, never lengthen it: parsers then see less, never stale bytes.

#include "common/udpclient.h"

#include <cstdint>
#include <string>

// At most CUdpClient::kReceiveBufferSize bytes, as the client's own buffer holds.
inline constexpr size_t kServiceReplyCapacity = CUdpClient::kReceiveBufferSize;

// One whole message into `reply` (resized to the bytes received) and its id; false as
// CUdpClient::ReceiveInto answers (time-out, CRC error, no socket, receive error).
bool ReceiveServiceMessage(CUdpClient& client, std::string& reply, uint64_t* id, int timeoutMs);
