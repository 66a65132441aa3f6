/*
 * tovibridge: the web-page bridge library's C interface, in the shape of an in-process COM
 * server without COM.
 *
 * A host creates the object as a browser would:
 *   1. read the default value of TOVI_REG_CLSID_KEY "\\InprocServer32" from the registry store
 *      (the library's full path) and dlopen it;
 *   2. DllGetClassObject(&CLSID_ToviCom, &IID_IToviClassFactory, &factory);
 *   3. factory->vtbl->CreateInstance(factory, NULL, &IID_IToviCom, &object), then
 *      factory->vtbl->Release(factory);
 *   4. call a method directly (object->vtbl->RunGame(object, 7)) or by dispatch id:
 *      GetIDsOfNames turns a method name into its id, Invoke runs it with ToviVariant arguments;
 *   5. object->vtbl->Release(object) when done; DllCanUnloadNow answers TOVI_S_OK once nothing
 *      of the library is held any more.
 *
 * Results are HRESULTs: negative values are errors.  The methods themselves answer only
 * TOVI_S_OK or TOVI_S_FALSE.
 *
 * Strings (ToviBstr) are length-counted UTF-16: the pointer addresses the characters, a u32
 * byte count stands just before them and a NUL just after.  Only strings made by
 * ToviStringAlloc may be passed in; strings handed out (out parameters, TOVI_VT_BSTR results)
 * belong to the caller, who frees them with ToviStringFree.  A null ToviBstr is the null string
 * (an empty string is non-null with length 0); methods distinguish the two in their results.
 *
 * Threads: objects may be used from any thread; a call blocks its thread (up to 2000 ms for
 * each request to the client, longer for the HTTP methods).  Reference counts are atomic.
 */
#ifndef TOVIBRIDGE_H
#define TOVIBRIDGE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#else
#include <uchar.h>
#endif

#if defined(__GNUC__)
#define TOVI_EXPORT __attribute__((visibility("default")))
#define TOVI_UNUSED __attribute__((unused))
#else
#define TOVI_EXPORT
#define TOVI_UNUSED
#endif

typedef int32_t ToviHResult;
typedef char16_t ToviChar;
typedef ToviChar* ToviBstr;

#define TOVI_S_OK ((ToviHResult)0)
#define TOVI_S_FALSE ((ToviHResult)1)
#define TOVI_E_NOTIMPL ((ToviHResult)0x80004001u)
#define TOVI_E_NOINTERFACE ((ToviHResult)0x80004002u)
#define TOVI_E_POINTER ((ToviHResult)0x80004003u)
#define TOVI_E_FAIL ((ToviHResult)0x80004005u)
#define TOVI_E_OUTOFMEMORY ((ToviHResult)0x8007000Eu)
#define TOVI_E_INVALIDARG ((ToviHResult)0x80070057u)
#define TOVI_CLASS_E_NOAGGREGATION ((ToviHResult)0x80040110u)
#define TOVI_CLASS_E_CLASSNOTAVAILABLE ((ToviHResult)0x80040111u)
#define TOVI_SELFREG_E_TYPELIB ((ToviHResult)0x80040200u)
#define TOVI_SELFREG_E_CLASS ((ToviHResult)0x80040201u)
#define TOVI_DISP_E_MEMBERNOTFOUND ((ToviHResult)0x80020003u)
#define TOVI_DISP_E_TYPEMISMATCH ((ToviHResult)0x80020005u)
#define TOVI_DISP_E_UNKNOWNNAME ((ToviHResult)0x80020006u)
#define TOVI_DISP_E_BADPARAMCOUNT ((ToviHResult)0x8002000Eu)
#define TOVI_DISPID_UNKNOWN (-1)

/* A GUID as its 16-byte record: data1..data3 in host byte order, data4 as written. */
typedef struct ToviGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
} ToviGuid;

/* {E7C5259E-52D0-459B-AA9D-41AD25E79AFD} */
static const ToviGuid CLSID_ToviCom TOVI_UNUSED = {
    0xE7C5259Eu, 0x52D0, 0x459B, {0xAA, 0x9D, 0x41, 0xAD, 0x25, 0xE7, 0x9A, 0xFD}};
/* {8EE2EF2F-942A-40BA-B3DC-F6EBB7B31B34} */
static const ToviGuid IID_IToviCom TOVI_UNUSED = {
    0x8EE2EF2Fu, 0x942A, 0x40BA, {0xB3, 0xDC, 0xF6, 0xEB, 0xB7, 0xB3, 0x1B, 0x34}};
