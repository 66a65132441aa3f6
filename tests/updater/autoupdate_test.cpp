#include "updatefixture.h"

#include "filemodes.h"
#include "platform/base64.h"
#include "platform/updaterecord.h"
#include "standin/updatepackage.h"

#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

namespace {

using namespace updatetest;
using standin::HttpFault;
using standin::HttpResponse;
using standin::HttpServer;
using standin::UpdatePackage;
using standin::ZipEntry;

class AutoUpdateTest : public UpdateFixture {
protected:
    static UpdatePackage Package(uint32_t version, const std::vector<ZipEntry>& entries) {
        UpdatePackage p;
        p.version = version;
        p.fileName = "tovi-" + std::to_string(version) + ".zip";
        p.data = standin::BuildZip(entries);
        return p;
    }

    // The package requests the mirror saw, as "path Range" texts.
    static std::vector<std::string> PackageRequests(const HttpServer& mirror) {
        std::vector<std::string> found;
        for (const auto& r : mirror.Requests())
            if (r.path.rfind("/packages/", 0) == 0)
                found.push_back(r.path + " " + r.Header("Range").value_or("-"));
        return found;
    }

    // Everything in the temporary root outside the staging folder and the logs.
    std::map<std::string, std::string> OutsideStaging() const {
        std::map<std::string, std::string> tree;
        for (const auto& [name, data] : Tree(tmp.path()))
            if (name.rfind("prog/Updater.staging", 0) != 0 &&
                name.find("_Output.txt") == std::string::npos)
                tree[name] = data;
        return tree;
    }

    static std::vector<Status> CheckStatuses() {
        return {{"正在检测更新.", 5},    {"正在检测更新.", 8},    {"正在检测更新...", 9},
                {"正在检测更新...", 10}, {"正在检测更新...", 11}, {"正在检测更新...", 13},
                {"正在检测更新...", 14}, {"正在检测更新...", 15}, {"正在检测更新...", 16},
                {"正在检测更新...", 17}};
    }

    // A fresh start in the program folder: nothing handed over or recorded before.
    void Reset() {
        updates = std::make_unique<standin::UpdateServer>(site);
        g_statuses.clear();
        g_events.clear();
        fs::remove(programFolder + "/handoff.txt");
        fs::remove(platform::UpdateRecordPath(programFolder));
    }

    platform::UpdateRecord Record() const { return platform::ReadUpdateRecord(programFolder); }
};

TEST_F(AutoUpdateTest, PackagesListedOutOfOrderAreInstalledInVersionOrder) {
    // The new version's tree; package 2 brings bin/ and an older readme, package 3 the rest.
    const std::string source = tmp.File("source");
    fs::create_directories(source + "/bin");
    fs::create_directories(source + "/res");
    testsupport::WriteFile(source + "/bin/tovi.dat", Noise(150000, 1));
    testsupport::WriteFile(source + "/readme.txt", "version 3");
    testsupport::WriteFile(source + "/res/face.xml", "<face/>");
    std::vector<ZipEntry> second, third;
    for (auto& e : standin::EntriesOfTree(source))
        (e.name.rfind("bin/", 0) == 0 ? second : third).push_back(e);
    second.push_back({"readme.txt", "version 2"});

    updates->SetLatestVersion(3);
    updates->Publish(Package(3, third), {&site});
    updates->Publish(Package(2, second), {&site});
    auto& lib = Library();
    int total = -1, done = -1, speed = -1;
    EXPECT_FALSE(lib.GetCurrentDownloadInfo(&total, &done, &speed));

    ASSERT_EQ(CheckAndRun(1, lib), 0);

    EXPECT_EQ(PackageRequests(site),
              (std::vector<std::string>{"/packages/tovi-2.zip -", "/packages/tovi-3.zip -"}));
    EXPECT_EQ(Tree(Staging()), Tree(source));  // no archive left either
    EXPECT_EQ(HandOff(),
              (std::vector<std::string>{std::to_string(::getpid()), programFolder + "/Tovi"}));
    EXPECT_FALSE(lib.GetCurrentDownloadInfo(&total, &done, &speed));
    EXPECT_EQ(total + done + speed, 0);
    auto lists = site.RequestsFor("/GetPackages.ashx");
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].target, "/GetPackages.ashx?SoftID=1&StartVersion=1&EndVersion=3&Language=9");
}

