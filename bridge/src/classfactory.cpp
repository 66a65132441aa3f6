/*
 * Offers hosts a class factory through a C function table and makes ToviCom objects with the
 * settings it was given. GetClassObject checks the class id and leaves the reference to
 * QueryInterface; CreateInstance then builds the objects. Release never deletes the factory: its
 * count only decides when the module is locked and unlocked.
 */
#include "classfactory.h"

#include "comobject.h"

namespace bridge {

const IToviClassFactoryVtbl ClassFactory::kVtbl = {
    ClassFactory::QueryInterface, ClassFactory::AddRef,     ClassFactory::Release,
    ClassFactory::CreateInstance, ClassFactory::LockServer,
};

ClassFactory::ClassFactory(Module& module, BridgeSettings settings)
    : iface_{{&kVtbl}, this}, module_(module), settings_(std::move(settings)) {}

ClassFactory* ClassFactory::Self(IToviClassFactory* p) {
    // The cast back from the interface pointer holds only while iface is the first member of a
    // standard-layout struct; owner then leads to the factory.
    static_assert(std::is_standard_layout_v<Interface>);
    return reinterpret_cast<Interface*>(p)->owner;
}

ToviHResult ClassFactory::GetClassObject(const ToviGuid* rclsid, const ToviGuid* riid, void** ppv) {
    if (!ppv) return TOVI_E_POINTER;
    *ppv = nullptr;
    if (!rclsid || !riid) return TOVI_E_POINTER;
    if (!SameGuid(*rclsid, CLSID_ToviCom)) return TOVI_CLASS_E_CLASSNOTAVAILABLE;
    return QueryInterface(&iface_.iface, riid, ppv);
}

ToviHResult ClassFactory::QueryInterface(IToviClassFactory* self, const ToviGuid* riid,
                                         void** ppv) {
    if (!ppv) return TOVI_E_POINTER;
    *ppv = nullptr;
    if (!riid) return TOVI_E_POINTER;
    if (!SameGuid(*riid, IID_IToviClassFactory) && !SameGuid(*riid, IID_IToviUnknown))
        return TOVI_E_NOINTERFACE;
    AddRef(self);
    *ppv = self;
    return TOVI_S_OK;
}

uint32_t ClassFactory::AddRef(IToviClassFactory* self) {
    ClassFactory* factory = Self(self);
    const uint32_t refs = factory->refs_.fetch_add(1, std::memory_order_acq_rel) + 1;
    if (refs == 2) factory->module_.Lock();  // the first reference from outside
    return refs;
}

uint32_t ClassFactory::Release(IToviClassFactory* self) {
    ClassFactory* factory = Self(self);
    // The module's own reference stays: a Release too many leaves the count at 1.
    uint32_t refs = 1;
    // A drop from 2 to 1 undoes the Lock taken in AddRef. The success test matters because a
    // surplus Release also ends at 1 and would otherwise unlock a second time.
    if (DecrementAbove<uint32_t>(factory->refs_, 1, &refs) && refs == 1)
        factory->module_.Unlock();  // the last one from outside
    return refs;
}

ToviHResult ClassFactory::CreateInstance(IToviClassFactory* self, IToviUnknown* outer,
                                         const ToviGuid* riid, void** ppv) {
    if (!ppv) return TOVI_E_POINTER;
    *ppv = nullptr;
    if (outer) return TOVI_CLASS_E_NOAGGREGATION;
    ClassFactory* factory = Self(self);
    // A null riid is not caught here; the new object's QueryInterface answers it with
    // TOVI_E_POINTER.
    return CreateToviComObject(factory->module_, factory->settings_, riid, ppv);
}

ToviHResult ClassFactory::LockServer(IToviClassFactory* self, int32_t lock) {
    Self(self)->module_.LockServer(lock != 0);
    return TOVI_S_OK;
}

}  // namespace bridge