/* {C172D801-7A2D-42C7-9CB5-A7ABF4B552CE} */
static const ToviGuid LIBID_tovibridgeLib TOVI_UNUSED = {
    0xC172D801u, 0x7A2D, 0x42C7, {0x9C, 0xB5, 0xA7, 0xAB, 0xF4, 0xB5, 0x52, 0xCE}};
/* {232B5B94-EA83-48A0-AD31-E20AF31CC2C2} */
static const ToviGuid APPID_tovibridge TOVI_UNUSED = {
    0x232B5B94u, 0xEA83, 0x48A0, {0xAD, 0x31, 0xE2, 0x0A, 0xF3, 0x1C, 0xC2, 0xC2}};
/* The standard interfaces the object and its factory are asked for. */
static const ToviGuid IID_IToviUnknown TOVI_UNUSED = {
    0x00000000u, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
static const ToviGuid IID_IToviClassFactory TOVI_UNUSED = {
    0x00000001u, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
static const ToviGuid IID_IToviDispatch TOVI_UNUSED = {
    0x00020400u, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
/* Script-safety interface that browsers ask for; the object does not offer it. */
static const ToviGuid IID_IToviObjectSafety TOVI_UNUSED = {
    0xCB5BDC81u, 0x93C1, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};

/* Registry store keys (registry.ini of the platform layer); the class's InprocServer32 default
 * value names the registered library. */
#define TOVI_REG_CLASSES_KEY "HKCU\\Software\\Classes"
#define TOVI_REG_CLSID_KEY TOVI_REG_CLASSES_KEY "\\CLSID\\{E7C5259E-52D0-459B-AA9D-41AD25E79AFD}"
#define TOVI_PROGID "tovibridge.ToviCom.1"
#define TOVI_PROGID_VERSION_INDEPENDENT "tovibridge.ToviCom"

/* Dispatch ids, also the order of the methods in IToviComVtbl. */
enum ToviDispid {
    TOVI_DISPID_ADDDOWNLOADTASK = 1,
    TOVI_DISPID_RUNGAME = 2,
    TOVI_DISPID_GETINSTALLEDGAMELIST = 3,
    TOVI_DISPID_GETDOWNEDGAMELIST = 4,
    TOVI_DISPID_GETOS = 5,
    TOVI_DISPID_OPENNEWPAGE = 6,
    TOVI_DISPID_OPENSMALLGAME = 7,
    TOVI_DISPID_SKIPLABLE = 8,
    TOVI_DISPID_GETLOGINUSERINFO = 9,
    TOVI_DISPID_WINDOWOPEN = 10,
    TOVI_DISPID_GETENCODEPAGE = 11,
    TOVI_DISPID_DOWNLOADFILE = 12,
    TOVI_DISPID_RESPONSE = 13,
    TOVI_DISPID_GETCPUID = 14,
    TOVI_DISPID_SENDINSTALLMSG = 15
};

/* Values passed to and returned by Invoke: a 32-bit integer or a string. */
enum ToviVarType { TOVI_VT_EMPTY = 0, TOVI_VT_I4 = 3, TOVI_VT_BSTR = 8 };
typedef struct ToviVariant {
    uint16_t vt;      /* ToviVarType */
    int32_t lVal;     /* TOVI_VT_I4 */
    ToviBstr bstrVal; /* TOVI_VT_BSTR (may be null: the null string) */
} ToviVariant;

/* Any interface: the first three entries of every table. */
typedef struct IToviUnknown IToviUnknown;
typedef struct IToviUnknownVtbl {
    ToviHResult (*QueryInterface)(IToviUnknown* self, const ToviGuid* riid, void** ppv);
    uint32_t (*AddRef)(IToviUnknown* self);
    uint32_t (*Release)(IToviUnknown* self);
} IToviUnknownVtbl;
struct IToviUnknown {
    const IToviUnknownVtbl* vtbl;
};

typedef struct IToviClassFactory IToviClassFactory;
typedef struct IToviClassFactoryVtbl {
    ToviHResult (*QueryInterface)(IToviClassFactory* self, const ToviGuid* riid, void** ppv);
    uint32_t (*AddRef)(IToviClassFactory* self);
    uint32_t (*Release)(IToviClassFactory* self);
    /* outer must be null (no aggregation); *ppv is set to null first. */
    ToviHResult (*CreateInstance)(IToviClassFactory* self, IToviUnknown* outer,
                                  const ToviGuid* riid, void** ppv);
    /* Non-zero locks the library in memory, zero undoes one lock. */
    ToviHResult (*LockServer)(IToviClassFactory* self, int32_t lock);
} IToviClassFactoryVtbl;
struct IToviClassFactory {
    const IToviClassFactoryVtbl* vtbl;
};

typedef struct IToviCom IToviCom;
typedef struct IToviComVtbl {
    ToviHResult (*QueryInterface)(IToviCom* self, const ToviGuid* riid, void** ppv);
    uint32_t (*AddRef)(IToviCom* self);
    uint32_t (*Release)(IToviCom* self);

    /* Dispatch: names[0] is a method name (any case), names[1..] names of its parameters;
     * dispids receives the method's id and the parameters' 0-based positions, or
     * TOVI_DISPID_UNKNOWN (then the result is TOVI_DISP_E_UNKNOWNNAME). */
    ToviHResult (*GetIDsOfNames)(IToviCom* self, const ToviChar* const* names, uint32_t count,
                                 int32_t* dispids);
    /* Runs method `dispid` with its [in] parameters in declaration order (TOVI_VT_I4 for long
     * and int, TOVI_VT_BSTR for strings); a method's [out, retval] value goes to *result (may
     * be null to drop it).  Errors: TOVI_DISP_E_MEMBERNOTFOUND, TOVI_DISP_E_BADPARAMCOUNT,
     * TOVI_DISP_E_TYPEMISMATCH; otherwise the method's own result. */
    ToviHResult (*Invoke)(IToviCom* self, int32_t dispid, const ToviVariant* args,
                          uint32_t argCount, ToviVariant* result);

    ToviHResult (*AddDownloadTask)(IToviCom* self, int32_t id, ToviBstr zefurl);
    ToviHResult (*RunGame)(IToviCom* self, int32_t gameID);
    ToviHResult (*GetInstalledGameList)(IToviCom* self, int32_t cid, ToviBstr* gameList);
    ToviHResult (*GetDownedGameList)(IToviCom* self, ToviBstr* gameList);
    ToviHResult (*GetOS)(IToviCom* self, int32_t* os);
    ToviHResult (*OpenNewPage)(IToviCom* self, ToviBstr name, ToviBstr url);
    ToviHResult (*OpenSmallGame)(IToviCom* self, int32_t id, ToviBstr name, ToviBstr pic,
                                 ToviBstr url, int32_t categoryid);
    ToviHResult (*SkipLable)(IToviCom* self, int32_t pageIndex);
    ToviHResult (*GetLoginUserInfo)(IToviCom* self, ToviBstr* userinfo);
    ToviHResult (*WindowOpen)(IToviCom* self, ToviBstr title, ToviBstr url, int32_t width,
                              int32_t height);
    ToviHResult (*GetEncodePage)(IToviCom* self, ToviBstr url, ToviBstr* outstring);
    ToviHResult (*DownloadFile)(IToviCom* self, ToviBstr zefurl, int32_t downType);
    ToviHResult (*Response)(IToviCom* self, int32_t areaID, int32_t gameID);
    ToviHResult (*GetCPUID)(IToviCom* self, ToviBstr* outstring);
    ToviHResult (*SendInstallMsg)(IToviCom* self, int32_t PID);
} IToviComVtbl;
struct IToviCom {
    const IToviComVtbl* vtbl;
};

/* The library's entry points. */
TOVI_EXPORT ToviHResult DllGetClassObject(const ToviGuid* rclsid, const ToviGuid* riid, void** ppv);
TOVI_EXPORT ToviHResult DllCanUnloadNow(void);
TOVI_EXPORT ToviHResult DllRegisterServer(void);
TOVI_EXPORT ToviHResult DllUnregisterServer(void);

/* Strings: a copy of `length` characters of `text` (zeros when text is null); null when memory
 * runs out.  Free accepts null.  Length is in characters. */
TOVI_EXPORT ToviBstr ToviStringAlloc(const ToviChar* text, uint32_t length);
TOVI_EXPORT void ToviStringFree(ToviBstr text);
TOVI_EXPORT uint32_t ToviStringLength(const ToviChar* text);

/* For hosts that look the entry points up with dlsym. */
typedef ToviHResult (*ToviDllGetClassObjectFn)(const ToviGuid*, const ToviGuid*, void**);
typedef ToviHResult (*ToviDllFn)(void);
typedef ToviBstr (*ToviStringAllocFn)(const ToviChar*, uint32_t);
typedef void (*ToviStringFreeFn)(ToviBstr);
typedef uint32_t (*ToviStringLengthFn)(const ToviChar*);

#ifdef __cplusplus
}
#endif

#endif /* TOVIBRIDGE_H */
