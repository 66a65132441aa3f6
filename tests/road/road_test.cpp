// The road of one request, end to end: a catalogue page of the platform in the client's web
// engine asks the client (through the bridge library and the copy-data channel) for a game; the
// service thread fetches its record and asks the user in the new-download dialog, answered through
// its widgets; the transfer window drives the real engine, which fetches the archive from the
// platform's engine servers and HTTP source; the finished archive is installed through the RAR
// extraction, the library saved, the game's tile shown and the game run from it.

#include "roadclient.h"
#include "roadphase.h"
#include "roadsession.h"

#include "foldertree.h"
#include "pagetestsupport.h"

#include "common/webpagerequest.h"
#include "platform/codepage.h"
#include "services/gameinfo.h"
#include "services/gameinfofile.h"
#include "services/gamelistfile.h"
#include "standin/samplegamearchive.h"
#include "skin/popupbox.h"
#include "skin/skinbutton.h"
#include "skin/skinlist.h"
#include "skin/skinprogress.h"
#include "skin/skinstatic.h"
#include "standin/heldsource.h"
#include "transfer/core/tasklistdocument.h"
#include "transfer/newdownloadtaskdlg.h"
#include "transfer/tvupanddowndlg.h"
#include "transfer/udtaskframe.h"
#include "ui/pages/explorerframe.h"
#include "ui/games/gameinfopage.h"
#include "ui/games/mygameexplorer.h"
#include "ui/app/stateframe.h"
#include "ui/app/tvmaindlg.h"
#include "ui/pages/webpage.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

using namespace road;
namespace fs = std::filesystem;

constexpr uint32_t kGameId = 42;

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// What the archive holds, unpacked by libarchive's own tool.
rartest::Tree ArchiveContents(const std::string& archive, const std::string& into) {
    fs::create_directories(into);
    const std::string command = "bsdtar -xf '" + archive + "' -C '" + into + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return rartest::FolderTree(into);
}

// The files below the folder whose bytes equal the content.
int CopiesOf(const std::string& folder, const std::string& content) {
    int found = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.file_size() == content.size() &&
            testsupport::ReadFile(entry.path().string()) == content)
            ++found;
    return found;
}

// How often data/GameList.xml lists the game; -1 when it does not read as a whole.
int GameListEntries(const std::string& program, int32_t id) {
    GameListIndex index;
    if (ReadGameListFile(program + "/data/GameList.xml", index) != GameListRead::kRead) return -1;
    int count = 0;
    for (const GameListEntry& entry : index.games) count += entry.id == id;
    return count;
}

// How often a section of data/tasklist.xml holds the URL; -1 when the file does not parse.
int TaskListEntries(const std::string& program, const char* section, const std::string& url) {
    platform::CMarkup markup;
    if (!markup.Load(program + "/data/tasklist.xml") || !markup.FindElem(kTaskListRoot) ||
        !markup.IntoElem() || !markup.FindElem(section) || !markup.IntoElem())
        return -1;
    int count = 0;
    while (markup.FindElem("Task_Item")) {
        markup.IntoElem();
        for (markup.ResetMainPos(); markup.FindElem();)
            if (markup.GetData() == url) ++count;
        markup.OutOfElem();
    }
    return count;
}

// Files in data/ that a write in progress leaves (atomic writes' temporaries, broken lists).
std::vector<std::string> LeftoverFiles(const std::string& program) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(program + "/data")) {
        const std::string name = entry.path().filename().string();
        if (name.find(".tmp") != std::string::npos || name.find(".broken") != std::string::npos)
            found.push_back(name);
    }
    return found;
}

std::optional<GAMEINFO> StoredGame(const std::string& program, int32_t id) {
    GAMEINFO game;
    if (!ReadGameInfoFile(program + "/" + GameInfoFileName(id), &game)) return std::nullopt;
    return game;
}

// The file a phase writes once it has reached the state its kill is for.
constexpr char kReadyFile[] = "phase-ready";

