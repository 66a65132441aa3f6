#pragma once
// Self-registration: the keys of the class, its ProgIDs, its AppID, its type library and its
// interface under HKCU\Software\Classes of the registry store, as a browser's loader finds them.
// The keys AppID and CLSID themselves are shared with other classes and never removed.

#include "tovibridge.h"

#include <string>

namespace platform {
class Registry;
}

namespace bridge {

// Writes every key; InprocServer32 names `modulePath` (CP936).  SELFREG_E_CLASS or
// SELFREG_E_TYPELIB for the first step that could not be written.
ToviHResult RegisterServer(platform::Registry& registry, const std::string& modulePath);
// Removes what RegisterServer wrote, keeping AppID and CLSID; missing keys are no error.
ToviHResult UnregisterServer(platform::Registry& registry);

// "{E7C5259E-52D0-459B-AA9D-41AD25E79AFD}": the registry's text of a GUID.
std::string GuidText(const ToviGuid& guid);

// The full path of the file that holds this code (the library, once built), CP936; empty when
// it cannot be found or has no CP936 form.
std::string ModulePath();

}  // namespace bridge
