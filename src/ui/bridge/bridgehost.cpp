/*
 * Loads the bridge library after comparing its registered path with the accepted one, creates
 * objects through its class factory and converts calls between Qt values and the library's
 * variants. Each object holds the library, which keeps its code mapped, and the gate that was
 * current when it was made. Invoke passes through that gate, while EndCalls swaps in a fresh gate
 * and closes the old one, which ends a whole generation of objects at once.
 */
#include "ui/bridge/bridgehost.h"

#include "platform/codepage.h"
#include "platform/platformsettings.h"
#include "platform/registry.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <utility>
#include <vector>

// The loaded library and the entry points the host uses; unloaded when the last holder goes.
struct BridgeLibrary {
    void* handle = nullptr;
    ToviDllGetClassObjectFn getClassObject = nullptr;
    ToviStringAllocFn stringAlloc = nullptr;
    ToviStringFreeFn stringFree = nullptr;
    ToviStringLengthFn stringLength = nullptr;

    ~BridgeLibrary() {
        if (handle) ::dlclose(handle);
    }
};

// Lets the calls of a generation of objects through until it is closed, and counts those running.
class BridgeCallGate {
public:
    // Each true result must be paired with one Leave; a refused call is not counted and must not
    // call it.
    bool Enter() {
        std::lock_guard lock(m_mutex);
        if (m_closed) return false;
        ++m_running;
        return true;
    }
    void Leave() {
        std::lock_guard lock(m_mutex);
        if (--m_running == 0) m_idle.notify_all();
    }
    // The gate stays closed even when the wait times out. With two calls running and a limit of
    // 500 ms, one ending after 100 ms and the other after 700 ms, the result is false and the
    // second call still runs to its end.
    bool CloseAndWait(int timeoutMs) {
        std::unique_lock lock(m_mutex);
        m_closed = true;
        return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [this] { return m_running == 0; });
    }

private:
    std::mutex m_mutex;  // guards m_closed and m_running
    std::condition_variable m_idle;
    bool m_closed = false;
    int m_running = 0;
};

namespace {

constexpr const char* kLibraryName = "libtovibridge.so";

// The file a path names after every link, in UTF-8; "" when it does not exist.
std::string Resolved(const std::string& utf8Path) {
    char resolved[PATH_MAX];
    if (utf8Path.empty() || !::realpath(utf8Path.c_str(), resolved)) return {};
    return resolved;
}

// Owns the strings made for one call's arguments.
class CallStrings {
public:
    explicit CallStrings(const BridgeLibrary& library) : m_library(library) {}
    ~CallStrings() {
        for (ToviBstr s : m_strings) m_library.stringFree(s);
    }
    ToviBstr Make(const QString& text) {
        // The length counts UTF-16 units, so a character outside the basic plane counts as 2.
        ToviBstr s = m_library.stringAlloc(reinterpret_cast<const ToviChar*>(text.utf16()),
                                           static_cast<uint32_t>(text.size()));
        if (s) m_strings.push_back(s);
        return s;
    }

private:
    const BridgeLibrary& m_library;
    std::vector<ToviBstr> m_strings;
};

}  // namespace

CBridgeObject::CBridgeObject(std::shared_ptr<const BridgeLibrary> library,
                             std::shared_ptr<BridgeCallGate> gate, IToviCom* object)
    : m_library(std::move(library)), m_gate(std::move(gate)), m_object(object) {}

// The release runs in the body, before the members are destroyed: m_library must still be held
// here, since the object's code lies in that library.
CBridgeObject::~CBridgeObject() {
    m_object->vtbl->Release(m_object);
}

QVariant CBridgeObject::Invoke(int dispid, const QVariantList& arguments) const {
    if (!m_gate->Enter()) return {};
    // Declared before the strings so that it is destroyed after them: on every return path the
    // arguments are freed while the call still counts as running.
    struct Leave {
        BridgeCallGate& gate;
        ~Leave() { gate.Leave(); }
    } leave{*m_gate};
    CallStrings strings(*m_library);
    std::vector<ToviVariant> args;
    for (const QVariant& argument : arguments) {
        ToviVariant v{};
        if (argument.typeId() == QMetaType::QString) {
            v.vt = TOVI_VT_BSTR;
            v.bstrVal = strings.Make(argument.toString());
            if (!v.bstrVal) return {};  // out of memory: the call does not happen
        } else {
            // Whatever is not a QString goes as an integer; toInt gives 0 for a value it cannot
            // convert.
            v.vt = TOVI_VT_I4;
            v.lVal = argument.toInt();
        }
        args.push_back(v);
    }
    // Zeroed first, so a method that leaves it untouched does not hand back stray data.
    ToviVariant result{};
    const ToviHResult hr = m_object->vtbl->Invoke(m_object, dispid, args.data(),
                                                  static_cast<uint32_t>(args.size()), &result);
    if (hr < 0) return {};
    switch (result.vt) {
        case TOVI_VT_I4:
            return result.lVal;
        case TOVI_VT_BSTR: {
            if (!result.bstrVal) return {};
            // Copies the text, so the library's string can be freed before returning.
            const QString text =
                QString::fromUtf16(result.bstrVal, m_library->stringLength(result.bstrVal));
            m_library->stringFree(result.bstrVal);
            return text;
        }
        default:
            return {};
    }
}

