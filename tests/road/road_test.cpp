// The road of one request, end to end: a catalogue page of the platform in the client's web
// engine asks the client (through the bridge library and the copy-data channel) for a game; the
// service thread fetches its record and asks the user in the new-download dialog, answered through
// its widgets; the transfer window drives the real engine, which fetches the archive from the
// platform's engine servers and HTTP source; the finished archive is installed through the RAR
// extraction, the library saved, the game's tile shown and the game run from it.

#include "roadclient.h"

#include "foldertree.h"
#include "pagetestsupport.h"

#include "common/webpagerequest.h"
#include "platform/codepage.h"
#include "services/gameinfo.h"
#include "services/gameinfofile.h"
#include "services/gamelistfile.h"
#include "skin/skinbutton.h"
#include "skin/skinlist.h"
#include "skin/skinprogress.h"
#include "skin/skinstatic.h"
#include "transfer/core/tasklistdocument.h"
#include "transfer/newdownloadtaskdlg.h"
#include "transfer/tvupanddowndlg.h"
#include "transfer/udtaskframe.h"
#include "ui/explorerframe.h"
#include "ui/gameinfopage.h"
#include "ui/mygameexplorer.h"
#include "ui/stateframe.h"
#include "ui/tvmaindlg.h"
#include "ui/webpage.h"

#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace {

using namespace road;
namespace fs = std::filesystem;

// The client's block names are one per user: where it may (as root, the way CI runs), the process
// takes a /dev/shm of its own before any thread starts; the web engine's processes inherit it.
const bool g_privateSharedMemory = [] {
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") == 0;
}();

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

class Road : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world.ok()) << world.error();
        game = &world.Game(kGameId);
        archive = testsupport::ReadFile(world.ArchivePath(*game));
        ASSERT_FALSE(archive.empty());
        source = std::make_unique<HeldSource>(world.platform.http(), world.ArchiveUrlPath(*game),
                                              archive);
        downloads = tmp.File("downloads");
        installs = tmp.File("games");
        fs::create_directories(downloads);
        fs::create_directories(installs);
    }

    // The archive's requests as the HTTP source saw them, for failure messages.
    std::string SourceRequests() {
        std::string text;
        for (const auto& r : world.platform.http().RequestsFor(world.ArchiveUrlPath(*game)))
            text += r.method + " " + r.Header("Range").value_or("(whole)") + "; ";
        return text.empty() ? "no request for the archive" : text;
    }

    CUpAndDownDlg* Transfers() const { return client->window()->findChild<CUpAndDownDlg*>(); }
    CMyGameExplorer* MyGames() const { return client->window()->findChild<CMyGameExplorer*>(); }

    // Opens a page in a tab of the client, as the page opener does, and waits until it is loaded.
    CWebPage* OpenPage(const std::u16string& title, const std::string& url) {
        OnGui([&] {
            tagNewWebPageInfo info{title, platform::Utf16FromUtf8(url)};
            client->window()->WindowProc(WM_TV_NEWWEBPAGE, 0, reinterpret_cast<intptr_t>(&info));
        });
        CWebPage* page = nullptr;
        EXPECT_TRUE(Eventually(
            [&] { return (page = PageAt(client->window(), QString::fromStdString(url))) != nullptr; },
            15s));
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (page && Js(page, QStringLiteral("document.readyState")).toString() != "complete" &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        return page;
    }

    // Answers the new-download dialog as a person does: both folders typed, then OK.
    void AcceptNewDownload(CNewDownloadTaskDlg* dialog) {
        SaveScreenshot(dialog, "road_new_download");
        OnGui([&] {
            EXPECT_EQ(dialog->Mode(), CNewDownloadTaskDlg::kModeGame);
            dialog->DownloadFolderBox()->setEditText(QString::fromStdString(downloads));
            dialog->InstallFolderBox()->setEditText(
                QString::fromStdString(installs + "/starfarer"));
        });
        ASSERT_TRUE(Eventually([&] { return dialog->OkButton()->isEnabled(); }, 10s));
        OnGui([&] { dialog->OkButton()->click(); });
    }

    testsupport::TempDir tmp;
    RoadWorld world{tmp.path()};
    const standin::SampleGame* game = nullptr;
    std::string archive;
    std::unique_ptr<HeldSource> source;
    std::string downloads, installs;
    std::unique_ptr<InProcessClient> client;
};

