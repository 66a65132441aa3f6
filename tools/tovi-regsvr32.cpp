// tovi-regsvr32: registers or unregisters an in-process server library, as the system's
// regsvr32 does.  Usage: tovi-regsvr32 [/u] [/s] <library>
//   /u  unregister (DllUnregisterServer) instead of register (DllRegisterServer)
//   /s  silent: print nothing
// A library name without "/" is taken from the current folder, never searched for elsewhere.
// Exit status: 0 success, 1 bad arguments, 3 the library could not be loaded, 4 it lacks the
// entry point, 5 the entry point reported a failure.

#include "tovibridge.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

enum Exit { kOk = 0, kUsage = 1, kLoadFailed = 3, kNoEntryPoint = 4, kCallFailed = 5 };

bool IsOption(const char* arg, char letter) {
    return (arg[0] == '/' || arg[0] == '-') && (arg[1] == letter || arg[1] == letter - 32) &&
           arg[2] == '\0';
}

}  // namespace

int main(int argc, char** argv) {
    bool unregister = false;
    bool silent = false;
    const char* library = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (IsOption(argv[i], 'u'))
            unregister = true;
        else if (IsOption(argv[i], 's'))
            silent = true;
        else if (!library)
            library = argv[i];
        else
            library = "";  // a second name: refused below
    }
    if (!library || !*library) {
        if (!silent) std::fprintf(stderr, "usage: tovi-regsvr32 [/u] [/s] <library>\n");
        return kUsage;
    }

    std::string path = library;
    if (path.find('/') == std::string::npos) path = "./" + path;
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (!silent) std::fprintf(stderr, "LoadLibrary(\"%s\") failed: %s\n", library, ::dlerror());
        return kLoadFailed;
    }
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto call = reinterpret_cast<ToviDllFn>(::dlsym(handle, entry));
    if (!call) {
        if (!silent) std::fprintf(stderr, "%s was not found in %s.\n", entry, library);
        ::dlclose(handle);
        return kNoEntryPoint;
    }
    const ToviHResult hr = call();
    ::dlclose(handle);
    if (hr < 0) {
        if (!silent)
            std::fprintf(stderr, "%s in %s failed: 0x%08X.\n", entry, library,
                         static_cast<unsigned>(hr));
        return kCallFailed;
    }
    if (!silent) std::printf("%s in %s succeeded.\n", entry, library);
    return kOk;
}
