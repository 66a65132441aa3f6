#pragma once
// CPeerRequestAction: the package router.  Offers each incoming request to the controller, the
// download manager and the upload manager, in that order, until one takes it; a request nobody
// takes is dropped unanswered.  Runs on the UDP service's event thread.

#include "clientrequestreciver.h"

namespace kestrel {

class CClientRequestActionProcessor;

class CPeerRequestAction : public CClientRequestReciver {
public:
    void SetController(CClientRequestActionProcessor* p) { controller_ = p; }
    void SetDownload(CClientRequestActionProcessor* p) { download_ = p; }
    void SetUpload(CClientRequestActionProcessor* p) { upload_ = p; }

    void Receive(std::unique_ptr<CBasePackage> package) override;

private:
    CClientRequestActionProcessor* controller_ = nullptr;  // not owned
    CClientRequestActionProcessor* download_ = nullptr;    // not owned
    CClientRequestActionProcessor* upload_ = nullptr;      // not owned
};

}  // namespace kestrel
