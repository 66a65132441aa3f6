#pragma once
// The engine parts that are offered incoming requests from the UDP service: the controller, the
// download manager and the upload manager.

namespace kestrel {

class CBasePackage;

class CClientRequestActionProcessor {
public:
    virtual ~CClientRequestActionProcessor() = default;
    // True when this part took the package.  It reads what it needs during the call and keeps
    // no pointer to it.
    virtual bool HandlePackage(CBasePackage* package) = 0;
};

}  // namespace kestrel
