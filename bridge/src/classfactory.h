#pragma once
// The class factory of ToviCom: one per module, living as long as the module.  Its reference
// count starts at 1 (the module's own); while anyone outside holds it, the module is locked.

#include "bridgesettings.h"
#include "module.h"
#include "tovibridge.h"

#include <atomic>
#include <type_traits>

namespace bridge {

class ClassFactory {
public:
    ClassFactory(Module& module, BridgeSettings settings);
    ClassFactory(const ClassFactory&) = delete;
    ClassFactory& operator=(const ClassFactory&) = delete;

    // DllGetClassObject: the factory for CLSID_ToviCom, asked for `riid`.
    ToviHResult GetClassObject(const ToviGuid* rclsid, const ToviGuid* riid, void** ppv);

private:
    static ClassFactory* Self(IToviClassFactory* p);
    static ToviHResult QueryInterface(IToviClassFactory* self, const ToviGuid* riid, void** ppv);
    static uint32_t AddRef(IToviClassFactory* self);
    static uint32_t Release(IToviClassFactory* self);
    static ToviHResult CreateInstance(IToviClassFactory* self, IToviUnknown* outer,
                                      const ToviGuid* riid, void** ppv);
    static ToviHResult LockServer(IToviClassFactory* self, int32_t lock);
    static const IToviClassFactoryVtbl kVtbl;

    // The interface handed out, with the way back to its factory.
    struct Interface {
        IToviClassFactory iface;
        ClassFactory* owner;
    };
    Interface iface_;
    std::atomic<uint32_t> refs_{1};
    Module& module_;
    const BridgeSettings settings_;
};

}  // namespace bridge
