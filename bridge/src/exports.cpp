// The library's entry points: one module, one class factory, settings from the platform
// settings of the installation that loaded it, registration in the user's registry store.

#include "bridgesettings.h"
#include "classfactory.h"
#include "comobject.h"
#include "module.h"
#include "registration.h"
#include "tovibridge.h"

#include "platform/registry.h"

namespace {

bridge::Module g_module;

bridge::ClassFactory& Factory() {
    // Built at first use, when the host asks for the class; it lives until the library unloads.
    static bridge::ClassFactory factory(g_module, bridge::BridgeSettings::FromPlatform());
    return factory;
}

}  // namespace

extern "C" {

ToviHResult DllGetClassObject(const ToviGuid* rclsid, const ToviGuid* riid, void** ppv) {
    return bridge::GuardCall([&] { return Factory().GetClassObject(rclsid, riid, ppv); });
}

ToviHResult DllCanUnloadNow(void) {
    return g_module.CanUnload() ? TOVI_S_OK : TOVI_S_FALSE;
}

ToviHResult DllRegisterServer(void) {
    return bridge::GuardCall([] {
        platform::Registry registry;
        return bridge::RegisterServer(registry, bridge::ModulePath());
    });
}

ToviHResult DllUnregisterServer(void) {
    return bridge::GuardCall([] {
        platform::Registry registry;
        return bridge::UnregisterServer(registry);
    });
}

}  // extern "C"