class Road : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world.ok()) << world.error();
        game = &world.Game(kGameId);
        archive = testsupport::ReadFile(world.ArchivePath(*game));
        ASSERT_FALSE(archive.empty());
        source = std::make_unique<standin::HeldSource>(world.platform.http(),
                                                       world.ArchiveUrlPath(*game), archive);
        site = world.platform.SiteUrl();
        program = world.program->path();
        downloads = tmp.File("downloads");
        install = tmp.File("games/starfarer");
        fs::create_directories(downloads);
        fs::create_directories(tmp.File("games"));
        testsupport::WriteFile(tmp.File("site.txt"), site);
    }

    // The archive's requests as the HTTP source saw them, for failure messages.
    std::string SourceRequests() {
        std::string text;
        for (const auto& r : world.platform.http().RequestsFor(world.ArchiveUrlPath(*game)))
            text += r.method + " " + r.Header("Range").value_or("(whole)") + "; ";
        return text.empty() ? "no request for the archive" : text;
    }

    void StartSession() {
        session = std::make_unique<RoadSession>(program, downloads, install);
    }

    // Waits until the game is installed and its tile is among the user's games.
    bool InstalledWithTile() {
        return Eventually(
            [&] {
                const auto stored = StoredGame(program, kGameId);
                return stored && stored->IsInstalled() && session->MyGames() &&
                       session->MyGames()->TileOf(kGameId) != nullptr;
            },
            60s);
    }

    // What the road leaves in the program folder once the game is installed.
    void ExpectConsistentData() {
        EXPECT_EQ(CopiesOf(downloads, archive), 1);
        std::vector<std::string> saved;
        for (const auto& entry : fs::directory_iterator(downloads))
            saved.push_back(entry.path().filename().string());
        EXPECT_EQ(saved, std::vector<std::string>{standin::SampleGameArchiveName(*game)});
        EXPECT_EQ(GameListEntries(program, kGameId), 1);
        EXPECT_EQ(TaskListEntries(program, kSectionDownloaded, game->zefUrl), 1);
        EXPECT_EQ(TaskListEntries(program, kSectionDownloading, game->zefUrl), 0);
        EXPECT_EQ(LeftoverFiles(program), std::vector<std::string>());
    }

    rartest::Tree Expected() {
        return ArchiveContents(world.ArchivePath(*game), tmp.File("expected"));
    }

    testsupport::TempDir tmp;
    RoadWorld world{tmp.path()};
    const standin::SampleGame* game = nullptr;
    std::string archive;
    std::unique_ptr<standin::HeldSource> source;
    std::string site, program, downloads, install;
    std::unique_ptr<RoadSession> session;
};

