#pragma once
// CClientUpload: serves the parts this client holds to other clients.  Serving needs the
// protocol layer, which is not part of this build yet: Start fails and no request is taken.

#include "clientrequestactionprocessor.h"

namespace kestrel {

class CClientConfig;
class CLocalClientCommandAction;

class CClientUpload : public CClientRequestActionProcessor {
public:
    void SetSender(CLocalClientCommandAction* sender) { sender_ = sender; }
    bool Init(CClientConfig* config) {
        config_ = config;
        return true;
    }
    bool Start() { return false; }
    void Stop() {}
    void Close() {}
    bool HandlePackage(CBasePackage*) override { return false; }

private:
    CClientConfig* config_ = nullptr;              // not owned
    CLocalClientCommandAction* sender_ = nullptr;  // not owned
};

}  // namespace kestrel
