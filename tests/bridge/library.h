/*
 * Opens the bridge library with dlopen and looks up its exported functions by name, so that tests
 * reach it only through those entry points. A failed load or lookup is recorded as a test failure
 * but does not stop the test, and the pointer stays null, so check it before calling. The pointers
 * are good only while the Library object lives, because its destructor closes the handle.
 */
#pragma once
// The built library as a host loads it: dlopen and the exported entry points.

#include "tovibridge.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

namespace bridgetest {

inline const std::string kLibraryPath = std::string(TOVI_DIST_DIR) + "/libtovibridge.so";

class Library {
public:
    explicit Library(const std::string& path = kLibraryPath)
        : handle_(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        EXPECT_NE(handle_, nullptr) << ::dlerror();
        if (!handle_) return;
        getClassObject = Entry<ToviDllGetClassObjectFn>("DllGetClassObject");
        canUnloadNow = Entry<ToviDllFn>("DllCanUnloadNow");
        alloc = Entry<ToviStringAllocFn>("ToviStringAlloc");
        free = Entry<ToviStringFreeFn>("ToviStringFree");
        length = Entry<ToviStringLengthFn>("ToviStringLength");
    }
    ~Library() {
        if (handle_) ::dlclose(handle_);
    }
    // A copy would close the same handle a second time.
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    void* handle() const { return handle_; }

    ToviDllGetClassObjectFn getClassObject = nullptr;
    ToviDllFn canUnloadNow = nullptr;
    ToviStringAllocFn alloc = nullptr;
    ToviStringFreeFn free = nullptr;
    ToviStringLengthFn length = nullptr;

private:
    template <class Fn>
    Fn Entry(const char* name) {
        auto fn = reinterpret_cast<Fn>(::dlsym(handle_, name));
        EXPECT_NE(fn, nullptr) << name;
        return fn;
    }

    void* handle_ = nullptr;
};

}  // namespace bridgetest