CBridgeHost::CBridgeHost(std::string programFolder)
    : m_programFolder(std::move(programFolder)), m_gate(std::make_shared<BridgeCallGate>()) {}

bool CBridgeHost::EndCalls(int timeoutMs) {
    std::shared_ptr<BridgeCallGate> ended;
    {
        std::lock_guard lock(m_mutex);
        // Only the swap is locked. Waiting under m_mutex would hold up CreateObject for as long as
        // the time-out.
        ended = std::exchange(m_gate, std::make_shared<BridgeCallGate>());
    }
    return ended->CloseAndWait(timeoutMs);
}

void CBridgeHost::SetProgramFolder(std::string programFolder) {
    std::lock_guard lock(m_mutex);
    m_programFolder = std::move(programFolder);
}

std::string CBridgeHost::AcceptedLibrary() const {
    std::lock_guard lock(m_mutex);
    return Resolved(platform::Utf8FromCp936(m_programFolder) + "/" + kLibraryName);
}

// The lock is dropped after the first look because AcceptedLibrary takes the same non-recursive
// mutex, and the slow loading then runs unlocked.
std::shared_ptr<const BridgeLibrary> CBridgeHost::Load() {
    {
        std::lock_guard lock(m_mutex);
        if (m_library) return m_library;
    }
    const std::string accepted = AcceptedLibrary();
    // Needed before the comparison below: a missing library and an unresolvable registration both
    // give "", and would otherwise count as equal.
    if (accepted.empty()) return nullptr;
    const platform::Registry registry;
    const auto registered =
        registry.GetString(TOVI_REG_CLSID_KEY "\\InprocServer32", "");  // the default value
    // Both sides are resolved, so a registration through a symbolic link is accepted when it ends
    // at the same file.
    if (!registered || Resolved(platform::Utf8FromCp936(*registered)) != accepted) return nullptr;

    auto library = std::make_shared<BridgeLibrary>();
    // RTLD_NOW makes an unresolved function fail here rather than in the middle of a later call;
    // RTLD_LOCAL keeps the library's symbols from serving libraries loaded later.
    library->handle = ::dlopen(accepted.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library->handle) return nullptr;
    library->getClassObject =
        reinterpret_cast<ToviDllGetClassObjectFn>(::dlsym(library->handle, "DllGetClassObject"));
    library->stringAlloc =
        reinterpret_cast<ToviStringAllocFn>(::dlsym(library->handle, "ToviStringAlloc"));
    library->stringFree =
        reinterpret_cast<ToviStringFreeFn>(::dlsym(library->handle, "ToviStringFree"));
    library->stringLength =
        reinterpret_cast<ToviStringLengthFn>(::dlsym(library->handle, "ToviStringLength"));
    // On this return the shared pointer's destructor closes the library again.
    if (!library->getClassObject || !library->stringAlloc || !library->stringFree ||
        !library->stringLength)
        return nullptr;

    std::lock_guard lock(m_mutex);
    // If another load finished first, its library is kept and this one is let go.
    if (!m_library) m_library = std::move(library);
    return m_library;
}

std::shared_ptr<CBridgeObject> CBridgeHost::CreateObject() {
    std::shared_ptr<const BridgeLibrary> library = Load();
    if (!library) return nullptr;
    void* p = nullptr;
    if (library->getClassObject(&CLSID_ToviCom, &IID_IToviClassFactory, &p) < 0 || !p)
        return nullptr;
    auto* factory = static_cast<IToviClassFactory*>(p);
    // Cleared so that the check below cannot take the factory's pointer for a new object.
    p = nullptr;
    const ToviHResult hr = factory->vtbl->CreateInstance(factory, nullptr, &IID_IToviCom, &p);
    // Released whether or not the creation succeeded; the factory is needed for this one object
    // only.
    factory->vtbl->Release(factory);
    if (hr < 0 || !p) return nullptr;
    std::shared_ptr<BridgeCallGate> gate;
    {
        std::lock_guard lock(m_mutex);
        gate = m_gate;
    }
    // The new object takes over the reference CreateInstance returned and gives it back in its
    // destructor.
    return std::make_shared<CBridgeObject>(std::move(library), std::move(gate),
                                           static_cast<IToviCom*>(p));
}

CBridgeHost& ClientBridgeHost() {
    // Built on the first call, so the program folder is read once; SetProgramFolder changes it
    // afterwards.
    static CBridgeHost host(platform::ProgramDir());
    return host;
}
