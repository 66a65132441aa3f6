#pragma once
// CP2SPInterface: the one engine object of the process, built when the library is loaded and
// destroyed when it is unloaded.  Every export forwards to its core.

#include "clientcore.h"

namespace kestrel {

class CP2SPInterface {
public:
    virtual ~CP2SPInterface() = default;
    CClientCore& Core() { return core_; }

private:
    CClientCore core_;
};

}  // namespace kestrel
