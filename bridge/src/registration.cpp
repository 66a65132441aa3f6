/*
 * Writes and removes the registry entries through which a host finds the class, its type library
 * and its interface, and works out the path to register. Key names are built once per call in a
 * Keys object that both directions share, so removal addresses the same keys that were written.
 * Registration runs in three groups (AppID, class, type library) and stops at the first failure,
 * leaving what was already written in place.
 */
#include "registration.h"

#include "platform/codepage.h"
#include "platform/registry.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <cstdio>

namespace bridge {
namespace {

constexpr const char* kClassName = "ToviCom Class";
constexpr const char* kAppName = "tovibridge";
constexpr const char* kInterfaceName = "IToviCom";
constexpr const char* kTypeLibVersion = "1.0";

std::string Key(const std::string& path) {
    return std::string(TOVI_REG_CLASSES_KEY) + "\\" + path;
}

// The keys of one registration.
struct Keys {
    std::string appIdText = GuidText(APPID_tovibridge);
    std::string clsidText = GuidText(CLSID_ToviCom);
    std::string libIdText = GuidText(LIBID_tovibridgeLib);
    std::string appIds = Key("AppID");
    std::string appId = Key("AppID\\" + appIdText);
    std::string appModule = Key("AppID\\tovibridge.DLL");
    std::string progId = Key(TOVI_PROGID);
    std::string progIdIndependent = Key(TOVI_PROGID_VERSION_INDEPENDENT);
    std::string classes = Key("CLSID");
    std::string clsid = TOVI_REG_CLSID_KEY;
    std::string typeLib = Key("TypeLib\\" + libIdText);
    std::string typeLibVersion = typeLib + "\\" + kTypeLibVersion;
    std::string interfaceKey = Key("Interface\\" + GuidText(IID_IToviCom));
};

// Deletes a key with its subkeys; true when it is gone (or was never there).
bool Remove(platform::Registry& registry, const std::string& key) {
    // The outcome is judged by whether the key still exists, not by the delete call, so a key that
    // was never there counts as removed.
    registry.DeleteKey(key);
    return !registry.KeyExists(key);
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    // A file directly under the root keeps the slash: "/a.so" gives "/", while "/opt/x/a.so" gives
    // "/opt/x".
    return slash == std::string::npos || slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

bool WriteAppId(platform::Registry& r, const Keys& k) {
    return r.CreateKey(k.appIds) && r.SetString(k.appId, "", kAppName) &&
           r.SetString(k.appModule, "AppID", k.appIdText);
}

// The && chain fixes the order. Removing the class key must come before the values under it are
// set, or it would delete them again; the ProgID keys lie outside it and are simply overwritten.
bool WriteClass(platform::Registry& r, const Keys& k, const std::string& modulePath) {
    return r.SetString(k.progId, "", kClassName) &&
           r.SetString(k.progId + "\\CLSID", "", k.clsidText) &&
           r.SetString(k.progIdIndependent, "", kClassName) &&
           r.SetString(k.progIdIndependent + "\\CLSID", "", k.clsidText) &&
           r.SetString(k.progIdIndependent + "\\CurVer", "", TOVI_PROGID) &&
           r.CreateKey(k.classes) &&
           // The class key is written afresh, so nothing of an older registration stays.
           Remove(r, k.clsid) && r.SetString(k.clsid, "", kClassName) &&
           r.SetString(k.clsid + "\\ProgID", "", TOVI_PROGID) &&
           r.SetString(k.clsid + "\\VersionIndependentProgID", "",
                       TOVI_PROGID_VERSION_INDEPENDENT) &&
           r.CreateKey(k.clsid + "\\Programmable") &&
           r.SetString(k.clsid + "\\InprocServer32", "", modulePath) &&
           r.SetString(k.clsid + "\\InprocServer32", "ThreadingModel", "Both") &&
           r.SetString(k.clsid, "AppID", k.appIdText) &&
           r.SetString(k.clsid + "\\TypeLib", "", k.libIdText);
}

bool WriteTypeLib(platform::Registry& r, const Keys& k, const std::string& modulePath) {
    // The type library is built into the library itself.
    const std::string help = platform::Cp936FromUtf8("tovibridge 1.0 类型库");
    // The "0" below the version is the language-neutral locale id, and "linux" is the platform
    // whose file holds the library.
    return r.SetString(k.typeLibVersion, "", help) &&
           r.SetString(k.typeLibVersion + "\\0\\linux", "", modulePath) &&
           r.SetString(k.typeLibVersion + "\\FLAGS", "", "0") &&
           r.SetString(k.typeLibVersion + "\\HELPDIR", "", FolderOf(modulePath)) &&
           r.SetString(k.interfaceKey, "", kInterfaceName) &&
           r.SetString(k.interfaceKey + "\\TypeLib", "", k.libIdText) &&
           r.SetString(k.interfaceKey + "\\TypeLib", "Version", kTypeLibVersion);
}

}  // namespace

std::string GuidText(const ToviGuid& g) {
    // 38 characters and the NUL: two braces, four hyphens and 32 hex digits. The zero-padded
    // widths keep the length the same for every GUID.
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.data1,
                  g.data2, g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4],
                  g.data4[5], g.data4[6], g.data4[7]);
    return text;
}

ToviHResult RegisterServer(platform::Registry& registry, const std::string& modulePath) {
    const Keys keys;
    // Checked before anything is written. This also catches the empty text that ModulePath returns
    // on failure.
    if (modulePath.empty() || modulePath[0] != '/') return TOVI_SELFREG_E_CLASS;
    if (!WriteAppId(registry, keys)) return TOVI_SELFREG_E_CLASS;
    if (!WriteClass(registry, keys, modulePath)) return TOVI_SELFREG_E_CLASS;
    if (!WriteTypeLib(registry, keys, modulePath)) return TOVI_SELFREG_E_TYPELIB;
    return TOVI_S_OK;
}

// Each step accepts keys that are already gone, so a run that stopped halfway can be repeated.
// Deleting typeLib takes the version key below it along.
ToviHResult UnregisterServer(platform::Registry& registry) {
    const Keys keys;
    if (!Remove(registry, keys.progId) || !Remove(registry, keys.progIdIndependent) ||
        !Remove(registry, keys.clsid))
        return TOVI_SELFREG_E_CLASS;
    if (!Remove(registry, keys.typeLib) || !Remove(registry, keys.interfaceKey))
        return TOVI_SELFREG_E_TYPELIB;
    if (!Remove(registry, keys.appId) || !Remove(registry, keys.appModule))
        return TOVI_SELFREG_E_CLASS;
    return TOVI_S_OK;
}

std::string ModulePath() {
    Dl_info info{};
    // dladdr looks up the file that contains this function's own address, which is the library and
    // not the host program that loaded it.
    if (!::dladdr(reinterpret_cast<void*>(&ModulePath), &info) || !info.dli_fname) return {};
    char resolved[PATH_MAX];
    // The loader may have been given a relative path or a link; realpath makes it absolute, as
    // RegisterServer demands.
    if (!::realpath(info.dli_fname, resolved)) return {};
    // The strict conversion yields no value for a path CP936 can't express, so an altered path is
    // never registered.
    return platform::StrictCp936FromUtf8(resolved).value_or(std::string());
}

}  // namespace bridge
