#pragma once
// CClientController: the engine's link to its servers (registration, server list, login,
// keep-alive, NAT classification, answers to pushed requests).
//
// The exchanges need the request sender of the protocol layer, which is not part of this build
// yet; without a sender every exchange fails without sending, so Register and Run answer false.

#include "clientrequestactionprocessor.h"

#include <cstdint>

namespace kestrel {

class CClientConfig;
class CLocalClientCommandAction;

class CClientController : public CClientRequestActionProcessor {
public:
    void SetSender(CLocalClientCommandAction* sender) { sender_ = sender; }
    bool Init(CClientConfig* settings) {
        settings_ = settings;
        return true;
    }
    // Registers when *id is 0, fetches the server list, logs in and starts the threads.
    bool Run(uint64_t* id);
    void Stop() {}
    void Close() {}
    // One registration; *id becomes the new id, 0 on failure.
    bool Register(uint64_t* id);
    bool HandlePackage(CBasePackage*) override { return false; }

private:
    CLocalClientCommandAction* sender_ = nullptr;  // not owned
    CClientConfig* settings_ = nullptr;            // not owned
};

}  // namespace kestrel
