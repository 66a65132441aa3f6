#include "services/servicereceive.h"

#include <algorithm>
#include <cstring>

namespace {

// A pattern no service reply is made of: a run of the same odd byte.
constexpr char kMarker = static_cast<char>(0xA5);

bool StillMarked(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != kMarker) return false;
    return true;
}

}  // namespace

bool ReceiveServiceMessage(CUdpClient& client, std::string& reply, uint64_t* id, int timeoutMs) {
    reply.assign(kServiceReplyCapacity, kMarker);
    if (!client.ReceiveInto(reply.data(), reply.size(), id, timeoutMs)) {
        reply.clear();
        return false;
    }
    size_t length = 0;
    while (length < reply.size()) {
        const size_t piece = std::min(CUdpClient::kPieceSize, reply.size() - length);
        if (StillMarked(reply.data() + length, piece)) break;
        length += piece;
    }
    reply.resize(length);
    return true;
}
