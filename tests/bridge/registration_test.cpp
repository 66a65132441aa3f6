// Registration through tovi-regsvr32 in the test's own registry store, and a host that finds
// the library through that registration.

#include "library.h"
#include "tempdir.h"

#include "platform/registry.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>

using namespace bridgetest;
namespace fs = std::filesystem;

namespace {

const std::string kTool = std::string(TOVI_DIST_DIR) + "/tovi-regsvr32";
// Everything is registered under the current user's classes, not the machine's.
const std::string kClasses = "HKCU\\Software\\Classes";
const std::string kClsid = TOVI_REG_CLSID_KEY;

struct ToolRun {
    // Stays -1 when the shell could not be started, and is also -1 when it did not exit normally,
    // so it never equals an expected exit status.
    int status = -1;
    std::string output;  // stdout and stderr
};

// Runs the tool with these arguments (quoted for the test's own shell only).
ToolRun RunTool(const std::vector<std::string>& arguments) {
    std::string command = "'" + kTool + "'";
    // The single quotes keep blanks and backslashes as they are; an argument must not hold a
    // single quote itself.
    for (const auto& a : arguments) command += " '" + a + "'";
    // popen passes on only standard output, so the error stream is joined to it.
    command += " 2>&1";
    ToolRun run;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 256> buffer;
    size_t n;
    // Reads to the end before pclose, so a tool with much to say cannot block on a full pipe while
    // the test waits for it.
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        run.output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class RegistrationTest : public ::testing::Test {
protected:
    // The tool runs as a child process and inherits these variables, which keeps it away from the
    // user's real registry. Both folders are members and so exist before this body runs. Each test
    // gets a new fixture, which sets the variables again.
    RegistrationTest() {
        ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    }
    platform::Registry Store() const {
        // The same file the tool writes, given XDG_CONFIG_HOME above.
        return platform::Registry(config_.File("tovi/registry.ini"));
    }

    testsupport::TempDir config_;
    testsupport::TempDir runtime_;
};

TEST_F(RegistrationTest, RegisteringWritesTheClassAndUnregisteringKeepsOnlyTheSharedKeys) {
    // A name without a folder is taken from the current folder, as the client runs it there.
    const ToolRun registered = RunTool({"/s", kLibraryPath});
    EXPECT_EQ(registered.status, 0);
    EXPECT_EQ(registered.output, "");

    const platform::Registry store = Store();
    // The registered path is expected to be absolute, with symbolic links resolved, so that it
    // works from whatever folder the host runs in.
    const std::string library = fs::canonical(kLibraryPath).string();
    const std::string appId = "{232B5B94-EA83-48A0-AD31-E20AF31CC2C2}";
    const std::string libId = "{C172D801-7A2D-42C7-9CB5-A7ABF4B552CE}";
    const std::string clsid = "{E7C5259E-52D0-459B-AA9D-41AD25E79AFD}";
    // One table serves both halves of the test: each value must be there after registering, and
    // each key must be gone after unregistering. An empty name means the key's default value.
    struct Value {
        std::string key, name, data;
    } values[] = {
        {kClsid + "\\InprocServer32", "", library},
        {kClsid + "\\InprocServer32", "ThreadingModel", "Both"},
        {kClsid, "", "ToviCom Class"},
        {kClsid, "AppID", appId},
        {kClsid + "\\ProgID", "", "tovibridge.ToviCom.1"},
        {kClsid + "\\VersionIndependentProgID", "", "tovibridge.ToviCom"},
        {kClsid + "\\TypeLib", "", libId},
        {kClasses + "\\tovibridge.ToviCom.1", "", "ToviCom Class"},
        {kClasses + "\\tovibridge.ToviCom.1\\CLSID", "", clsid},
        {kClasses + "\\tovibridge.ToviCom", "", "ToviCom Class"},
        {kClasses + "\\tovibridge.ToviCom\\CLSID", "", clsid},
        {kClasses + "\\tovibridge.ToviCom\\CurVer", "", "tovibridge.ToviCom.1"},
        {kClasses + "\\AppID\\" + appId, "", "tovibridge"},
        {kClasses + "\\AppID\\tovibridge.DLL", "AppID", appId},
        {kClasses + "\\Interface\\{8EE2EF2F-942A-40BA-B3DC-F6EBB7B31B34}", "", "IToviCom"},
    };
    for (const auto& v : values) EXPECT_EQ(store.GetString(v.key, v.name), v.data) << v.key;
    // These keys are checked for existence only, not for a value.
    EXPECT_TRUE(store.KeyExists(kClsid + "\\Programmable"));
    EXPECT_TRUE(store.KeyExists(kClasses + "\\TypeLib\\" + libId + "\\1.0"));

    const ToolRun unregistered = RunTool({"/u", "/s", kLibraryPath});
    EXPECT_EQ(unregistered.status, 0);
    EXPECT_EQ(unregistered.output, "");
    // Looks for the key and not the value, so an emptied key left behind would also fail. Several
    // rows share a key, which only repeats the check.
    for (const auto& v : values) EXPECT_FALSE(store.KeyExists(v.key)) << v.key;
    EXPECT_FALSE(store.KeyExists(kClasses + "\\TypeLib\\" + libId));
    // Other classes keep their entries under these two parents, so removing them would break
    // registrations that are not the library's own.
    EXPECT_TRUE(store.KeyExists(kClasses + "\\AppID"));
    EXPECT_TRUE(store.KeyExists(kClasses + "\\CLSID"));

    // Unregistering again finds nothing to remove, which is no failure.
    EXPECT_EQ(RunTool({"/u", kLibraryPath}).status, 0);
}

TEST_F(RegistrationTest, RegisteringAgainReplacesAnOlderRegistration) {
    // The test writes to the store before the tool has run, so it makes the folder itself.
    fs::create_directories(config_.File("tovi"));
    platform::Registry store = Store();
    ASSERT_TRUE(store.SetString(kClsid + "\\InprocServer32", "", "/old/place/libtovibridge.so"));
    // Registering does not write this key, so its absence afterwards shows that the old class key
    // was cleared and not just written over.
    ASSERT_TRUE(store.SetString(kClsid + "\\LocalServer32", "", "/old/place/server"));
    const ToolRun run = RunTool({kLibraryPath});
    EXPECT_EQ(run.status, 0);
    // Without "/s" the tool reports success too, naming the entry point it called.
    EXPECT_NE(run.output.find("DllRegisterServer"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("succeeded"), std::string::npos) << run.output;
    EXPECT_EQ(store.GetString(kClsid + "\\InprocServer32", ""),
              fs::canonical(kLibraryPath).string());
    EXPECT_FALSE(store.KeyExists(kClsid + "\\LocalServer32"));
}

TEST_F(RegistrationTest, FailuresGiveTheirExitStatusAndAMessageUnlessSilent) {
    testsupport::TempDir other;
    testsupport::WriteFile(other.File("notalibrary.so"), "plain text");
    // The statuses tell how far the tool got: 1 for wrong arguments, 3 for a file that does not
    // load, 4 for a library without the entry point. Status 5, checked below, means that the entry
    // point ran and failed.
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int status;
    } cases[] = {
        {"no library named", {}, 1},
        {"two libraries named", {kLibraryPath, kLibraryPath}, 1},
        {"missing file", {other.File("absent.so")}, 3},
        {"not a library", {other.File("notalibrary.so")}, 3},
        {"no entry point", {"/lib/x86_64-linux-gnu/libz.so.1"}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun loud = RunTool(c.arguments);
        EXPECT_EQ(loud.status, c.status);
        EXPECT_NE(loud.output, "");
        auto silentArgs = c.arguments;
        // Each case runs a second time with "/s", which must silence the message but leave the
        // status as it was.
        silentArgs.insert(silentArgs.begin(), "/s");
        const ToolRun silent = RunTool(silentArgs);
        EXPECT_EQ(silent.status, c.status);
        EXPECT_EQ(silent.output, "");
    }

    // A registry store that cannot be written: the library's failure is the tool's.
    testsupport::WriteFile(other.File("file"), "in the way of the config folder");
    ::setenv("XDG_CONFIG_HOME", other.File("file").c_str(), 1);
    // The config folder's path now leads to a plain file, so no folder can be made below it.
    // Unlike taking away write permission, this also stops a user with full rights.
    const ToolRun failed = RunTool({kLibraryPath});
    EXPECT_EQ(failed.status, 5);
    EXPECT_NE(failed.output.find("0x80040201"), std::string::npos) << failed.output;
}

TEST_F(RegistrationTest, AHostFindsTheLibraryThroughItsRegistration) {
    ASSERT_EQ(RunTool({"/s", kLibraryPath}).status, 0);
    // The path comes from the store and not from kLibraryPath, so the rest of the test depends on
    // what was registered.
    const auto path = Store().GetString(kClsid + "\\InprocServer32", "");
    ASSERT_TRUE(path);
    Library lib(*path);
    ASSERT_NE(lib.getClassObject, nullptr);
    void* p = nullptr;
    ASSERT_EQ(lib.getClassObject(&CLSID_ToviCom, &IID_IToviClassFactory, &p), TOVI_S_OK);
    auto* factory = static_cast<IToviClassFactory*>(p);
    // Asks for the dispatch interface, yet the pointer is used as IToviCom below, which adds its
    // own methods after the dispatch ones. p is reused, so the factory's pointer was saved first.
    ASSERT_EQ(factory->vtbl->CreateInstance(factory, nullptr, &IID_IToviDispatch, &p), TOVI_S_OK);
    // The object has its own reference count and must go on working once the factory is released.
    factory->vtbl->Release(factory);
    auto* object = static_cast<IToviCom*>(p);
    const char16_t* name = u"GetOS";
    int32_t id = 0;
    ASSERT_EQ(object->vtbl->GetIDsOfNames(object, &name, 1, &id), TOVI_S_OK);
    ToviVariant os{};
    // GetOS is called by the number just looked up, with no arguments, as a script host would do
    // it.
    EXPECT_EQ(object->vtbl->Invoke(object, id, nullptr, 0, &os), TOVI_S_OK);
    EXPECT_EQ(os.vt, TOVI_VT_I4);
    object->vtbl->Release(object);
    // Holds only after both releases, since a live object or factory would keep the library in
    // use. It is asked before lib goes out of scope and closes the handle.
    EXPECT_EQ(lib.canUnloadNow(), TOVI_S_OK);
}

}  // namespace