// Under a umask that lets everything through, the staged files are what the program's files
// are to be (folders 0755, files 0644, read by every user of the program), the staging folder
// itself and the updater's logs stay private.
TEST_F(AutoUpdateTest, StagedFilesAndLogsGetTheirModesWhateverTheUmask) {
    updates->SetLatestVersion(2);
    updates->Publish(Package(2, {{"bin/tool.dat", "tool"}, {"readme.txt", "v2"}}), {&site});
    testsupport::ScopedUmask umask(0);
    auto& lib = Library();
    ASSERT_EQ(CheckAndRun(1, lib), 0);

    EXPECT_EQ(testsupport::ModeOf(Staging()), 0700u);
    const std::map<std::string, unsigned> staged = {
        {"bin", 0755}, {"bin/tool.dat", 0644}, {"readme.txt", 0644}};
    EXPECT_EQ(testsupport::ModesUnder(Staging()), staged);
    int logs = 0;
    for (const auto& entry : fs::directory_iterator(tmp.path())) {
        if (entry.path().string().find("_Output.txt") == std::string::npos) continue;
        ++logs;
        EXPECT_EQ(testsupport::ModeOf(entry.path().string()), 0600u) << entry.path();
    }
    EXPECT_GE(logs, 1);
}

TEST_F(AutoUpdateTest, ReportsThePercentagesForFourAndForThreePackages) {
    struct Case {
        int packages;
        std::vector<int> downloads;  // one step per package after 24
        std::vector<int> installs;   // one step per package after 84
    };
    for (const Case& c :
         {Case{4, {39, 54, 69, 84}, {87, 90, 93, 96}}, Case{3, {44, 64, 84}, {88, 92, 96}}}) {
        SCOPED_TRACE(c.packages);
        Reset();
        for (int i = 0; i < c.packages; ++i)
            updates->Publish(Package(2 + i, {{"file" + std::to_string(i), "data"}}), {&site});
        updates->SetLatestVersion(1 + c.packages);
        ASSERT_EQ(CheckAndRun(1, Library()), 0);

        std::vector<Status> expected = CheckStatuses();
        expected.push_back({"正在下载更新....", 19});
        expected.push_back({"正在下载更新....", 24});
        for (int p : c.downloads) expected.push_back({"正在下载更新....", p});
        expected.push_back({"正在更新.....", 84});
        for (int p : c.installs) expected.push_back({"正在更新.....", p});
        expected.push_back({"稍后重启......", 85});
        expected.push_back({"稍后重启......", 96});
        EXPECT_EQ(g_statuses, expected);
    }
}

updater::UpdaterLibrary* g_running = nullptr;
std::vector<std::vector<int>> g_infoDuringDownload;

int ProgressAskingForInfo(const char*, int, int, int, int, int) {
    int total = 0, done = 0, speed = 0;
    bool ok = g_running->GetCurrentDownloadInfo(&total, &done, &speed);
    g_infoDuringDownload.push_back({ok, total, done});
    return 0;
}

