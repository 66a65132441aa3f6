#pragma once
// CP2PUploadPeer: one client that asks this engine for data, known by its address (host text
// and UDP port).  Each request it sends (CMD_GET_DATA) is answered with CMD_DATA fragments of
// at most 1300 bytes carrying the request's sequence, the fragment count and each fragment's
// index; fragment i carries the bytes from 1300 * i on.  A request is checked before anything is
// sent: the file must be known, the offset inside it, and every part the range touches complete
// and verified; the length is cut at the end of the file.  Otherwise nothing is sent, and the
// requester's own time-out covers it.  Fragments go out back to back, not paced.
//
// A peer that sent nothing for more than kIdleSeconds is expired; the upload manager's sweep
// drops it.  Times are whole seconds of a 32-bit clock that the manager passes in.
//
// Threads: HandleRequest runs on the UDP event thread and the sweep calls GetState, both under
// the manager's peers lock; the state and last activity are atomic all the same.

#include "communicationaddr.h"

#include <atomic>
#include <cstdint>

namespace kestrel {

class CBasePackage;
class CLocalClientCommandAction;
class CP2PResReader;

class CP2PUploadPeer {
public:
    enum State : int32_t { kActive = 0, kExpired = 1, kGone = -1 };
    static constexpr uint32_t kIdleSeconds = 15;

    CP2PUploadPeer(CP2PResReader* reader, CLocalClientCommandAction* sender,
                   const CCommunicationAddr& address, uint32_t now);
    CP2PUploadPeer(const CP2PUploadPeer&) = delete;
    CP2PUploadPeer& operator=(const CP2PUploadPeer&) = delete;

    // The same host text and port.
    bool HasAddress(const CCommunicationAddr& address) const { return address_.Equals(address); }

    // Marks the peer active as of `now` and answers the request.
    void HandleRequest(const CBasePackage& request, uint32_t now);
    // Expires the peer when it has been idle for more than kIdleSeconds at `now` (a clock that
    // went back, `now` before the last activity, never expires it); then the state.
    int32_t GetState(uint32_t now);

private:
    void SendData(const CBasePackage& request);

    std::atomic<uint32_t> lastActivity_;
    std::atomic<int32_t> state_{kActive};
    CP2PResReader* reader_;              // not owned
    CLocalClientCommandAction* sender_;  // not owned
    const CCommunicationAddr address_;
};

}  // namespace kestrel
