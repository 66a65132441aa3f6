#pragma once
// The created object: the IToviCom function table over a CToviCom, with an atomic reference
// count (calls and releases come from worker threads).  It answers QueryInterface for
// IToviCom, IDispatch and IUnknown only, all with the same pointer; it cannot be aggregated.

#include "bridgesettings.h"
#include "module.h"
#include "tovibridge.h"

namespace bridge {

// Creates an object and asks it for `riid`; on failure the object is gone again and *ppv null.
// The object locks `module` while it lives.
ToviHResult CreateToviComObject(Module& module, const BridgeSettings& settings,
                                const ToviGuid* riid, void** ppv);

bool SameGuid(const ToviGuid& a, const ToviGuid& b);

// Runs `call`, turning an exception into an HRESULT: none may cross the C interface.
template <class Call>
ToviHResult GuardCall(Call call) {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return TOVI_E_OUTOFMEMORY;
    } catch (...) {
        return TOVI_E_FAIL;
    }
}

}  // namespace bridge
