// The deliverables together, as a user's machine runs them: a program folder holding the
// client (a stub), libUpdater.so and the finishing program, an update server with one package,
// and a run of the client that ends with the client started again at the new version.

#include "standin/httpserver.h"
#include "standin/updateserver.h"

#include "platform/codepage.h"
#include "platform/process.h"
#include "platform/updaterecord.h"
#include "tempdir.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

TEST(LibUpdater, ExportsOnlyItsCallInterface) {
    void* library = ::dlopen(LIBUPDATER_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    for (const char* name : {"CheckVersion", "fnRunAutoUpdate", "SetCallbackParam",
                             "GetCurrentDownloadInfo", "nUpdater"})
        EXPECT_NE(::dlsym(library, name), nullptr) << name;
    for (const char* name :
         {"UnzipToFolder", "MakeDirs", "_ZN7updater7UpdaterEv",
          "_ZN8platform15PlatformSettingESt17basic_string_viewIcSt11char_traitsIcEE"})
        EXPECT_EQ(::dlsym(library, name), nullptr) << name;
    EXPECT_EQ(*static_cast<int*>(::dlsym(library, "nUpdater")), 0);
    ::dlclose(library);
}

// A program folder holding the client stand-in at version 1, the library and the finishing
// program.
std::string ProgramFolder(const TempDir& tmp) {
    const std::string folder = tmp.File("prog");
    fs::create_directories(folder + "/res");
    fs::copy_file(STUBHOST_PATH, folder + "/Tovi");
    fs::copy_file(LIBUPDATER_PATH, folder + "/libUpdater.so");
    fs::copy_file(FINISHER_PATH, folder + "/Updater");
    WriteFile(folder + "/version.txt", "1");
    WriteFile(folder + "/res/old.txt", "old");
    WriteFile(folder + "/keep.txt", "kept");
    return folder;
}

void UseUpdateServer(const std::string& folder, const standin::HttpServer& site) {
    WriteFile(folder + "/platform.ini",
              "[Platform]\nUpdateServer=" + site.HostPort() +
                  "\nUpdateSigningKey=" + std::string(standin::kTestUpdateSigningPublicKey) + "\n");
}

// An update server on a free port that announces `latest` and serves one signed package of
// `version` with these entries; the program folder's platform.ini names it.
struct UpdateSite {
    UpdateSite(const std::string& folder, uint32_t latest, uint32_t version,
               const std::vector<standin::ZipEntry>& entries) {
        started = site.Start();
        updates = std::make_unique<standin::UpdateServer>(site);
        updates->SetLatestVersion(latest);
        standin::UpdatePackage package;
        package.version = version;
        package.fileName = "tovi-" + std::to_string(version) + ".zip";
        package.data = standin::BuildZip(entries);
        updates->Publish(package, {&site});
        UseUpdateServer(folder, site);
    }
    ~UpdateSite() { site.Stop(); }  // before the update server its routes call into

    standin::HttpServer site;
    std::unique_ptr<standin::UpdateServer> updates;
    bool started = false;
};

// Runs the client stand-in in its folder; its exit status, -1 when it did not start or end.
int RunClient(const std::string& folder) {
    auto client = platform::SpawnProcess({folder + "/Tovi"}, {.workingDir = folder});
    return client ? platform::WaitProcess(*client, 60000).value_or(-1) : -1;
}

// The lines of runs.txt once it holds `count` of them (fewer after a minute).
std::vector<std::string> WaitForRuns(const std::string& folder, size_t count) {
    std::vector<std::string> lines;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        lines.clear();
        std::string text = ReadFile(folder + "/runs.txt"), line;
        for (char c : text) {
            if (c != '\n') {
                line += c;
                continue;
            }
            lines.push_back(line);
            line.clear();
        }
        if (lines.size() >= count || std::chrono::steady_clock::now() >= deadline) return lines;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

TEST(LibUpdater, UpdatesTheProgramFolderAndStartsTheClientAgain) {
    TempDir tmp;
    const std::string folder = ProgramFolder(tmp);

    UpdateSite server(
        folder, 2, 2,
        {{"version.txt", "2"}, {"res/", ""}, {"res/old.txt", "new"}, {"res/added.txt", "+"}});
    ASSERT_TRUE(server.started);
    auto& site = server.site;
    ASSERT_EQ(RunClient(folder), 0);

    // The restarted client writes the second line.
    const std::string runs = folder + "/runs.txt";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto lines = [&] {
        const std::string text = ReadFile(runs);
        return std::count(text.begin(), text.end(), '\n');
    };
    while (lines() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ReadFile(runs),
              "version=1 args= check=1 update=0 before-exit=old\n"
              "version=2 args=--after-update check=0 update=-2 before-exit=\n")
        << platform::Utf8FromCp936(ReadFile(folder + "/Updater_Dll_Output.txt"));
    EXPECT_EQ(ReadFile(folder + "/res/old.txt"), "new");
    EXPECT_EQ(ReadFile(folder + "/res/added.txt"), "+");
    EXPECT_EQ(ReadFile(folder + "/keep.txt"), "kept");
    EXPECT_FALSE(fs::exists(folder + "/Updater.staging"));
    // The logs are written in the client's current folder.
    EXPECT_NE(ReadFile(folder + "/Updater_Dll_Output.txt").find("Run Updater.exe Success"),
              std::string::npos);
    EXPECT_EQ(site.RequestsFor("/GetVersion.ashx").size(), 2u);
}

// A server that offers a validly signed package short of the version it announces: installed,
// it would restart the client into the same update again and again.  The client refuses it once,
// starts no finishing program and goes on at its own version.
TEST(LibUpdater, AnUpdateShortOfTheAnnouncedVersionIsRefusedAndTheClientGoesOn) {
    TempDir tmp;
    const std::string folder = ProgramFolder(tmp);
    UpdateSite server(folder, 3, 2, {{"version.txt", "2"}, {"res/old.txt", "new"}});
    ASSERT_TRUE(server.started);
    auto& site = server.site;
    // Whatever range is asked for, the package is listed.
    site.Route("/GetPackages.ashx", [&server](const standin::HttpRequest&) {
        return standin::HttpResponse::Text(200, server.updates->PackageListXml(0, UINT32_MAX),
                                           "text/xml; charset=utf-8");
    });
    ASSERT_EQ(RunClient(folder), 0);

    const std::string log = platform::Utf8FromCp936(ReadFile(folder + "/Updater_Dll_Output.txt"));
    EXPECT_EQ(log.find("Run Updater.exe"), std::string::npos) << log;
    EXPECT_EQ(ReadFile(folder + "/runs.txt"), "version=1 args= check=1 update=-1 before-exit=\n");
    EXPECT_EQ(ReadFile(folder + "/version.txt"), "1");
    EXPECT_EQ(ReadFile(folder + "/res/old.txt"), "old");
    EXPECT_TRUE(site.RequestsFor("/packages/tovi-2.zip").empty());
    EXPECT_EQ(site.RequestsFor("/GetPackages.ashx").size(), 1u);
}

// A signed update that leaves the client's own version file as it was (the client goes on
// reporting version 1), installed whole or only in part: the finishing program starts the client
// once, and that start does not install the same version again; so the client runs, restarted
// once.  After a whole install the folder records version 2; after a partial one the start after
// the restart tries again.
TEST(LibUpdater, AnUpdateIsInstalledOnceWhetherItRaisesTheVersionOrFails) {
    struct Case {
        const char* name;
        bool blocked;  // a folder stands where the package puts a file
        uint32_t installed;
    };
    for (const Case& c : {Case{"installed whole", false, 2}, Case{"installed in part", true, 0}}) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const std::string folder = ProgramFolder(tmp);
        if (c.blocked) {
            fs::create_directories(folder + "/res/blocked.txt");
            WriteFile(folder + "/res/blocked.txt/inside", "a folder");
        }
        UpdateSite server(folder, 2, 2, {{"res/old.txt", "new"}, {"res/blocked.txt", "file"}});
        ASSERT_TRUE(server.started);
        ASSERT_EQ(RunClient(folder), 0);
        // The restarted client checks, finds version 2 announced, and goes on without an update:
        // no third run can follow.
        const auto runs = WaitForRuns(folder, 2);
        EXPECT_EQ(runs, (std::vector<std::string>{
                            "version=1 args= check=1 update=0 before-exit=old",
                            "version=1 args=--after-update check=1 update=-1 before-exit="}))
            << platform::Utf8FromCp936(ReadFile(folder + "/Updater_Dll_Output.txt"));
        const std::string log = ReadFile(folder + "/Updater_Dll_Output.txt");
        size_t handOffs = 0;
        for (size_t at = log.find("Run Updater.exe Success"); at != std::string::npos;
             at = log.find("Run Updater.exe Success", at + 1))
            ++handOffs;
        EXPECT_EQ(handOffs, 1u);
        EXPECT_EQ(server.site.RequestsFor("/packages/tovi-2.zip").size(), 1u);
        EXPECT_EQ(ReadFile(folder + "/res/old.txt"), "new");
        EXPECT_EQ(platform::ReadUpdateRecord(folder).installed, c.installed);
        EXPECT_EQ(platform::ReadUpdateRecord(folder).pending, 0u);
        if (!c.blocked) continue;

        // The next start by the user installs it again, and its restart again goes on.
        fs::remove_all(folder + "/res/blocked.txt");
        ASSERT_EQ(RunClient(folder), 0);
        const auto again = WaitForRuns(folder, 4);
        ASSERT_EQ(again.size(), 4u);
        EXPECT_EQ(again[2], "version=1 args= check=1 update=0 before-exit=new");
        EXPECT_EQ(again[3], "version=1 args=--after-update check=1 update=-1 before-exit=");
        EXPECT_EQ(ReadFile(folder + "/res/blocked.txt"), "file");
        EXPECT_EQ(platform::ReadUpdateRecord(folder).installed, 2u);
    }
}

}  // namespace
