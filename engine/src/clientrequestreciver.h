#pragma once
// CClientRequestReciver: what the UDP service hands every received request to (the package
// router, CPeerRequestAction).

#include <memory>

namespace kestrel {

class CBasePackage;

class CClientRequestReciver {
public:
    virtual ~CClientRequestReciver() = default;
    // Takes the package and disposes of it.
    virtual void Receive(std::unique_ptr<CBasePackage> package) = 0;
};

}  // namespace kestrel