TEST_F(AutoUpdateTest, RaisesEventsWithTheirRecords) {
    const std::string big = Noise(70000, 7);
    auto first = Package(2, {{"bin/", ""}, {"bin/a.dat", big}});
    auto second = Package(3, {{"b.txt", "bee"}});
    const int32_t size1 = static_cast<int32_t>(first.data.size());
    const int32_t size2 = static_cast<int32_t>(second.data.size());
    updates->Publish(first, {&site});
    updates->Publish(second, {&site});
    updates->SetLatestVersion(3);
    auto& lib = Library();
    g_running = &lib;
    ASSERT_EQ(lib.CheckVersion(1, 7, 1, 42, nullptr, 9, nullptr, nullptr), 1);
    ASSERT_EQ(lib.RunAutoUpdate(&ProgressAskingForInfo), 0);
    HandOff();

    std::vector<int> codes;
    for (const auto& e : g_events)
        if (codes.empty() || codes.back() != e.code) codes.push_back(e.code);
    EXPECT_EQ(codes, (std::vector<int>{1, 2, 4, 8, 16, 8, 16}));

    std::vector<Event> downloads, installs, extracts;
    for (const auto& e : g_events) {
        if (e.code == UPDATE_EVENT_VERSION) {
            EXPECT_EQ(e.fields, (std::vector<int32_t>{0, 1, 3}));
        }
        if (e.code == UPDATE_EVENT_DOWNLOAD) downloads.push_back(e);
        if (e.code == UPDATE_EVENT_INSTALL) installs.push_back(e);
        if (e.code == UPDATE_EVENT_EXTRACT) extracts.push_back(e);
    }
    // speed, size, received, total, total received, index, count, version
    ASSERT_GE(downloads.size(), 3u);  // the big package comes in several blocks
    const auto& lastOfFirst = *std::find_if(downloads.rbegin(), downloads.rend(),
                                            [](const Event& e) { return e.fields[5] == 1; });
    EXPECT_EQ(std::vector<int32_t>(lastOfFirst.fields.begin() + 1, lastOfFirst.fields.end()),
              (std::vector<int32_t>{size1, size1, size1 + size2, size1, 1, 2, 2}));
    EXPECT_EQ(lastOfFirst.text, "tovi-2.zip");
    EXPECT_EQ(
        std::vector<int32_t>(downloads.back().fields.begin() + 1, downloads.back().fields.end()),
        (std::vector<int32_t>{size2, size2, size1 + size2, size1 + size2, 2, 2, 3}));

    ASSERT_EQ(installs.size(), 2u);
    EXPECT_EQ(installs[0].fields, (std::vector<int32_t>{1, 2, size1, size1 + size2, 0}));
    EXPECT_EQ(installs[1].fields, (std::vector<int32_t>{2, 2, size2, size1 + size2, size1}));
    EXPECT_EQ(installs[1].text, "tovi-3.zip");

    // total, compressed done, compressed, uncompressed, then the name
    ASSERT_EQ(extracts.size(), 3u);
    EXPECT_EQ(extracts[0].text, "bin/");
    EXPECT_EQ(extracts[0].fields, (std::vector<int32_t>{size1 + size2, 0, 0, 0}));
    EXPECT_EQ(extracts[1].text, "bin/a.dat");
    EXPECT_EQ(extracts[1].fields[1], extracts[1].fields[2]);
    EXPECT_EQ(extracts[1].fields[3], static_cast<int32_t>(big.size()));
    EXPECT_EQ(extracts[2].text, "b.txt");
    EXPECT_EQ(extracts[2].fields[1], size1 + extracts[2].fields[2]);

    // GetCurrentDownloadInfo follows the download while it runs.
    ASSERT_FALSE(g_infoDuringDownload.empty());
    EXPECT_EQ(g_infoDuringDownload.back(), (std::vector<int>{1, size1 + size2, size1 + size2}));
    g_running = nullptr;
}

