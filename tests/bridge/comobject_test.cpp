// The library's COM shape as a host meets it through dlopen: its exports, the class factory,
// the object's interfaces and reference count, dispatch by id and by name, and the module lock
// that decides when the library may be unloaded.

#include "library.h"
#include "tempdir.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

using namespace bridgetest;

namespace {

// GoogleTest makes a new fixture for each test, so every test gets its own folders and its own
// Library member. The environment is set in the constructor body, after the members exist but
// before a test makes its first call into the library.
class ComObjectTest : public ::testing::Test {
protected:
    // Nothing of the user's: no window record, no registry value, so nothing starts.
    ComObjectTest() {
        ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
    }

    // The caller owns the returned reference and must release it, or canUnloadNow keeps answering
    // TOVI_S_FALSE. The check is an EXPECT because ASSERT macros cannot be used in a function that
    // returns a value.
    IToviClassFactory* Factory() {
        void* p = nullptr;
        EXPECT_EQ(lib_.getClassObject(&CLSID_ToviCom, &IID_IToviClassFactory, &p), TOVI_S_OK);
        return static_cast<IToviClassFactory*>(p);
    }
    // The factory is released before returning, so the object's single reference is all the caller
    // has to give back.
    IToviCom* Create() {
        IToviClassFactory* factory = Factory();
        void* p = nullptr;
        EXPECT_EQ(factory->vtbl->CreateInstance(factory, nullptr, &IID_IToviCom, &p), TOVI_S_OK);
        factory->vtbl->Release(factory);
        return static_cast<IToviCom*>(p);
    }