TEST_F(Road, APageAsksForAGameThatIsDownloadedInstalledShownAndRun) {
    client = std::make_unique<InProcessClient>(*world.program);
    const std::string site = world.platform.SiteUrl();
    std::chrono::steady_clock::time_point called, asked, accepted, running, finished, shown;

    Drive([&] {
        CWebPage* page = OpenPage(u"游戏详情", site + "/GameDetail.aspx?id=42");
        ASSERT_NE(page, nullptr);
        const auto hasBridge = [&] {
            return Js(page, QStringLiteral("typeof window.ToviCom")).toString() == "object";
        };
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (!hasBridge() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(hasBridge());
        SaveScreenshot(client->window(), "road_catalogue");

        // The list answer reaches the page's callback: nothing is installed yet.
        Js(page, QStringLiteral("window.before = null; ToviCom.GetInstalledGameList(0, "
                                "function (ids) { window.before = ids; })"));
        const auto listed = std::chrono::steady_clock::now() + 15s;
        while (Js(page, QStringLiteral("window.before === null")).toBool() &&
               std::chrono::steady_clock::now() < listed)
            std::this_thread::sleep_for(20ms);
        EXPECT_EQ(Js(page, QStringLiteral("window.before")).toString(), QString());

        // The page opens another page of the platform in a tab of the client.
        const int tabs = OnGuiValue<int>([&] { return client->window()->ExplorerFrame()->GetPageCount(); });
        Js(page, QStringLiteral("ToviCom.OpenNewPage('帮助反馈', location.origin + '/help/')"));
        EXPECT_TRUE(Eventually(
            [&] {
                return client->window()->ExplorerFrame()->GetPageCount() == tabs + 1 &&
                       PageAt(client->window(), QString::fromStdString(site + "/help/"));
            },
            15s));
        OnGui([&] { client->window()->ExplorerFrame()->ActivatePage(page); });

        // The download button: the client asks the user.
        called = std::chrono::steady_clock::now();
        Js(page, QStringLiteral("document.querySelector('button.download').click()"));
        CNewDownloadTaskDlg* dialog = nullptr;
        ASSERT_TRUE(Eventually([&] { return (dialog = Shown<CNewDownloadTaskDlg>()) != nullptr; },
                               30s));
        asked = std::chrono::steady_clock::now();
        AcceptNewDownload(dialog);
        accepted = std::chrono::steady_clock::now();

        // The download runs: its row in the transfer window, its strip on the main window, and
        // the engine past the first block of the archive.
        ASSERT_TRUE(Eventually(
            [&] {
                CUpAndDownDlg* transfers = Transfers();
                return transfers && transfers->DownloadingList()->GetItemCount() == 1 &&
                       client->window()->StateFrame()->GetTaskCount() == 1;
            },
            30s));
        ASSERT_TRUE(Eventually([&] { return source->HeldRequestSeen(); }, 60s))
            << SourceRequests();
        running = std::chrono::steady_clock::now();
        ASSERT_TRUE(Eventually(
            [&] {
                const QString progress = Transfers()->DownloadingList()->GetItemText(
                    0, CUpAndDownDlg::kColProgress);
                return !progress.isEmpty() && !progress.startsWith('0');
            },
            30s));
        // The strip on the main window follows the download.
        EXPECT_TRUE(Eventually(
            [&] {
                auto* strip = qobject_cast<CUDTaskFrame*>(
                    client->window()->StateFrame()->TaskRow()->GetTask(0));
                return strip && strip->ProgressBar()->Pos() > 0 &&
                       strip->StatusText()->text().contains(QStringLiteral("/300.6KB"));
            },
            30s));
        OnGui([&] { client->window()->OnCommand(IDC_UPDOWN); });
        ASSERT_TRUE(Eventually([&] { return Transfers()->isVisible(); }, 5s));
        SaveScreenshot(client->window(), "road_transfer");

        // The rest of the archive; the finished download is installed, its strip showing the
        // installation's progress.
        std::unique_ptr<ScreenshotWhen> installing;
        OnGui([&] {
            client->window()->OnCommand(IDC_HOMEPAGE);
            installing = std::make_unique<ScreenshotWhen>(
                client->window(), "road_install_strip", [this] {
                    auto* strip = qobject_cast<CUDTaskFrame*>(
                        client->window()->StateFrame()->TaskRow()->GetTask(0));
                    return strip && strip->StatusText()->text() == QStringLiteral("正在安装...");
                });
        });
        source->Open();
        ASSERT_TRUE(Eventually([&] { return Transfers()->DownloadedList()->GetItemCount() == 1; },
                               60s));
        finished = std::chrono::steady_clock::now();
        ASSERT_TRUE(Eventually(
            [&] {
                const auto stored = StoredGame(world.program->path(), kGameId);
                return stored && stored->IsInstalled() && MyGames() &&
                       MyGames()->TileOf(kGameId) != nullptr;
            },
            60s));
        shown = std::chrono::steady_clock::now();
        EXPECT_TRUE(OnGuiValue<bool>([&] { return installing->taken(); }));
        OnGui([&] { installing.reset(); });
        // The game's folder holds what the archive holds (before its first run writes its run
        // counts into the run-steps file).
        EXPECT_EQ(rartest::FolderTree(installs + "/starfarer"),
                  ArchiveContents(world.ArchivePath(*game), tmp.File("expected")));

        // The page's bridge switches to the user's games; the tile runs the game.
        Js(page, QStringLiteral("ToviCom.SkipLable(0x1000A)"));
        ASSERT_TRUE(Eventually([&] { return MyGames()->isVisible(); }, 15s));
        SaveScreenshot(client->window(), "road_tile");
        OnGui([&] {
            auto* tile = qobject_cast<CGameInfoBigPage*>(MyGames()->TileOf(kGameId));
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
        Js(page, QStringLiteral("window.after = null; ToviCom.GetInstalledGameList(0, "
                                "function (ids) { window.after = ids; })"));
        const auto after = std::chrono::steady_clock::now() + 15s;
        while (Js(page, QStringLiteral("window.after === null")).toBool() &&
               std::chrono::steady_clock::now() < after)
            std::this_thread::sleep_for(20ms);
        EXPECT_EQ(Js(page, QStringLiteral("window.after")).toString(), QStringLiteral("42"));

        // A page of another origin in the same client gets no bridge.
        std::string other = site + "/official/";
        other.replace(other.find("127.0.0.1"), 9, "localhost");
        CWebPage* foreign = OpenPage(u"别处", other);
        ASSERT_NE(foreign, nullptr);
        EXPECT_EQ(Js(foreign, QStringLiteral("typeof window.ToviCom")).toString(), "undefined");
    });
    client.reset();

    // What the road left on the disk.
    const std::string program = world.program->path();
    EXPECT_EQ(CopiesOf(downloads, archive), 1);
    EXPECT_EQ(GameListEntries(program, kGameId), 1);
    EXPECT_EQ(TaskListEntries(program, kSectionDownloaded, game->zefUrl), 1);
    EXPECT_EQ(TaskListEntries(program, kSectionDownloading, game->zefUrl), 0);
    EXPECT_EQ(LeftoverFiles(program), std::vector<std::string>());

    std::printf("road: page call to dialog %.2f s, dialog accepted to running download %.2f s, "
                "download end to installed tile %.2f s\n",
                Seconds(asked - called), Seconds(running - accepted), Seconds(shown - finished));
    RecordProperty("call_to_dialog_ms", static_cast<int>(Seconds(asked - called) * 1000));
    RecordProperty("accepted_to_running_ms", static_cast<int>(Seconds(running - accepted) * 1000));
    RecordProperty("end_to_tile_ms", static_cast<int>(Seconds(shown - finished) * 1000));
}

}  // namespace
