#pragma once
// The web pages' host of the bridge object, creating it as a browser creates an in-process
// object: the class's InprocServer32 from the registry store names the library, which is loaded
// with dlopen and asked for its class factory.  Only the program folder's own libtovibridge.so
// is ever loaded: a registration naming any other file is refused, so a changed registry value
// cannot make the client run someone else's code.
//
// The library stays loaded while the host or any object made by it lives.  Objects are called
// from worker threads (their calls block while the main window answers); the host itself is
// used on the GUI thread.
//
// When the client closes, EndCalls ends the objects made so far: a call that has not started
// yet (a page's queued call) never reaches the library, so none finds the window gone and
// starts a new client.

#include "tovibridge.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <memory>
#include <mutex>
#include <string>

struct BridgeLibrary;
class BridgeCallGate;

// One created object.  Invoke is thread-safe and blocks for as long as the method does.
class CBridgeObject {
public:
    CBridgeObject(std::shared_ptr<const BridgeLibrary> library,
                  std::shared_ptr<BridgeCallGate> gate, IToviCom* object);
    ~CBridgeObject();
    CBridgeObject(const CBridgeObject&) = delete;
    CBridgeObject& operator=(const CBridgeObject&) = delete;

    // Runs method `dispid` through the object's dispatch entry.  Arguments are ints (long and
    // int parameters) or QStrings (string parameters), in declaration order.  The result is the
    // method's [out, retval] value: a QString (a null QVariant for the null string) or an int;
    // a null QVariant for methods without one, for failed calls and, without calling anything,
    // once the host ended the object's calls.
    QVariant Invoke(int dispid, const QVariantList& arguments) const;

private:
    std::shared_ptr<const BridgeLibrary> m_library;
    std::shared_ptr<BridgeCallGate> m_gate;
    IToviCom* m_object;
};

class CBridgeHost {
public:
    // Accepts the libtovibridge.so of `programFolder` only.
    explicit CBridgeHost(std::string programFolder);

    // The folder whose library is accepted, for a program folder other than the executable's
    // (tests).  Takes effect for the next load; a library already loaded stays.
    void SetProgramFolder(std::string programFolder);

    // A new object; the library is loaded on the first success.  Null when the class is not
    // registered, is registered to another file, or the library or its factory fail.
    std::shared_ptr<CBridgeObject> CreateObject();

    // The file InprocServer32 must name, resolved ("" when it does not exist).
    std::string AcceptedLibrary() const;

    // The objects made so far start no further call; waits up to timeoutMs for the calls that
    // are running.  Objects made afterwards work.  False when calls still ran at the time-out.
    bool EndCalls(int timeoutMs);

private:
    std::shared_ptr<const BridgeLibrary> Load();

    mutable std::mutex m_mutex;  // guards m_programFolder, m_library and m_gate
    std::string m_programFolder;
    std::shared_ptr<const BridgeLibrary> m_library;
    std::shared_ptr<BridgeCallGate> m_gate;  // the objects' of this generation
};

// The host of the client's web pages: the program folder's library (platform::ProgramDir).
CBridgeHost& ClientBridgeHost();
