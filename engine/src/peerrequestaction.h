#pragma once
// CPeerRequestAction: the package router; offers each incoming request to the controller, the
// download manager and the upload manager in that order.

namespace kestrel {

class CClientRequestActionProcessor;

class CPeerRequestAction {
public:
    void SetController(CClientRequestActionProcessor* p) { controller_ = p; }
    void SetDownload(CClientRequestActionProcessor* p) { download_ = p; }
    void SetUpload(CClientRequestActionProcessor* p) { upload_ = p; }

private:
    CClientRequestActionProcessor* controller_ = nullptr;  // not owned
    CClientRequestActionProcessor* download_ = nullptr;    // not owned
    CClientRequestActionProcessor* upload_ = nullptr;      // not owned
};

}  // namespace kestrel