TEST_F(AutoUpdateTest, ABrokenMirrorIsSkippedForTheNext) {
    struct Case {
        const char* name;
        std::function<void(HttpServer&)> breakIt;
        bool sawRequest;
    };
    const std::vector<Case> cases = {
        {"nothing listens", [](HttpServer& s) { s.Stop(); }, false},
        {"closes without a word", [](HttpServer& s) { s.ScriptFault("", HttpFault::Dead(), -1); },
         true},
        {"silent", [](HttpServer& s) { s.ScriptFault("", HttpFault::Silent(), -1); }, true},
        {"not found",
         [](HttpServer& s) {
             s.ClearFaults();
             s.Route("/packages/tovi-2.zip",
                     [](const auto&) { return HttpResponse::Text(404, "no"); });
         },
         true},
        {"no Content-Length",
         [](HttpServer& s) {
             s.Route("/packages/tovi-2.zip",
                     [](const auto&) { return HttpResponse::Raw("HTTP/1.1 200 OK\r\n\r\nPK"); });
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        HttpServer broken, good;
        ASSERT_TRUE(broken.Start());
        ASSERT_TRUE(good.Start());
        auto package = Package(2, {{"new.txt", "fresh"}});
        // Listed first, and the first pick (index 0) lands on it.
        updates->Publish(package, {&broken, &good});
        updates->SetLatestVersion(2);
        c.breakIt(broken);

        ASSERT_EQ(CheckAndRun(1, Library([] { return 0u; })), 0);
        EXPECT_EQ(PackageRequests(broken).size(), c.sawRequest ? 1u : 0u);
        EXPECT_EQ(PackageRequests(good), (std::vector<std::string>{"/packages/tovi-2.zip -"}));
        EXPECT_EQ(testsupport::ReadFile(Staging() + "/new.txt"), "fresh");
        good.Stop();
        broken.Stop();
    }
}

TEST_F(AutoUpdateTest, ACutConnectionResumesFromTheFirstMissingByte) {
    const std::string data = Noise(200000, 3);
    auto package = Package(2, {{"big.dat", data}});
    const size_t size = package.data.size();
    const std::string path = "/packages/tovi-2.zip";
    const std::string last = std::to_string(size - 1);

    struct Case {
        const char* name;
        size_t cut;
        std::optional<HttpFault> onResume;
    };
    for (const Case& c :
         {Case{"resumed", 70000, std::nullopt}, Case{"cut before any byte", 0, std::nullopt},
          Case{"range ignored: starts again", 70000, HttpFault::IgnoreRange()}}) {
        SCOPED_TRACE(c.name);
        fs::remove(programFolder + "/handoff.txt");
        HttpServer mirror;
        ASSERT_TRUE(mirror.Start());
        mirror.ServeFile(path, package.data);
        package.urls = {mirror.Url(path)};
        Reset();
        updates->AddPackage(package);
        updates->SetLatestVersion(2);
        mirror.ScriptFault(path, HttpFault::CutAfterBody(c.cut));
        if (c.onResume) mirror.ScriptFault(path, *c.onResume);

        ASSERT_EQ(CheckAndRun(1, Library()), 0);
        EXPECT_EQ(PackageRequests(mirror),
                  (std::vector<std::string>{
                      path + " -", path + " bytes=" + std::to_string(c.cut) + "-" + last}));
        EXPECT_EQ(testsupport::ReadFile(Staging() + "/big.dat"), data);
        EXPECT_FALSE(fs::exists(Staging() + "/tovi-2.zip"));
    }
}

TEST_F(AutoUpdateTest, AnAnswerLongerThanListedIsCutAtTheListedSize) {
    auto package = Package(2, {{"a.txt", "alpha"}});
    const std::string data = package.data;
    updates->Publish(package, {&site});
    updates->SetLatestVersion(2);
    // The reply claims and sends more than the list announced.
    site.Route("/packages/tovi-2.zip", [data](const auto&) {
        const std::string body = data + std::string(5000, 'Z');
        return HttpResponse::Raw("HTTP/1.1 200 OK\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n" + body);
    });
    ASSERT_EQ(CheckAndRun(1, Library()), 0);
    EXPECT_EQ(testsupport::ReadFile(Staging() + "/a.txt"), "alpha");
}

TEST_F(AutoUpdateTest, AHeadSentApartFromTheBodyIsRead) {
    updates->Publish(Package(2, {{"a.txt", "alpha"}}), {&site});
    updates->SetLatestVersion(2);
    site.ScriptFault("/GetPackages.ashx", HttpFault::HeadApart());
    site.ScriptFault("/packages/tovi-2.zip", HttpFault::HeadApart());
    ASSERT_EQ(CheckAndRun(1, Library()), 0);
    EXPECT_EQ(testsupport::ReadFile(Staging() + "/a.txt"), "alpha");
}

TEST_F(AutoUpdateTest, APackageWithoutAValidSignatureIsNeverUnpacked) {
    const std::string otherSeed = platform::EncodeBase64(Noise(32, 99));
    struct Case {
        const char* name;
        std::function<std::string(const UpdatePackage&)> signature;
    };
    const std::vector<Case> cases = {
        {"missing", [](const auto&) { return std::string(); }},
        {"not base64", [](const auto&) { return std::string("!!!!"); }},
        {"of other content",
         [](const auto& p) { return standin::SignPackage(2, p.data.size(), p.data + "x"); }},
        {"of another version",
         [](const auto& p) { return standin::SignPackage(3, p.data.size(), p.data); }},
        {"by another key",
         [&](const auto& p) { return standin::SignPackage(2, p.data.size(), p.data, otherSeed); }},
    };
    const auto before = OutsideStaging();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        auto package = Package(2, {{"evil.sh", "#!/bin/sh\n"}});
        package.signature = c.signature(package);
        updates->Publish(package, {&site});
        updates->SetLatestVersion(2);

        EXPECT_EQ(CheckAndRun(1, Library()), -1);
        EXPECT_TRUE(Tree(Staging()).empty());  // neither the archive nor what it holds
        EXPECT_EQ(OutsideStaging(), before);
        EXPECT_TRUE(HandOff(100).empty());
    }
}

// The list comes from a server that anyone on the way can answer for, so it may offer any
// validly signed package.  Only the one that takes the running version up to the announced one
// is installed; any other is refused before a byte of it is fetched, the list is not asked for
// again and no finishing program is started.
TEST_F(AutoUpdateTest, OnlyAPackageUpToTheAnnouncedVersionIsInstalled) {
    struct Case {
        const char* name;
        std::vector<uint32_t> packages;  // versions listed; the client runs 5, 7 is announced
        bool installed;
    };
    const std::vector<Case> cases = {
        {"older than the running version", {4}, false},
        {"the running version", {5}, false},
        {"newer, short of the announced one", {6}, false},
        {"newer than the announced one", {8}, false},
        {"the announced one beside an older one", {4, 7}, false},
        {"the announced one", {7}, true},
        {"the announced one, with one on the way", {6, 7}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        // A server that lists whatever it has, whatever range is asked for.
        site.Route("/GetPackages.ashx", [this](const standin::HttpRequest&) {
            return HttpResponse::Text(200, updates->PackageListXml(0, UINT32_MAX),
                                      "text/xml; charset=utf-8");
        });
        std::map<std::string, std::string> tree;
        for (uint32_t version : c.packages) {
            const std::string name = "v" + std::to_string(version) + ".txt";
            updates->Publish(Package(version, {{name, "signed"}}), {&site});
            tree[name] = "signed";
        }
        updates->SetLatestVersion(7);
        const std::string stepLog = tmp.File("Updater_Dll_Output.txt");
        fs::remove(stepLog);
        const size_t listsBefore = site.RequestsFor("/GetPackages.ashx").size();
        const size_t packagesBefore = PackageRequests(site).size();

        ASSERT_EQ(CheckAndRun(5, Library()), c.installed ? 0 : -1);
        EXPECT_EQ(site.RequestsFor("/GetPackages.ashx").size(), listsBefore + 1);
        const std::string log = platform::Utf8FromCp936(testsupport::ReadFile(stepLog));
        if (c.installed) {
            EXPECT_EQ(Tree(Staging()), tree);
            EXPECT_EQ(HandOff().size(), 2u);
            continue;
        }
        EXPECT_EQ(PackageRequests(site).size(), packagesBefore);
        EXPECT_TRUE(Tree(Staging()).empty());
        EXPECT_NE(log.find("更新包版本不符，拒绝更新"), std::string::npos) << log;
        EXPECT_EQ(log.find("Run Updater.exe"), std::string::npos) << log;
        EXPECT_TRUE(std::none_of(g_statuses.begin(), g_statuses.end(),
                                 [](const Status& s) { return s.text == "稍后重启......"; }));
        EXPECT_FALSE(fs::exists(programFolder + "/handoff.txt"));
    }
}

// The step log holds the package list as it came; a mirror's password is masked in it.
TEST_F(AutoUpdateTest, NoLogHoldsTheMirrorsPassword) {
    auto package = Package(2, {{"a.txt", "alpha"}});
    package.urls = {"http://tovi:mirror-pw@127.0.0.1:1/packages/tovi-2.zip"};
    updates->Publish(package, {&site});
    updates->SetLatestVersion(2);
    ASSERT_EQ(CheckAndRun(1, Library([] { return 0u; })), 0);  // the first mirror fails

    std::string logs;
    for (const auto& [name, data] : Tree(tmp.path()))
        if (name.find("_Output.txt") != std::string::npos) logs += data;
    EXPECT_NE(logs.find("http://tovi:****@127.0.0.1:1/"), std::string::npos) << logs;
    EXPECT_EQ(logs.find("mirror-pw"), std::string::npos);
}

TEST_F(AutoUpdateTest, EntriesCannotLeaveTheStagingFolder) {
    const auto before = OutsideStaging();
    updates->Publish(Package(2, {{"good.txt", "ok"},
                                 {"../x", "escaped"},
                                 {"../../y", "escaped"},
                                 {tmp.File("abs"), "escaped"}}),
                     {&site});
    updates->SetLatestVersion(2);

    EXPECT_EQ(CheckAndRun(1, Library()), -1);
    EXPECT_EQ(OutsideStaging(), before);
    EXPECT_TRUE(HandOff(100).empty());
}

TEST_F(AutoUpdateTest, PackageFileNamesThatNameNoFileAreRefused) {
    const auto before = OutsideStaging();
    for (const char* name : {"", ".", ".."}) {
        SCOPED_TRACE(name);
        Reset();
        auto package = Package(2, {{"a.txt", "alpha"}});
        package.urls = {site.Url(std::string("/packages/") + name)};
        updates->AddPackage(package);
        updates->SetLatestVersion(2);
        EXPECT_EQ(CheckAndRun(1, Library()), -1);
        EXPECT_TRUE(PackageRequests(site).empty());
        EXPECT_EQ(OutsideStaging(), before);
    }
}

TEST_F(AutoUpdateTest, AfterAFailedPackageTheOnesBeforeItAreInstalled) {
    HttpServer dead;
    ASSERT_TRUE(dead.Start());
    dead.ScriptFault("", HttpFault::Dead(), -1);
    updates->Publish(Package(2, {{"two.txt", "2"}}), {&site});
    updates->Publish(Package(3, {{"three.txt", "3"}}), {&dead});
    updates->Publish(Package(4, {{"four.txt", "4"}}), {&site});
    updates->SetLatestVersion(4);

    ASSERT_EQ(CheckAndRun(1, Library()), 0);
    EXPECT_EQ(Tree(Staging()), (std::map<std::string, std::string>{{"two.txt", "2"}}));
    EXPECT_EQ(PackageRequests(site), (std::vector<std::string>{"/packages/tovi-2.zip -"}));
    EXPECT_FALSE(HandOff().empty());
    // What is handed over is version 2, not the announced 4.
    EXPECT_EQ(Record().pending, 2u);
}

TEST_F(AutoUpdateTest, HandOverPassesTheArgumentOrReportsThatItCouldNotStart) {
    struct Case {
        const char* name;
        std::string argument;  // UTF-8; empty: none
        bool finisher;
        int result;
        std::vector<int> restartPercents;
    };
    const std::vector<Case> cases = {
        {"argument passed on", "--after-update 你好", true, 0, {85, 96}},
        {"finishing program missing", "", false, -1, {85, 96, 97, 98, 99}},
        {"argument too long", std::string(600, 'a'), true, -1, {85}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        if (c.finisher)
            InstallStubFinisher();
        else
            fs::remove(programFolder + "/Updater");
        updates->Publish(Package(2, {{"a.txt", "alpha"}}), {&site});
        updates->SetLatestVersion(2);
        auto& lib = Library();
        ASSERT_EQ(lib.CheckVersion(1, 7, 1, 42, c.argument.empty() ? nullptr : c.argument.c_str(),
                                   9, nullptr, &RecordStatus),
                  1);
        EXPECT_EQ(lib.RunAutoUpdate(nullptr), c.result);

        std::vector<int> restart;
        for (const auto& s : g_statuses)
            if (s.text == "稍后重启......") restart.push_back(s.percent);
        EXPECT_EQ(restart, c.restartPercents);
        const bool failed = c.result != 0;
        EXPECT_EQ(!g_events.empty() && g_events.back().code == UPDATE_EVENT_RESTART, failed);
        if (failed) {
            EXPECT_EQ(g_events.back().text, "稍后重启......");
            EXPECT_TRUE(HandOff(100).empty());
            EXPECT_EQ(testsupport::ReadFile(Staging() + "/a.txt"), "alpha");  // stays staged
        } else {
            EXPECT_EQ(HandOff(), (std::vector<std::string>{std::to_string(::getpid()),
                                                           programFolder + "/Tovi", c.argument}));
        }
        // Only a version the finishing program got is pending.
        EXPECT_EQ(Record().pending, failed ? 0u : 2u);
        EXPECT_EQ(Record().installed, 0u);
    }
}

// The record of the last update decides whether the announced version is installed now: not
// when it was installed already, and not at the start right after an install that did not
// finish (that start clears the record, so the one after it tries again).
TEST_F(AutoUpdateTest, AVersionJustInstalledOrJustLeftUnfinishedIsNotInstalledAgainAtOnce) {
    struct Case {
        const char* name;
        platform::UpdateRecord before;  // the client runs 1, 3 is announced
        bool installs;
        platform::UpdateRecord after;
    };
    const std::vector<Case> cases = {
        {"nothing recorded", {0, 0}, true, {0, 3}},
        {"an older version installed", {2, 0}, true, {2, 3}},
        {"the announced version installed", {3, 0}, false, {3, 0}},
        {"a newer version installed", {4, 0}, false, {4, 0}},
        {"the announced version left unfinished", {0, 3}, false, {0, 0}},
        {"an older version left unfinished", {2, 2}, false, {2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        updates->Publish(Package(3, {{"a.txt", "alpha"}}), {&site});
        updates->SetLatestVersion(3);
        ASSERT_TRUE(platform::WriteUpdateRecord(programFolder, c.before));
        const size_t listsBefore = site.RequestsFor("/GetPackages.ashx").size();

        ASSERT_EQ(CheckAndRun(1, Library()), c.installs ? 0 : -1);
        EXPECT_EQ(site.RequestsFor("/GetPackages.ashx").size(), listsBefore + (c.installs ? 1 : 0));
        EXPECT_EQ(!HandOff(c.installs ? 30000 : 100).empty(), c.installs);
        EXPECT_EQ(Record().installed, c.after.installed);
        EXPECT_EQ(Record().pending, c.after.pending);
        if (!c.installs) {
            // Nothing of the update was shown or done.
            EXPECT_TRUE(std::none_of(g_events.begin(), g_events.end(), [](const Event& e) {
                return e.code == UPDATE_EVENT_VERSION;
            }));
        }
    }
    // The start after the one that passed over an unfinished install tries again.
    g_events.clear();
    ASSERT_EQ(CheckAndRun(1, Library()), 0);
    EXPECT_EQ(Record().pending, 3u);
}

TEST_F(AutoUpdateTest, ASetupThatCannotWorkSendsNoRequest) {
    updates->Publish(Package(5, {{"a.txt", "alpha"}}), {&site});
    {
        SCOPED_TRACE("SoftID 2");
        updates->SetLatestVersion(5);
        auto& lib = Library();
        ASSERT_EQ(lib.CheckVersion(2, 7, 3, 42, nullptr, 9, nullptr, nullptr), 1);
        EXPECT_EQ(lib.RunAutoUpdate(nullptr), -1);
        EXPECT_TRUE(site.RequestsFor("/GetPackages.ashx").empty());
    }
    {
        SCOPED_TRACE("end version below start version");
        auto& lib = Library();
        ASSERT_EQ(lib.CheckVersion(1, 7, 3, 42, nullptr, 9, nullptr, nullptr), 1);
        // An older answer keeps the arguments of the check above: start 3, end 2.
        updates->SetLatestVersion(2);
        ASSERT_EQ(lib.CheckVersion(1, 7, 4, 42, nullptr, 9, nullptr, nullptr), 0x10000003);
        EXPECT_EQ(lib.RunAutoUpdate(nullptr), -1);
        EXPECT_TRUE(site.RequestsFor("/GetPackages.ashx").empty());
    }
}

TEST_F(AutoUpdateTest, WithoutACheckTheListIsAskedWithZerosThreeTimes) {
    updates->Publish(Package(5, {{"a.txt", "alpha"}}), {&site});
    EXPECT_EQ(Library().RunAutoUpdate(nullptr), -1);
    auto lists = site.RequestsFor("/GetPackages.ashx");
    ASSERT_EQ(lists.size(), 3u);
    for (const auto& r : lists)
        EXPECT_EQ(r.target, "/GetPackages.ashx?SoftID=0&StartVersion=0&EndVersion=0&Language=0");
}

}  // namespace