    // Members are destroyed in reverse order, so the library wrapper goes before the folders its
    // calls were pointed at.
    testsupport::TempDir runtime_;
    testsupport::TempDir config_;
    Library lib_;
};

TEST_F(ComObjectTest, TheFactoryRefusesOtherClassesAndAggregation) {
    // The pointer starts as a non-null marker so that the null check afterwards proves the failed
    // call cleared it. The same trick is used for the other refusals.
    void* p = reinterpret_cast<void*>(1);
    // An interface id stands in the place of the class id, so the class is what gets refused; the
    // next call has the right class and the wrong interface.
    EXPECT_EQ(lib_.getClassObject(&IID_IToviCom, &IID_IToviClassFactory, &p),
              TOVI_CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(p, nullptr);
    p = reinterpret_cast<void*>(1);
    EXPECT_EQ(lib_.getClassObject(&CLSID_ToviCom, &IID_IToviCom, &p), TOVI_E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);

    IToviClassFactory* factory = Factory();
    ASSERT_NE(factory, nullptr);
    // The zeroed outer object has no function table, so the factory has to refuse it without
    // calling through it.
    IToviUnknown outer{};
    p = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->vtbl->CreateInstance(factory, &outer, &IID_IToviCom, &p),
              TOVI_CLASS_E_NOAGGREGATION);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(factory->vtbl->CreateInstance(factory, nullptr, &IID_IToviCom, nullptr),
              TOVI_E_POINTER);
    p = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->vtbl->CreateInstance(factory, nullptr, &IID_IToviObjectSafety, &p),
              TOVI_E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    factory->vtbl->Release(factory);
    EXPECT_EQ(lib_.canUnloadNow(), TOVI_S_OK);  // the refused object did not stay
}

TEST_F(ComObjectTest, TheObjectAnswersItsOwnInterfaceDispatchAndUnknownOnly) {
    IToviCom* object = Create();
    ASSERT_NE(object, nullptr);
    // All three interfaces share one pointer. Each successful query adds a reference, released in
    // the loop so that the final Release can reach zero.
    for (const ToviGuid* iid : {&IID_IToviCom, &IID_IToviDispatch, &IID_IToviUnknown}) {
        void* p = nullptr;
        EXPECT_EQ(object->vtbl->QueryInterface(object, iid, &p), TOVI_S_OK);
        EXPECT_EQ(p, object);
        object->vtbl->Release(object);
    }
    // The last entry is the class id, which must not be taken for an interface.
    for (const ToviGuid* iid : {&IID_IToviObjectSafety, &IID_IToviClassFactory, &CLSID_ToviCom}) {
        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(object->vtbl->QueryInterface(object, iid, &p), TOVI_E_NOINTERFACE);
        EXPECT_EQ(p, nullptr);
    }
    EXPECT_EQ(object->vtbl->Release(object), 0u);
}

TEST_F(ComObjectTest, TheLibraryMayUnloadOnlyWhenNothingHoldsIt) {
    EXPECT_EQ(lib_.canUnloadNow(), TOVI_S_OK);
    IToviClassFactory* factory = Factory();
    EXPECT_EQ(lib_.canUnloadNow(), TOVI_S_FALSE);  // a reference to the factory
    IToviCom* object = Create();
    // The lock is separate from the factory reference, so it must outlast both releases that
    // follow.
    EXPECT_EQ(factory->vtbl->LockServer(factory, 1), TOVI_S_OK);
    factory->vtbl->Release(factory);
    EXPECT_EQ(object->vtbl->Release(object), 0u);
    EXPECT_EQ(lib_.canUnloadNow(), TOVI_S_FALSE);  // LockServer(TRUE) still holds it

    // The first factory reference is gone, so a new one is needed to undo the lock. After the
    // unlock that new reference alone still holds the library, which is why the next answer is
    // TOVI_S_FALSE.
    factory = Factory();
    EXPECT_EQ(factory->vtbl->LockServer(factory, 0), TOVI_S_OK);
    EXPECT_EQ(lib_.canUnloadNow(), TOVI_S_FALSE);
    factory->vtbl->Release(factory);
    EXPECT_EQ(lib_.canUnloadNow(), TOVI_S_OK);
}

// A host that unlocks more than it locked (LockServer(FALSE) without TRUE, a factory released once
// too often) cannot let the library go while an object lives, nor leave a debt that swallows a
// later lock.
TEST_F(ComObjectTest, UnbalancedUnlocksNeverLetTheLibraryGoWhileAnObjectLives) {
    IToviCom* object = Create();
    ASSERT_NE(object, nullptr);
    IToviClassFactory* factory = Factory();
    // None of these unlocks has a matching lock. They succeed, but must not push the lock count
    // below zero or offset the object's hold.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(factory->vtbl->LockServer(factory, 0), TOVI_S_OK);
    // The result is 1 and not 0 because the module keeps a reference of its own to the factory.
    EXPECT_EQ(factory->vtbl->Release(factory), 1u);
    EXPECT_EQ(factory->vtbl->Release(factory), 1u);  // one too many: the module's own stays
    EXPECT_EQ(lib_.canUnloadNow(), TOVI_S_FALSE);    // the object still holds it

    // A reference taken after the extra release still holds the library, and its release
    // lets it go again.
    factory = Factory();
    // With the object gone, the new factory reference is the only hold left, so the next check
    // shows that it was really counted.
    EXPECT_EQ(object->vtbl->Release(object), 0u);
    EXPECT_EQ(lib_.canUnloadNow(), TOVI_S_FALSE);
    EXPECT_EQ(factory->vtbl->LockServer(factory, 1), TOVI_S_OK);  // no earlier FALSE swallows it
    // The lock taken just above is now the only hold. Had the three early unlocks been remembered,
    // it would have been cancelled and the next check would answer TOVI_S_OK.
    EXPECT_EQ(factory->vtbl->Release(factory), 1u);
    EXPECT_EQ(lib_.canUnloadNow(), TOVI_S_FALSE);
    factory = Factory();
    EXPECT_EQ(factory->vtbl->LockServer(factory, 0), TOVI_S_OK);
    factory->vtbl->Release(factory);
    EXPECT_EQ(lib_.canUnloadNow(), TOVI_S_OK);
}

TEST_F(ComObjectTest, ReferencesFromManyThreadsAreCountedExactly) {
    IToviCom* object = Create();
    ASSERT_NE(object, nullptr);
    std::vector<std::thread> workers;
    // Eight threads make 20,000 AddRef and Release pairs each, 160,000 in all, while the test's
    // own reference keeps the object alive. GetOS runs on every thousandth pass, 20 times per
    // thread, to mix real calls in.
    for (int t = 0; t < 8; ++t)
        workers.emplace_back([object] {
            for (int i = 0; i < 20000; ++i) {
                object->vtbl->AddRef(object);
                int32_t os = 0;
                if (i % 1000 == 0) object->vtbl->GetOS(object, &os);
                object->vtbl->Release(object);
            }
        });
    for (auto& w : workers) w.join();
    // One reference remains from Create, so this AddRef must give exactly 2; a lost update in the
    // threads would show up as another number.
    EXPECT_EQ(object->vtbl->AddRef(object), 2u);
    EXPECT_EQ(object->vtbl->Release(object), 1u);
    EXPECT_EQ(lib_.canUnloadNow(), TOVI_S_FALSE);
    EXPECT_EQ(object->vtbl->Release(object), 0u);
    EXPECT_EQ(lib_.canUnloadNow(), TOVI_S_OK);
}

TEST_F(ComObjectTest, NamesTurnIntoDispatchIdsAsTheTypeLibraryDeclaresThem) {
    IToviCom* object = Create();
    ASSERT_NE(object, nullptr);
    // The order is the test: the name at index i must have id i + 1, so AddDownloadTask is 1,
    // GetOS is 5 and SendInstallMsg is 15.
    const char16_t* methods[] = {u"AddDownloadTask",   u"RunGame",       u"GetInstalledGameList",
                                 u"GetDownedGameList", u"GetOS",         u"OpenNewPage",
                                 u"OpenSmallGame",     u"SkipLable",     u"GetLoginUserInfo",
                                 u"WindowOpen",        u"GetEncodePage", u"DownloadFile",
                                 u"Response",          u"GetCPUID",      u"SendInstallMsg"};
    for (int32_t i = 0; i < 15; ++i) {
        int32_t id = 0;
        EXPECT_EQ(object->vtbl->GetIDsOfNames(object, &methods[i], 1, &id), TOVI_S_OK);
        EXPECT_EQ(id, i + 1);
    }
    // The first name is the method, matched without regard to case, and the later ones are its
    // parameters: categoryID gives 4 and pic gives 2, whatever order they are asked in. An unknown
    // name gets -1 and fails the call, while known names beside it still get their ids. GetOSX
    // shows that a matching beginning is not enough.
    struct Case {
        std::vector<const char16_t*> names;
        ToviHResult hr;
        std::vector<int32_t> ids;
    } cases[] = {
        {{u"getos"}, TOVI_S_OK, {TOVI_DISPID_GETOS}},
        {{u"OPENSMALLGAME", u"categoryID", u"pic"}, TOVI_S_OK, {TOVI_DISPID_OPENSMALLGAME, 4, 2}},
        {{u"WindowOpen", u"depth"}, TOVI_DISP_E_UNKNOWNNAME, {TOVI_DISPID_WINDOWOPEN, -1}},
        {{u"GetOSX"}, TOVI_DISP_E_UNKNOWNNAME, {-1}},
        {{u"QueryInterface"}, TOVI_DISP_E_UNKNOWNNAME, {-1}},
    };
    for (const auto& c : cases) {
        // The slots start at 99, a value no case expects, so a slot the call left unwritten fails
        // the comparison.
        std::vector<int32_t> ids(c.names.size(), 99);
        EXPECT_EQ(object->vtbl->GetIDsOfNames(object, c.names.data(),
                                              static_cast<uint32_t>(c.names.size()), ids.data()),
                  c.hr);
        EXPECT_EQ(ids, c.ids);
    }
    object->vtbl->Release(object);
}

TEST_F(ComObjectTest, InvokeChecksItsArgumentsAndReturnsTheResultValue) {
    IToviCom* object = Create();
    ASSERT_NE(object, nullptr);
    ToviVariant result{};
    EXPECT_EQ(object->vtbl->Invoke(object, TOVI_DISPID_GETOS, nullptr, 0, &result), TOVI_S_OK);
    EXPECT_EQ(result.vt, TOVI_VT_I4);
    EXPECT_EQ(result.lVal, 1);  // no system of the Windows table

    EXPECT_EQ(object->vtbl->Invoke(object, TOVI_DISPID_GETCPUID, nullptr, 0, &result), TOVI_S_OK);
    EXPECT_EQ(result.vt, TOVI_VT_BSTR);
    ASSERT_NE(result.bstrVal, nullptr);
    // The result string belongs to the caller, who frees it with the library's own function.
    lib_.free(result.bstrVal);

    // Without a client and without "App", a start fails: S_FALSE, and no result value.
    ToviVariant gameId{};
    gameId.vt = TOVI_VT_I4;
    gameId.lVal = 7;
    // The type is preset to a string so that TOVI_VT_EMPTY below can only come from the call
    // itself.
    result.vt = TOVI_VT_BSTR;
    EXPECT_EQ(object->vtbl->Invoke(object, TOVI_DISPID_RUNGAME, &gameId, 1, &result), TOVI_S_FALSE);
    EXPECT_EQ(result.vt, TOVI_VT_EMPTY);
    // The getter without a client: the null string.
    EXPECT_EQ(object->vtbl->Invoke(object, TOVI_DISPID_GETLOGINUSERINFO, nullptr, 0, &result),
              TOVI_S_OK);
    // A null string is still a result of string type, unlike the empty result of the failed start
    // above.
    EXPECT_EQ(result.vt, TOVI_VT_BSTR);
    EXPECT_EQ(result.bstrVal, nullptr);

    ToviVariant text{};
    text.vt = TOVI_VT_BSTR;
    // The text is a valid number, yet RunGame must refuse it below: arguments are matched by type
    // and not converted.
    text.bstrVal = lib_.alloc(u"7", 1);
    EXPECT_EQ(lib_.length(text.bstrVal), 1u);
    // Ids 0 and 16 lie just outside the valid 1 to 15. The other cases give a wrong count, a wrong
    // type in either direction, and a null array with a count of 1. A null array with a count of 0
    // is only a wrong count for RunGame.
    struct Case {
        int32_t dispid;
        const ToviVariant* args;
        uint32_t count;
        ToviHResult hr;
    } cases[] = {
        {0, nullptr, 0, TOVI_DISP_E_MEMBERNOTFOUND},
        {16, nullptr, 0, TOVI_DISP_E_MEMBERNOTFOUND},
        {TOVI_DISPID_RUNGAME, nullptr, 0, TOVI_DISP_E_BADPARAMCOUNT},
        {TOVI_DISPID_GETOS, &gameId, 1, TOVI_DISP_E_BADPARAMCOUNT},
        {TOVI_DISPID_RUNGAME, &text, 1, TOVI_DISP_E_TYPEMISMATCH},
        {TOVI_DISPID_GETENCODEPAGE, &gameId, 1, TOVI_DISP_E_TYPEMISMATCH},
        {TOVI_DISPID_RUNGAME, nullptr, 1, TOVI_E_POINTER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dispid);
        EXPECT_EQ(object->vtbl->Invoke(object, c.dispid, c.args, c.count, nullptr), c.hr);
    }
    // Invoke does not take over its arguments, so the test still has to free the string.
    lib_.free(text.bstrVal);
    object->vtbl->Release(object);
}

TEST_F(ComObjectTest, StringsAreLengthCountedAndMayHoldNuls) {
    const char16_t text[] = u"a\0b";
    // The length is passed explicitly, since stopping at the first NUL would keep only one of the
    // three characters.
    ToviBstr s = lib_.alloc(text, 3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(lib_.length(s), 3u);
    EXPECT_EQ(std::u16string(s, 3), std::u16string(text, 3));
    // A terminator follows the counted characters and is not part of the length.
    EXPECT_EQ(s[3], u'\0');
    uint32_t bytes = 0;
    // The four bytes before the characters hold the length in bytes, not characters: 3 characters
    // of 2 bytes give 6.
    std::memcpy(&bytes, reinterpret_cast<const char*>(s) - 4, 4);
    EXPECT_EQ(bytes, 6u);
    lib_.free(s);

    // A null source with a length gives a string of zeros to be filled in later.
    ToviBstr zeros = lib_.alloc(nullptr, 2);
    ASSERT_NE(zeros, nullptr);
    EXPECT_EQ(zeros[0], 0);
    EXPECT_EQ(zeros[1], 0);
    lib_.free(zeros);
    EXPECT_EQ(lib_.length(nullptr), 0u);
    lib_.free(nullptr);
    // 0xFFFFFFFF characters would need 0x1FFFFFFFE bytes, which does not fit the 32-bit length
    // prefix, so the call must return null instead of wrapping to a small allocation.
    EXPECT_EQ(lib_.alloc(nullptr, 0xFFFFFFFFu), nullptr);
}

TEST(Library, OnlyTheEntryPointsAndStringCallsLeaveIt) {
    // The helpers built into the library stay inside it: a host's own copies never meet them.
    std::FILE* pipe = ::popen(("nm -D --defined-only '" + kLibraryPath + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> exported;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        // The symbol name is the last field of an nm line, so everything after the last blank is
        // taken; the newline has been stripped before this.
        const auto blank = text.rfind(' ');
        if (blank != std::string::npos) exported.insert(text.substr(blank + 1));
    }
    // A non-zero status means nm itself failed, which separates a missing tool or library from a
    // wrong export list.
    EXPECT_EQ(::pclose(pipe), 0);
    // The sets must be equal, so a missing entry point fails the test just as an extra symbol
    // does.
    EXPECT_EQ(exported,
              (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                     "DllUnregisterServer", "ToviStringAlloc", "ToviStringFree",
                                     "ToviStringLength"}));
}

}  // namespace