TEST_F(Road, APageAsksForAGameThatIsDownloadedInstalledShownAndRun) {
    StartSession();
    std::chrono::steady_clock::time_point called, asked, accepted, running, finished, shown;

    Drive([&] {
        CWebPage* page = session->OpenPage(u"游戏详情", site + "/GameDetail.aspx?id=42");
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(session->HasBridge(page));
        SaveScreenshot(session->window(), "road_catalogue");

        // The list answer reaches the page's callback: nothing is installed yet.
        const auto installedList = [&](const char* name) {
            Js(page, QStringLiteral("window.%1 = null; ToviCom.GetInstalledGameList(0, "
                                    "function (ids) { window.%1 = ids; })")
                         .arg(name));
            const auto until = std::chrono::steady_clock::now() + 15s;
            while (Js(page, QStringLiteral("window.%1 === null").arg(name)).toBool() &&
                   std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(20ms);
            return Js(page, QStringLiteral("window.%1").arg(name)).toString();
        };
        EXPECT_EQ(installedList("before"), QString());

        // The page opens another page of the platform in a tab of the client.
        const int tabs =
            OnGuiValue<int>([&] { return session->window()->ExplorerFrame()->GetPageCount(); });
        Js(page, QStringLiteral("ToviCom.OpenNewPage('帮助反馈', location.origin + '/help/')"));
        EXPECT_TRUE(Eventually(
            [&] {
                return session->window()->ExplorerFrame()->GetPageCount() == tabs + 1 &&
                       PageAt(session->window(), QString::fromStdString(site + "/help/"));
            },
            15s));
        OnGui([&] { session->window()->ExplorerFrame()->ActivatePage(page); });

        // The download button: the client asks the user, who chooses the folders.
        called = std::chrono::steady_clock::now();
        CNewDownloadTaskDlg* dialog = session->ClickDownload(page);
        ASSERT_NE(dialog, nullptr);
        asked = std::chrono::steady_clock::now();
        EXPECT_EQ(OnGuiValue<int>([&] { return dialog->Mode(); }), CNewDownloadTaskDlg::kModeGame);
        SaveScreenshot(dialog, "road_new_download");
        ASSERT_TRUE(session->AcceptNewDownload(dialog));
        accepted = std::chrono::steady_clock::now();

        // The download runs: its row in the transfer window, its strip on the main window, and
        // the engine past the first part of the archive.
        ASSERT_TRUE(Eventually([&] { return session->FirstStrip() != nullptr; }, 30s));
        ASSERT_TRUE(Eventually([&] { return source->HeldRequestSeen(); }, 60s)) << SourceRequests();
        running = std::chrono::steady_clock::now();
        ASSERT_TRUE(session->DownloadShowsProgress());
        EXPECT_TRUE(Eventually(
            [&] {
                CUDTaskFrame* strip = session->FirstStrip();
                return strip->ProgressBar()->Pos() > 0 &&
                       strip->StatusText()->text().contains(QStringLiteral("/300.6KB"));
            },
            30s));
        OnGui([&] { session->window()->OnCommand(IDC_UPDOWN); });
        ASSERT_TRUE(Eventually([&] { return session->Transfers()->isVisible(); }, 5s));
        SaveScreenshot(session->window(), "road_transfer");

        // The rest of the archive; the finished download is installed, its strip showing the
        // installation's progress.
        std::unique_ptr<ScreenshotWhen> installing;
        OnGui([&] {
            session->window()->OnCommand(IDC_HOMEPAGE);
            installing = std::make_unique<ScreenshotWhen>(
                session->window(), "road_install_strip", [&] {
                    CUDTaskFrame* strip = session->FirstStrip();
                    return strip && strip->StatusText()->text() == QStringLiteral("正在安装...");
                });
        });
        source->Open();
        ASSERT_TRUE(Eventually(
            [&] { return session->Transfers()->DownloadedList()->GetItemCount() == 1; }, 60s));
        finished = std::chrono::steady_clock::now();
        ASSERT_TRUE(InstalledWithTile());
        shown = std::chrono::steady_clock::now();
        EXPECT_TRUE(OnGuiValue<bool>([&] { return installing->taken(); }));
        OnGui([&] { installing.reset(); });
        // The game's folder holds what the archive holds (before its first run writes its run
        // counts into the run-steps file).
        EXPECT_EQ(rartest::FolderTree(install), Expected());

        // The page's bridge switches to the user's games; the tile runs the game.
        Js(page, QStringLiteral("ToviCom.SkipLable(0x1000A)"));
        ASSERT_TRUE(Eventually([&] { return session->MyGames()->isVisible(); }, 15s));
        SaveScreenshot(session->window(), "road_tile");
        OnGui([&] {
            auto* tile = qobject_cast<CGameInfoBigPage*>(session->MyGames()->TileOf(kGameId));
            ASSERT_NE(tile, nullptr);
            tile->Button(CGameInfoBigPage::IDC_RUN)->click();
        });
        const std::string ranFile = world.marks + "/ran-42.txt";
        EXPECT_TRUE(uitest::WaitFor(
            [&] {
                return fs::exists(ranFile) &&
                       testsupport::ReadFile(ranFile).find("42 play") != std::string::npos;
            },
            30s));
        EXPECT_EQ(testsupport::ReadFile(ranFile), "42 setup\n42 play\n");

        // The page now hears of the installed game.
        EXPECT_EQ(installedList("after"), QStringLiteral("42"));

        // A page of another origin in the same client gets no bridge.
        std::string other = site + "/official/";
        other.replace(other.find("127.0.0.1"), 9, "localhost");
        CWebPage* foreign = session->OpenPage(u"别处", other);
        ASSERT_NE(foreign, nullptr);
        EXPECT_EQ(Js(foreign, QStringLiteral("typeof window.ToviCom")).toString(), "undefined");
    });
    session.reset();
    ExpectConsistentData();

    std::printf("road: page call to dialog %.2f s, dialog accepted to running download %.2f s, "
                "download end to installed tile %.2f s\n",
                Seconds(asked - called), Seconds(running - accepted), Seconds(shown - finished));
    RecordProperty("call_to_dialog_ms", static_cast<int>(Seconds(asked - called) * 1000));
    RecordProperty("accepted_to_running_ms", static_cast<int>(Seconds(running - accepted) * 1000));
    RecordProperty("end_to_tile_ms", static_cast<int>(Seconds(shown - finished) * 1000));
}

TEST_F(Road, KilledWhileDownloadingAndWhileInstallingTheGameStillArrivesWhole) {
    // A client asks for the game and is killed while the download runs (the source holds the
    // rest of the archive back).
    {
        Phase first(tmp.path(), "download");
        ASSERT_TRUE(uitest::WaitFor(
            [&] { return fs::exists(tmp.File(kReadyFile)) || first.Ended(); }, 120s));
        ASSERT_TRUE(fs::exists(tmp.File(kReadyFile))) << "the first client ended by itself";
        // The engine is waiting for the rest of the archive when the kill comes.
        EXPECT_TRUE(uitest::WaitFor([&] { return source->HeldRequestSeen(); }, 60s))
            << SourceRequests();
        first.Kill();
    }
    EXPECT_EQ(TaskListEntries(program, kSectionDownloading, game->zefUrl), 1);
    EXPECT_EQ(CopiesOf(downloads, archive), 0);

    // Started again, the client lists the download paused; the user starts it from its strip.
    // The installation after it finds a folder where a file of the archive goes and asks the user
    // what to do: the client is killed there.
    fs::create_directories(install + "/readme.txt");
    fs::remove(tmp.File(kReadyFile));
    {
        Phase second(tmp.path(), "resume");
        source->Open();
        ASSERT_TRUE(uitest::WaitFor(
            [&] { return fs::exists(tmp.File(kReadyFile)) || second.Ended(); }, 120s));
        ASSERT_TRUE(fs::exists(tmp.File(kReadyFile))) << "the second client ended by itself";
        EXPECT_TRUE(fs::exists(install + "/veradev.run.dat"));
        second.Kill();
    }
    EXPECT_EQ(CopiesOf(downloads, archive), 1);  // the archive whole
    EXPECT_EQ(TaskListEntries(program, kSectionDownloaded, game->zefUrl), 1);
    const auto half = StoredGame(program, kGameId);
    EXPECT_TRUE(half && !half->IsInstalled());

    // Started a third time, with the way cleared, the user installs the game from the finished
    // list.
    fs::remove(install + "/readme.txt");
    StartSession();
    Drive([&] {
        OnGui([&] {
            session->window()->OnCommand(IDC_UPDOWN);
            CUpAndDownDlg* transfers = session->Transfers();
            transfers->ShowList(kListDownloaded);
            CSkinList* finishedList = transfers->DownloadedList();
            ASSERT_EQ(finishedList->GetItemCount(), 1);
            finishedList->setCurrentIndex(finishedList->model()->index(0, 0));
            transfers->OnListCommand(CUpAndDownDlg::kCmdInstall);
        });
        CNewDownloadTaskDlg* dialog = nullptr;
        ASSERT_TRUE(Eventually([&] { return (dialog = Shown<CNewDownloadTaskDlg>()) != nullptr; },
                               30s));
        EXPECT_EQ(OnGuiValue<int>([&] { return dialog->Mode(); }),
                  CNewDownloadTaskDlg::kModeInstall);
        ASSERT_TRUE(session->AcceptNewDownload(dialog));
        EXPECT_TRUE(InstalledWithTile());
    });
    session.reset();
    EXPECT_EQ(rartest::FolderTree(install), Expected());
    ExpectConsistentData();
}

// A phase of the kill test: the client on the test's program folder is brought to the state the
// kill is for, says so in the ready file and waits to be killed.  1 when it did not get there.
int RunPhase(const std::string& root, const std::function<bool(RoadSession&)>& reach) {
    RoadSession session(root + "/prog", root + "/downloads", root + "/games/starfarer");
    bool ready = false;
    Drive([&] {
        if (!reach(session)) return;
        ready = true;
        testsupport::WriteFile(root + "/" + kReadyFile, "ready\n");
        // A phase whose test has gone away ends after a while.
        for (int i = 0; i < 1200 && ::getppid() != 1; ++i) std::this_thread::sleep_for(100ms);
    });
    return ready ? 0 : 1;
}

// The first client: asks for the game as the road does; ready while the download runs.
bool DownloadRuns(RoadSession& session, const std::string& site) {
    CWebPage* page = session.OpenPage(u"游戏详情", site + "/GameDetail.aspx?id=42");
    CNewDownloadTaskDlg* dialog =
        page && session.HasBridge(page) ? session.ClickDownload(page) : nullptr;
    if (!dialog || !session.AcceptNewDownload(dialog) || !session.DownloadShowsProgress()) {
        std::fprintf(stderr, "download phase: the download did not start\n");
        return false;
    }
    return true;
}

// The second client: starts the download that comes back paused; ready once the installation
// after it asks the user about a file it cannot write.
bool InstallationAsks(RoadSession& session) {
    const bool paused = Eventually(
        [&] {
            CUDTaskFrame* strip = session.FirstStrip();
            return strip && strip->TaskState() == CUDTaskFrame::kStopped &&
                   session.Transfers()->DownloadingList()->GetItemCount() == 1;
        },
        30s);
    if (!paused) {
        std::fprintf(stderr, "resume phase: no paused download with its strip after the restart\n");
        return false;
    }
    OnGui([&] { session.FirstStrip()->StartButton()->click(); });
    const bool asking = Eventually(
        [&] {
            CPopupBox* box = Shown<CPopupBox>();
            return box && box->TextStatic()->text().contains(QStringLiteral("安装过程中出现错误"));
        },
        60s);
    if (!asking)
        std::fprintf(stderr, "resume phase: the installation did not reach the blocked file\n");
    return asking;
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* phase = std::getenv(kPhaseVariable)) {
        const char* root = std::getenv(kRootVariable);
        if (root == nullptr) return 2;
        const std::string site = testsupport::ReadFile(std::string(root) + "/site.txt");
        if (std::string(phase) == "download")
            return RunPhase(root, [&](RoadSession& session) { return DownloadRuns(session, site); });
        if (std::string(phase) == "resume") return RunPhase(root, InstallationAsks);
        return 2;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
