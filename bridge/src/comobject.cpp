/*
 * Puts a C function table in front of the C++ class CToviCom. A call enters through kVtbl, finds
 * its ComObject from the interface pointer, views the incoming strings without copying them and
 * runs the CToviCom method inside GuardCall; text results leave as newly allocated strings. Each
 * object holds one lock on the module from its creation until its last Release.
 */
#include "comobject.h"

#include "bstr.h"
#include "dispatchtable.h"
#include "tovicom.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

namespace bridge {
namespace {

struct ComObject {
    IToviCom iface;  // first, so that the interface pointer is the object's address
    std::atomic<uint32_t> refs;
    Module* module;
    CToviCom* impl;  // owned
};
// Self casts the interface pointer straight to the object, which is valid only for a
// standard-layout struct with iface as its first member.
static_assert(std::is_standard_layout_v<ComObject>);

ComObject* Self(IToviCom* p) {
    return reinterpret_cast<ComObject*>(p);
}
const CToviCom& Impl(IToviCom* p) {
    return *Self(p)->impl;
}

ToviHResult QueryInterface(IToviCom* self, const ToviGuid* riid, void** ppv) {
    if (!ppv) return TOVI_E_POINTER;
    *ppv = nullptr;
    if (!riid) return TOVI_E_POINTER;
    // One pointer can answer all three ids because the table begins with the three IToviUnknown
    // entries, followed by the two dispatch calls and then the methods.
    if (!SameGuid(*riid, IID_IToviCom) && !SameGuid(*riid, IID_IToviDispatch) &&
        !SameGuid(*riid, IID_IToviUnknown))
        return TOVI_E_NOINTERFACE;
    self->vtbl->AddRef(self);
    *ppv = self;
    return TOVI_S_OK;
}

uint32_t AddRef(IToviCom* self) {
    // Relaxed order is enough here: the caller already holds a reference, so the object cannot go
    // away meanwhile.
    return Self(self)->refs.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t Release(IToviCom* self) {
    ComObject* object = Self(self);
    // The release half publishes this thread's writes and the acquire half lets the last holder
    // see those of the others before it deletes.
    const uint32_t left = object->refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        // Copied out first, since the object is gone by the time of the Unlock. Unlocking last
        // keeps the module counted as in use until both deletes are done.
        Module* module = object->module;
        delete object->impl;
        delete object;
        module->Unlock();
    }
    return left;
}

ToviHResult GetIDsOfNames(IToviCom*, const ToviChar* const* names, uint32_t count,
                          int32_t* dispids) {
    return DispatchGetIDsOfNames(names, count, dispids);
}

ToviHResult Invoke(IToviCom* self, int32_t dispid, const ToviVariant* args, uint32_t argCount,
                   ToviVariant* result) {
    return DispatchInvoke(self, dispid, args, argCount, result);
}

// A text result: the method's own result, or E_OUTOFMEMORY when the string could not be made.
ToviHResult TextResult(IToviCom* self, ToviBstr* out, int32_t (CToviCom::*method)(Text&) const) {
    if (!out) return TOVI_E_POINTER;
    *out = nullptr;
    return GuardCall([&] {
        Text text;
        const int32_t hr = (Impl(self).*method)(text);
        // A null text counts as made: *out stays null and the method's own result, such as
        // TOVI_S_FALSE, still reaches the caller. Only a failed allocation replaces it.
        return NewBstr(text, out) ? hr : TOVI_E_OUTOFMEMORY;
    });
}

// Entries are matched to IToviComVtbl by position alone. RunGame and SkipLable, for example, have
// the same signature, so swapping them would compile and call the wrong method.
const IToviComVtbl kVtbl = {
    QueryInterface,
    AddRef,
    Release,
    GetIDsOfNames,
    Invoke,
    [](IToviCom* self, int32_t id, ToviBstr zefurl) {
        return GuardCall([&] { return Impl(self).AddDownloadTask(id, BstrView(zefurl)); });
    },
    [](IToviCom* self, int32_t gameId) {
        return GuardCall([&] { return Impl(self).RunGame(gameId); });
    },
    [](IToviCom* self, int32_t cid, ToviBstr* gameList) {
        if (!gameList) return TOVI_E_POINTER;
        *gameList = nullptr;
        return GuardCall([&] {
            Text text;
            // Written out instead of using TextResult, whose method pointer has no room for the
            // extra cid argument.
            const int32_t hr = Impl(self).GetInstalledGameList(cid, text);
            return NewBstr(text, gameList) ? hr : TOVI_E_OUTOFMEMORY;
        });
    },
    [](IToviCom* self, ToviBstr* gameList) {
        return TextResult(self, gameList, &CToviCom::GetDownedGameList);
    },
    [](IToviCom* self, int32_t* os) {
        if (!os) return TOVI_E_POINTER;
        // Unlike the string outputs, *os is not cleared beforehand; it holds whatever the method
        // leaves in it.
        return GuardCall([&] { return Impl(self).GetOS(*os); });
    },
    [](IToviCom* self, ToviBstr name, ToviBstr url) {
        return GuardCall([&] { return Impl(self).OpenNewPage(BstrView(name), BstrView(url)); });
    },
    [](IToviCom* self, int32_t id, ToviBstr name, ToviBstr pic, ToviBstr url, int32_t categoryId) {
        return GuardCall([&] {
            return Impl(self).OpenSmallGame(id, BstrView(name), BstrView(pic), BstrView(url),
                                            categoryId);
        });
    },
    [](IToviCom* self, int32_t pageIndex) {
        return GuardCall([&] { return Impl(self).SkipLable(pageIndex); });
    },
    [](IToviCom* self, ToviBstr* userInfo) {
        return TextResult(self, userInfo, &CToviCom::GetLoginUserInfo);
    },
    [](IToviCom* self, ToviBstr title, ToviBstr url, int32_t width, int32_t height) {
        return GuardCall(
            [&] { return Impl(self).WindowOpen(BstrView(title), BstrView(url), width, height); });
    },
    [](IToviCom* self, ToviBstr url, ToviBstr* outString) {
        if (!outString) return TOVI_E_POINTER;
        *outString = nullptr;
        return GuardCall([&] {
            Text text;
            const int32_t hr = Impl(self).GetEncodePage(BstrView(url), text);
            return NewBstr(text, outString) ? hr : TOVI_E_OUTOFMEMORY;
        });
    },
    [](IToviCom* self, ToviBstr zefurl, int32_t downType) {
        return GuardCall([&] { return Impl(self).DownloadFile(BstrView(zefurl), downType); });
    },
    [](IToviCom* self, int32_t areaId, int32_t gameId) {
        return GuardCall([&] { return Impl(self).Response(areaId, gameId); });
    },
    [](IToviCom* self, ToviBstr* outString) {
        return TextResult(self, outString, &CToviCom::GetCPUID);
    },
    [](IToviCom* self, int32_t pid) {
        return GuardCall([&] { return Impl(self).SendInstallMsg(pid); });
    },
};

}  // namespace

// Compares by value because the ids are static constants in a header: each source file, and the
// host, has its own copy at its own address.
bool SameGuid(const ToviGuid& a, const ToviGuid& b) {
    return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
           std::memcmp(a.data4, b.data4, sizeof a.data4) == 0;
}

ToviHResult CreateToviComObject(Module& module, const BridgeSettings& settings,
                                const ToviGuid* riid, void** ppv) {
    if (!ppv) return TOVI_E_POINTER;
    *ppv = nullptr;
    std::unique_ptr<CToviCom> impl;
    try {
        impl = std::make_unique<CToviCom>(settings);
    } catch (...) {
        return TOVI_E_OUTOFMEMORY;
    }
    // The unique_ptr still owns impl at this point, so a failed allocation frees it on return;
    // ownership passes to the object only with the release() below.
    ComObject* object = new (std::nothrow) ComObject{{&kVtbl}, {0}, &module, impl.get()};
    if (!object) return TOVI_E_OUTOFMEMORY;
    impl.release();
    // Pairs with the Unlock in Release, so it has to come before the Release below, which may
    // already be the last one.
    module.Lock();
    // The first reference comes from QueryInterface; when it fails, the object goes at once.
    object->refs.store(1);
    // On success the count runs 1, 2, 1 and the caller holds what remains. For an unknown or null
    // riid it runs 1, 0, so Release deletes the object and unlocks the module while *ppv stays
    // null.
    const ToviHResult hr = QueryInterface(&object->iface, riid, ppv);
    Release(&object->iface);
    return hr;
}

}  // namespace bridge
