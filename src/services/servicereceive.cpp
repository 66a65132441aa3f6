/*
 * Receives one message directly into the caller's string, sized to full capacity beforehand and
 * trimmed or emptied afterwards.
 */
#include "services/servicereceive.h"

bool ReceiveServiceMessage(CUdpClient& client, std::string& reply, uint64_t* id, int timeoutMs) {
    reply.assign(kServiceReplyCapacity, '\0');
    size_t length = 0;
    if (!client.ReceiveInto(reply.data(), reply.size(), id, timeoutMs, &length)) {
        reply.clear();
        return false;
    }
    reply.resize(length);
    return true;
}
