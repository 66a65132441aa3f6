/*
 * Gives late-bound callers names and ids for the object's methods, driven by one constant table. A
 * caller first turns a method name and parameter names into ids, then invokes by dispatch id with
 * an argument array. Both steps search the same table, so a method missing there can't be reached
 * by either. The call itself goes through the object's own function table, after the argument
 * count and types have been compared with the entry. Arguments stand in declared order, the first
 * parameter at index 0.
 */
#include "dispatchtable.h"

#include "bstr.h"

#include <array>
#include <string_view>

namespace bridge {
namespace {

struct Param {
    std::u16string_view name;
    uint16_t vt;  // TOVI_VT_I4 or TOVI_VT_BSTR
};

// One callable method. paramCount must equal the number of filled entries in params, because
// unused slots are only empty padding and the loops stop at paramCount. The array holds five, as
// OpenSmallGame needs; a longer method needs a larger array. retval must name the variant member
// that call fills, since DispatchInvoke stamps that type on the result.
struct Method {
    std::u16string_view name;
    int32_t dispid;
    std::array<Param, 5> params;
    uint32_t paramCount;
    uint16_t retval;  // TOVI_VT_EMPTY when the method has none
    // Calls the method through the object's table; the arguments are checked already.
    ToviHResult (*call)(IToviCom* object, const ToviVariant* args, ToviVariant* retval);
};

constexpr uint16_t I4 = TOVI_VT_I4;
constexpr uint16_t STR = TOVI_VT_BSTR;
constexpr uint16_t NONE = TOVI_VT_EMPTY;

const IToviComVtbl& T(IToviCom* o) {
    return *o->vtbl;
}

// The names and parameters as the type library declares them.
const Method kMethods[] = {
    {u"AddDownloadTask",
     TOVI_DISPID_ADDDOWNLOADTASK,
     {{{u"id", I4}, {u"zefurl", STR}}},
     2,
     NONE,
     [](IToviCom* o, const ToviVariant* a, ToviVariant*) {
         return T(o).AddDownloadTask(o, a[0].lVal, a[1].bstrVal);
     }},
    {u"RunGame",
     TOVI_DISPID_RUNGAME,
     {{{u"gameID", I4}}},
     1,
     NONE,
     [](IToviCom* o, const ToviVariant* a, ToviVariant*) { return T(o).RunGame(o, a[0].lVal); }},
    {u"GetInstalledGameList",
     TOVI_DISPID_GETINSTALLEDGAMELIST,
     {{{u"cid", I4}}},
     1,
     STR,
     [](IToviCom* o, const ToviVariant* a, ToviVariant* r) {
         // The string pointer lands in DispatchInvoke's local variant, which gets its type only
         // once the call has succeeded.
         return T(o).GetInstalledGameList(o, a[0].lVal, &r->bstrVal);
     }},
    {u"GetDownedGameList",
     TOVI_DISPID_GETDOWNEDGAMELIST,
     {},
     0,
     STR,
     [](IToviCom* o, const ToviVariant*, ToviVariant* r) {
         return T(o).GetDownedGameList(o, &r->bstrVal);
     }},
    {u"GetOS",
     TOVI_DISPID_GETOS,
     {},
     0,
     I4,
     [](IToviCom* o, const ToviVariant*, ToviVariant* r) { return T(o).GetOS(o, &r->lVal); }},
    {u"OpenNewPage",
     TOVI_DISPID_OPENNEWPAGE,
     {{{u"name", STR}, {u"url", STR}}},
     2,
     NONE,
     [](IToviCom* o, const ToviVariant* a, ToviVariant*) {
         return T(o).OpenNewPage(o, a[0].bstrVal, a[1].bstrVal);
     }},
    {u"OpenSmallGame",
     TOVI_DISPID_OPENSMALLGAME,
     {{{u"id", I4}, {u"name", STR}, {u"pic", STR}, {u"url", STR}, {u"categoryid", I4}}},
     5,
     NONE,
     [](IToviCom* o, const ToviVariant* a, ToviVariant*) {
         return T(o).OpenSmallGame(o, a[0].lVal, a[1].bstrVal, a[2].bstrVal, a[3].bstrVal,
                                   a[4].lVal);
     }},
    {u"SkipLable",
     TOVI_DISPID_SKIPLABLE,
     {{{u"pageIndex", I4}}},
     1,
     NONE,
     [](IToviCom* o, const ToviVariant* a, ToviVariant*) { return T(o).SkipLable(o, a[0].lVal); }},
    {u"GetLoginUserInfo",
     TOVI_DISPID_GETLOGINUSERINFO,
     {},
     0,
     STR,
     [](IToviCom* o, const ToviVariant*, ToviVariant* r) {
         return T(o).GetLoginUserInfo(o, &r->bstrVal);
     }},
    {u"WindowOpen",
     TOVI_DISPID_WINDOWOPEN,
     {{{u"title", STR}, {u"url", STR}, {u"width", I4}, {u"height", I4}}},
     4,
     NONE,
     [](IToviCom* o, const ToviVariant* a, ToviVariant*) {
         return T(o).WindowOpen(o, a[0].bstrVal, a[1].bstrVal, a[2].lVal, a[3].lVal);
     }},
    {u"GetEncodePage",
     TOVI_DISPID_GETENCODEPAGE,
     {{{u"url", STR}}},
     1,
     STR,
     [](IToviCom* o, const ToviVariant* a, ToviVariant* r) {
         return T(o).GetEncodePage(o, a[0].bstrVal, &r->bstrVal);
     }},
    {u"DownloadFile",
     TOVI_DISPID_DOWNLOADFILE,
     {{{u"zefurl", STR}, {u"downType", I4}}},
     2,
     NONE,
     [](IToviCom* o, const ToviVariant* a, ToviVariant*) {
         return T(o).DownloadFile(o, a[0].bstrVal, a[1].lVal);
     }},
    {u"Response",
     TOVI_DISPID_RESPONSE,
     {{{u"areaID", I4}, {u"gameID", I4}}},
     2,
     NONE,
     [](IToviCom* o, const ToviVariant* a, ToviVariant*) {
         return T(o).Response(o, a[0].lVal, a[1].lVal);
     }},
    {u"GetCPUID",
     TOVI_DISPID_GETCPUID,
     {},
     0,
     STR,
     [](IToviCom* o, const ToviVariant*, ToviVariant* r) { return T(o).GetCPUID(o, &r->bstrVal); }},
    {u"SendInstallMsg",
     TOVI_DISPID_SENDINSTALLMSG,
     {{{u"PID", I4}}},
     1,
     NONE,
     [](IToviCom* o, const ToviVariant* a, ToviVariant*) {
         return T(o).SendInstallMsg(o, a[0].lVal);
     }},
};

// Folds only A to Z, so the result doesn't depend on a locale: 'G' is 71 - 65 + 97 = 103, 'g'.
// Other characters pass through unchanged.
char16_t Fold(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// A NUL-ended name compared without regard to ASCII case.
bool SameName(const ToviChar* name, std::u16string_view declared) {
    size_t i = 0;
    for (; name[i] && i < declared.size(); ++i)
        if (Fold(name[i]) != Fold(declared[i])) return false;
    // Both texts must end together. Against "GetOS", "GetO" stops with i at 4 and "GetOSX" stops
    // at 5 with 'X' left over, so neither matches.
    return name[i] == 0 && i == declared.size();
}

const Method* FindMethod(int32_t dispid) {
    for (const auto& m : kMethods)
        if (m.dispid == dispid) return &m;
    return nullptr;
}

}  // namespace

// names[0] is the method and the rest are its parameters. An unknown parameter doesn't stop the
// search: the others still get their ids, and the return value reports the failure.
ToviHResult DispatchGetIDsOfNames(const ToviChar* const* names, uint32_t count, int32_t* dispids) {
    if (!names || !dispids) return TOVI_E_POINTER;
    if (count == 0) return TOVI_E_INVALIDARG;
    // Filled before the lookup, so an unknown method leaves every id at the unknown value, and the
    // loop below can recognise a parameter that matched nothing.
    for (uint32_t i = 0; i < count; ++i) dispids[i] = TOVI_DISPID_UNKNOWN;
    const Method* method = nullptr;
    for (const auto& m : kMethods)
        if (names[0] && SameName(names[0], m.name)) method = &m;
    if (!method) return TOVI_DISP_E_UNKNOWNNAME;
    dispids[0] = method->dispid;
    ToviHResult hr = TOVI_S_OK;
    for (uint32_t i = 1; i < count; ++i) {
        // A parameter's id is its position: for OpenSmallGame, "url" gives 3. A null name skips
        // the search and stays unknown.
        for (uint32_t p = 0; p < method->paramCount && names[i]; ++p)
            if (SameName(names[i], method->params[p].name)) dispids[i] = static_cast<int32_t>(p);
        if (dispids[i] == TOVI_DISPID_UNKNOWN) hr = TOVI_DISP_E_UNKNOWNNAME;
    }
    return hr;
}

// The early returns for a wrong id, count or type leave *result untouched; once the method has
// run, *result is always written.
ToviHResult DispatchInvoke(IToviCom* object, int32_t dispid, const ToviVariant* args,
                           uint32_t argCount, ToviVariant* result) {
    const Method* method = FindMethod(dispid);
    if (!method) return TOVI_DISP_E_MEMBERNOTFOUND;
    if (argCount != method->paramCount) return TOVI_DISP_E_BADPARAMCOUNT;
    if (argCount > 0 && !args) return TOVI_E_POINTER;
    // Types must match exactly, with no conversion: the entry's call reads lVal or bstrVal without
    // looking at vt again.
    for (uint32_t i = 0; i < argCount; ++i)
        if (args[i].vt != method->params[i].vt) return TOVI_DISP_E_TYPEMISMATCH;

    ToviVariant retval{};
    const ToviHResult hr = method->call(object, args, &retval);
    // Any non-negative code counts as success. The string pointer then passes to the caller with
    // the variant, so it isn't freed here.
    if (result && hr >= 0 && method->retval != TOVI_VT_EMPTY) {
        *result = retval;
        result->vt = method->retval;
    } else {
        if (result) *result = ToviVariant{};
        ToviStringFree(retval.bstrVal);  // nobody takes it
    }
    return hr;
}

}  // namespace bridge
