#pragma once
// CClientUpload: serves the parts this client holds to other clients.  Serving data is not part
// of this build yet: no request is taken (a data request is dropped unanswered, as one for a
// file this client does not hold), and Start succeeds with nothing to run.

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
    bool Start() { return true; }
    void Stop() {}
    void Close() {}
    bool HandlePackage(CBasePackage*) override { return false; }

private:
    CClientConfig* config_ = nullptr;              // not owned
    CLocalClientCommandAction* sender_ = nullptr;  // not owned
};

}  // namespace kestrel
