// The my-games screens in the client's own main window (in this process, over the stand-in's
// services): a scan that meets a file of several games asks from the scanner's thread, a tile's
// run button starts the installed sample game, and the tile's more-functions panel.

#include "featurelisttext.h"
#include "mainwindowfixture.h"

#include "platform/codepage.h"
#include "services/gameinfofile.h"
#include "services/gamelibrary.h"
#include "services/gamelistfile.h"
#include "services/runsteps.h"
#include "services/scanthread.h"
#include "skin/dialogresult.h"
#include "skin/linkbutton.h"
#include "skin/popupbox.h"
#include "skin/skinbutton.h"
#include "skin/skinstatic.h"
#include "standin/samplegamearchive.h"
#include "standin/updatepackage.h"
#include "transfer/core/rarextraction.h"
#include "ui/app/serviceworkers.h"
#include "ui/games/addgamedialog.h"
#include "ui/games/gamebuginfodialog.h"
#include "ui/games/uninstalldialog.h"
#include "ui/pages/explorerframe.h"
#include "ui/games/gameinfopage.h"
#include "ui/games/gamepage.h"
#include "ui/games/gamelistframe.h"
#include "ui/app/mainmessages.h"
#include "ui/games/morefuncdialog.h"
#include "ui/games/mygameexplorer.h"
#include "ui/games/scanpathdialog.h"
#include "ui/games/selectgamedialog.h"
#include "ui/app/windowport.h"

#include <QApplication>
#include <QComboBox>
#include <QCheckBox>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class MainWindowGames : public uitest::MainWindowTest {
protected:
    CGameListFrame* Panel() const { return dialog->findChild<CGameListFrame*>(); }
    CMyGameExplorer* Explorer() const { return Panel()->Explorer(); }

    // The user opens "my games" in the category panel.
    void ShowMyGames() {
        Panel()->Button(CGameListFrame::IDC_LOCAL)->click();
        ASSERT_EQ(dialog->ExplorerFrame()->CurrentPage(), Explorer());
    }

    // Sample game 42 of the stand-in, unpacked from its published archive into folder as the
    // client's installation unpacks it.
    void UnpackSampleGame(const std::string& folder) {
        const standin::SampleCatalogue catalogue = standin::SampleCatalogue::Default();
        const standin::SampleGame* sample = catalogue.Game(42);
        ASSERT_NE(sample, nullptr);
        const std::string archive = tmp.File("42.rar");
        testsupport::WriteFile(archive, standin::SampleGameArchive(*sample));
        ASSERT_EQ(
            transfer::ExtractRarArchive(platform::Cp936FromUtf8(archive).c_str(),
                                        platform::Cp936FromUtf8(folder).c_str(), nullptr, nullptr),
            0);
    }

    // The same, then entered in the library as installed, with the platform's record.
    void InstallSampleGame(const std::string& folder, const std::u16string& picture = {}) {
        ASSERT_NO_FATAL_FAILURE(UnpackSampleGame(folder));
        const standin::SampleCatalogue catalogue = standin::SampleCatalogue::Default();
        const standin::SampleGame* sample = catalogue.Game(42);
        GAMEINFO game;
        ASSERT_TRUE(ParseGameInfoText(platform::Utf16FromCp936(sample->gameInfoXml), &game, 42));
        game.State = kStateInstalled;
        game.InstallPath = platform::Utf16FromUtf8(folder);
        if (!picture.empty()) game.SmallHeadPicFile = picture;
        GameLibrary()->AddGame(&game);
    }

    // The user asks for a scan of one folder: the folder dialog, then the notice before the scan.
    void StartScanOf(const std::string& folder) {
        skintest::WhenModal([this, folder](QWidget* modal) {
            auto* paths = qobject_cast<CScanPathDialog*>(modal);
            if (paths == nullptr) return Refuse(modal);
            paths->ChoosePathButton()->click();
            paths->FolderEdit()->setText(QString::fromStdString(folder));
            skintest::WhenModal([](QWidget* box) { static_cast<QDialog*>(box)->done(IDOK); },
                                paths);
            static_cast<QAbstractButton*>(paths->GetDlgItem(IDOK))->click();
        });
        Explorer()->Button(CMyGameExplorer::IDC_SCAN)->click();
        ASSERT_TRUE(Explorer()->IsScanning());
    }

    // Ends a dialog that a test did not expect, so that the test fails instead of hanging in it.
    static void Refuse(QWidget* modal) {
        ADD_FAILURE() << "unexpected dialog " << modal->metaObject()->className() << " \""
                      << modal->windowTitle().toStdString() << "\"";
        static_cast<QDialog*>(modal)->reject();
    }

    CGameInfoBigPage* BigTileOf(int32_t id) const {
        return qobject_cast<CGameInfoBigPage*>(Explorer()->TileOf(id));
    }
};

TEST_F(MainWindowGames, AScanFindsTheSampleGameUnpackedFromItsPublishedArchive) {
    // The stand-in's own feature list, fetched at the start, against the files that the sample
    // game's archive installs.
    const std::string folder = tmp.File("disk/星际远征/");
    UnpackSampleGame(folder);
    Open();
    ASSERT_NE(g_ScanThread, nullptr);
    const size_t signatures = standin::SampleCatalogue::Default().games.size();
    ASSERT_TRUE(skintest::SpinUntil([&] { return g_ScanThread->SignatureCount() == signatures; }));
    ShowMyGames();

    // One signature fits, so the game is handed over during the walk without a question.
    StartScanOf(tmp.File("disk"));
    ASSERT_TRUE(skintest::SpinUntil([&] { return !Explorer()->IsScanning(); }, 60000));
    GAMEINFO game;
    ASSERT_TRUE(GameLibrary()->GetGame(42, &game));
    EXPECT_EQ(game.State, kStateFoundByScanner);
    EXPECT_EQ(game.CnName, u"星际远征");
    EXPECT_EQ(game.InstallPath, platform::Utf16FromUtf8(folder));
    EXPECT_EQ(game.ExeName, u"bin/game42.sh");
    EXPECT_NE(BigTileOf(42), nullptr);
    // Only that game was found.
    GameListIndex index;
    ASSERT_EQ(ReadGameListFile(program + "/" + kGameListFileName, index), GameListRead::kRead);
    ASSERT_EQ(index.games.size(), 1u);
    EXPECT_EQ(index.games[0].id, 42);
}

TEST_F(MainWindowGames, AScanAsksFromItsThreadWhichGameAFileIsAndTheChoiceGetsATile) {
    // The platform's feature list names two games with the same executable and content.
    const std::string executable = "#!/bin/sh\n# the racer\n";
    const std::string features =
        gamestest::FeaturesXml({{42, "星际远征", "BIN\\GAME.EXE", executable},
                                {7, "极速赛车", "BIN\\GAME.EXE", executable}});
    standIn.gameSite->ScriptAnswer("/gameInfo/Features.zip", 200,
                                   standin::BuildZip({{"Features.xml", features}}), 100);
    const std::string folder = tmp.File("disk/racer/");
    fs::create_directories(folder + "bin");
    testsupport::WriteFile(folder + "bin/game.exe", executable);
    Open();
    // The client fetched the list at its start and handed it to its scanner.
    ASSERT_NE(g_ScanThread, nullptr);
    ASSERT_TRUE(skintest::SpinUntil([] { return g_ScanThread->SignatureCount() == 2; }));
    ShowMyGames();

    StartScanOf(tmp.File("disk"));

    // The scanner asks once its walk is over.  While it waits for the answer, the main window
    // goes on handling what other threads send it.
    QStringList options;
    bool scanRanMeanwhile = false;
    std::atomic<bool> windowAnswered{false};
    QString statusMeanwhile;
    const std::u16string status = u"主窗口仍在响应";
    std::thread sender;
    skintest::WhenModal([&](QWidget* modal) {
        auto* selection = qobject_cast<CSelectGameDialog*>(modal);
        if (selection == nullptr) return Refuse(modal);
        for (QRadioButton* option : selection->Options()) options << option->text();
        scanRanMeanwhile = Explorer()->IsScanning();
        fs::create_directories(TOVI_SCREENSHOT_DIR);
        skintest::Grab(selection).save(QStringLiteral(TOVI_SCREENSHOT_DIR "/select_game.png"));
        sender = std::thread([&] {
            windowAnswered =
                dialog->Port()->Send(WM_STATUS_TEXT, 0, reinterpret_cast<intptr_t>(&status)) == 1;
        });
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        auto* poll = new QTimer(selection);
        QObject::connect(poll, &QTimer::timeout, selection, [&, selection, poll, deadline] {
            if (!windowAnswered && std::chrono::steady_clock::now() < deadline) return;
            poll->stop();
            statusMeanwhile = dialog->StatusLine()->text();
            // The user picks the second game and confirms.
            if (selection->Options().size() > 1) selection->Options()[1]->click();
            static_cast<QAbstractButton*>(selection->GetDlgItem(IDOK))->click();
        });
        poll->start(5);
    });
    ASSERT_TRUE(skintest::SpinUntil([&] { return !Explorer()->IsScanning(); }, 60000));
    if (sender.joinable()) sender.join();
    EXPECT_EQ(options, QStringList({QStringLiteral("星际远征"), QStringLiteral("极速赛车")}));
    EXPECT_TRUE(scanRanMeanwhile);
    EXPECT_TRUE(windowAnswered);
    EXPECT_EQ(statusMeanwhile, QString::fromStdU16String(status));

    // The chosen game is in the library, completed from the platform's record, with its tile.
    GAMEINFO game;
    EXPECT_FALSE(GameLibrary()->GetGame(42, &game));
    ASSERT_TRUE(GameLibrary()->GetGame(7, &game));
    EXPECT_EQ(game.State, kStateFoundByScanner);
    EXPECT_EQ(game.InstallPath, platform::Utf16FromUtf8(folder));
    EXPECT_EQ(game.ExeName, u"bin/game.exe");
    const std::vector<uint32_t> asked = standIn.GameInfoRequests();
    EXPECT_NE(std::find(asked.begin(), asked.end(), 7u), asked.end());
    EXPECT_TRUE(fs::exists(folder + kRunStepFileName));
    EXPECT_NE(BigTileOf(7), nullptr);
    EXPECT_EQ(Explorer()->TileOf(42), nullptr);
    EXPECT_EQ(Explorer()->Button(CMyGameExplorer::IDC_SCAN)->text(), QStringLiteral("开始扫描"));

    // ... and in its files.
    GameListIndex index;
    ASSERT_EQ(ReadGameListFile(program + "/" + kGameListFileName, index), GameListRead::kRead);
    ASSERT_EQ(index.games.size(), 1u);
    EXPECT_EQ(index.games[0].id, 7);
    GAMEINFO stored;
    ASSERT_TRUE(ReadGameInfoFile(program + "/" + GameInfoFileName(7), &stored));
    EXPECT_EQ(stored.CnName, u"极速赛车");
    EXPECT_EQ(stored.InstallPath, platform::Utf16FromUtf8(folder));
}

TEST_F(MainWindowGames, AGameAddedByHandIsIdentifiedAgainstTheFeatureListWhenItMatches) {
    const std::string executable = "star program";
    const std::string features =
        gamestest::FeaturesXml({{42, "星际远征", "BIN\\STAR.EXE", executable}});
    standIn.gameSite->ScriptAnswer("/gameInfo/Features.zip", 200,
                                   standin::BuildZip({{"Features.xml", features}}), 100);
    const std::string known = tmp.File("mine/star/bin/star.exe");
    const std::string unknown = tmp.File("mine/own/play.sh");
    fs::create_directories(tmp.File("mine/star/bin"));
    fs::create_directories(tmp.File("mine/own"));
    testsupport::WriteFile(known, executable);
    testsupport::WriteFile(unknown, "#!/bin/sh\n");
    Open();
    ASSERT_NE(g_ScanThread, nullptr);
    ASSERT_TRUE(skintest::SpinUntil([] { return g_ScanThread->SignatureCount() == 1; }));
    ShowMyGames();

    struct Case {
        const char* name;
        std::string exe;
        int categoryIndex;
        int32_t id;  // the game as the library keeps it
        const char16_t* cnName;
        uint32_t state;
        std::u16string installPath;
        const char* notice;  // the box shown before the game is added, or null
    };
    const Case cases[] = {
        {"星际", known, 0, 42, u"星际远征", kStateFoundByScanner,
         platform::Utf16FromUtf8(tmp.File("mine/star/")),
         "已经扫描到相关的游戏信息，将按扫描的信息添加到本地游戏库！"},
        {"自己的游戏", unknown, 1, kFirstHandAddedGameId, u"自己的游戏", kStateAddedByHand,
         platform::Utf16FromUtf8(tmp.File("mine/own/")), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString notice;
        skintest::WhenModal([&](QWidget* modal) {
            auto* add = qobject_cast<CAddGameDialog*>(modal);
            if (add == nullptr) return Refuse(modal);
            add->NameEdit()->setText(QString::fromUtf8(c.name));
            add->ExeEdit()->setText(QString::fromStdString(c.exe));
            add->CategoryList()->setCurrentIndex(c.categoryIndex);
            skintest::WhenModal(
                [&](QWidget* modal) {
                    auto* box = qobject_cast<CPopupBox*>(modal);
                    if (box == nullptr) return Refuse(modal);
                    notice = box->TextStatic()->text();
                    box->done(IDOK);
                },
                add);
            static_cast<QAbstractButton*>(add->GetDlgItem(IDOK))->click();
        });
        Explorer()->Button(CMyGameExplorer::IDC_ADD)->click();
        // The tile comes with the game, the run file after it (the addition runs on a worker);
        // the notice was the only question.
        ASSERT_TRUE(skintest::SpinUntil(
            [&] { return Explorer()->TileOf(c.id) != nullptr && WaitForServiceWork(0); }));
        if (c.notice != nullptr)
            EXPECT_EQ(notice, QString::fromUtf8(c.notice));
        else
            EXPECT_TRUE(notice.isEmpty()) << notice.toStdString();
        GAMEINFO game;
        ASSERT_TRUE(GameLibrary()->GetGame(c.id, &game));
        EXPECT_EQ(game.CnName, c.cnName);
        EXPECT_EQ(game.State, c.state);
        EXPECT_EQ(game.InstallPath, c.installPath);
        EXPECT_TRUE(fs::exists(platform::Utf8FromUtf16(c.installPath) + kRunStepFileName));
    }
    GAMEINFO own;
    ASSERT_TRUE(GameLibrary()->GetGame(kFirstHandAddedGameId, &own));
    EXPECT_EQ(own.CategoryID, kCategoryOnline);
    GameListIndex index;
    ASSERT_EQ(ReadGameListFile(program + "/" + kGameListFileName, index), GameListRead::kRead);
    EXPECT_EQ(index.games.size(), 2u);
}

TEST_F(MainWindowGames, TheFirstInstalledGameStandsAtTheTopOfMyGamesInProportion) {
    // A fresh profile: my games has never been shown when the first game is installed.  Its
    // picture is 100 x 75, a round badge on green.
    Open();
    QImage art(100, 75, QImage::Format_RGB32);
    art.fill(QColor(0x30, 0x90, 0x30));
    {
        QPainter p(&art);
        p.setBrush(QColor(0xF0, 0xC0, 0x20));
        p.drawEllipse(QRect(25, 5, 50, 50));
    }
    const QString pictureFile = QString::fromStdString(program + "/data/img/42_small.png");
    ASSERT_TRUE(art.save(pictureFile));
    InstallSampleGame(tmp.File("games/星际远征/"), pictureFile.toStdU16String());
    ShowMyGames();
    QCoreApplication::processEvents();

    CMyGameExplorer* explorer = Explorer();
    CGamePage* page = explorer->GetCategoryPage(1);
    CGameInfoBigPage* tile = BigTileOf(42);
    ASSERT_NE(page, nullptr);
    ASSERT_NE(tile, nullptr);
    auto placeOf = [explorer](const QWidget* w) { return w->mapTo(explorer, QPoint(0, 0)); };
    // The group at the top of the content, its header within the panel's width, the tile under
    // the header.
    auto checkLayout = [&](const char* when) {
        const QWidget* view = explorer->CurrentView();
        ASSERT_EQ(view, explorer->Grid()) << when;
        const QPoint header = placeOf(page->TitleBar());
        EXPECT_LE(header.y(), view->y() + 3) << when;
        EXPECT_LE(header.x() + page->TitleBar()->width(), view->x() + view->width()) << when;
        EXPECT_GE(page->TitleBar()->width(), view->width() - 40) << when;
        EXPECT_EQ(placeOf(tile).y(), header.y() + page->TitleBar()->height() + 3) << when;
        EXPECT_TRUE(tile->isVisible()) << when;
    };
    checkLayout("first visit");
    const QPoint first = placeOf(tile);
    skintest::Grab(dialog.get())
        .save(QStringLiteral(TOVI_SCREENSHOT_DIR "/my_games_first_install.png"));

    // The picture keeps its proportions inside its frame.
    const QRect drawn = tile->Picture()->PictureRect();
    ASSERT_FALSE(drawn.isEmpty());
    EXPECT_NEAR(drawn.width() * 75.0 / drawn.height(), 100.0, 3.0);
    EXPECT_TRUE(QRect(QPoint(0, 0), tile->Picture()->size()).contains(drawn));

    // Away and back: the tile stands where it stood.
    Panel()->Button(CGameListFrame::IDC_NEW)->click();
    QCoreApplication::processEvents();
    ShowMyGames();
    QCoreApplication::processEvents();
    checkLayout("second visit");
    EXPECT_EQ(placeOf(tile), first);

    // A wider window: the header follows the new width at once.
    dialog->resize(1100, 700);
    QCoreApplication::processEvents();
    checkLayout("wider window");
    dialog->resize(800, 600);
    QCoreApplication::processEvents();
    checkLayout("narrow again");
    EXPECT_EQ(placeOf(tile), first);
}

TEST_F(MainWindowGames, AGameAddedByHandMustBeAnExistingProgramNamedByItsFullPath) {
    const std::string program = tmp.File("mine/own/play.sh");
    fs::create_directories(tmp.File("mine/own"));
    testsupport::WriteFile(program, "#!/bin/sh\n");
    Open();
    ShowMyGames();
    struct Case {
        const char* what;
        std::string exe;
        bool added;
    };
    const Case cases[] = {
        {"relative", "mine/own/play.sh", false},
        {"missing", tmp.File("mine/own/gone.sh"), false},
        {"a folder", tmp.File("mine/own"), false},
        {"a valid program", program, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString complaint;
        bool stayed = false;
        skintest::WhenModal([&](QWidget* modal) {
            auto* add = qobject_cast<CAddGameDialog*>(modal);
            if (add == nullptr) return Refuse(modal);
            add->NameEdit()->setText(QStringLiteral("自己的游戏"));
            add->ExeEdit()->setText(QString::fromStdString(c.exe));
            skintest::WhenModal(
                [&](QWidget* box) {
                    if (auto* popup = qobject_cast<CPopupBox*>(box))
                        complaint = popup->TextStatic()->text();
                    static_cast<QDialog*>(box)->done(IDOK);
                },
                add);
            static_cast<QAbstractButton*>(add->GetDlgItem(IDOK))->click();
            stayed = add->isVisible();
            if (stayed) add->done(IDCANCEL);
        });
        Explorer()->Button(CMyGameExplorer::IDC_ADD)->click();
        if (c.added) {
            ASSERT_TRUE(skintest::SpinUntil([&] {
                return Explorer()->TileOf(kFirstHandAddedGameId) != nullptr &&
                       WaitForServiceWork(0);
            }));
            EXPECT_TRUE(complaint.isEmpty()) << complaint.toStdString();
            EXPECT_TRUE(fs::exists(tmp.File("mine/own/") + kRunStepFileName));
            GAMEINFO game;
            ASSERT_TRUE(GameLibrary()->GetGame(kFirstHandAddedGameId, &game));
            EXPECT_EQ(game.InstallPath, platform::Utf16FromUtf8(tmp.File("mine/own/")));
        } else {
            EXPECT_TRUE(stayed);
            EXPECT_EQ(complaint, QStringLiteral("请正确输入游戏执行文件名称!"));
            // Nothing was added: no game, no tile, no run file next to the path given.
            ASSERT_TRUE(skintest::SpinUntil([] { return WaitForServiceWork(0); }));
            QCoreApplication::processEvents();
            GAMEINFO game;
            EXPECT_FALSE(GameLibrary()->GetGame(kFirstHandAddedGameId, &game));
            EXPECT_EQ(Explorer()->TileOf(kFirstHandAddedGameId), nullptr);
            EXPECT_FALSE(fs::exists(tmp.File("mine/own/") + kRunStepFileName));
        }
    }
}

TEST_F(MainWindowGames, AReportAndTheUninstallOfALargeFolderLeaveTheWindowAnswering) {
    // The game-info site holds the report until the test lets it go.
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    bool releasedInTime = false;  // the window let it go while it held it
    std::vector<std::string> reports;
    standIn.site.Route("/GameErrorCollect.aspx", [&](const standin::HttpRequest& request) {
        std::unique_lock lock(mutex);
        reports.push_back(request.target);
        releasedInTime = cv.wait_for(lock, 20s, [&] { return release; });
        return standin::HttpResponse::Text(200, "1");
    });
    auto reportCount = [&] {
        std::lock_guard lock(mutex);
        return reports.size();
    };
    Open();
    const std::string folder = tmp.File("games/星际远征/");
    InstallSampleGame(folder);
    // A large game: many folders of many files.
    for (int d = 0; d < 100; ++d) {
        const std::string sub = folder + "data/" + std::to_string(d) + "/";
        fs::create_directories(sub);
        for (int f = 0; f < 100; ++f) testsupport::WriteFile(sub + std::to_string(f) + ".dat", "x");
    }
    ShowMyGames();
    CGameInfoBigPage* tile = BigTileOf(42);
    ASSERT_NE(tile, nullptr);
    // The GUI thread's own timer.
    QTimer ticker;
    int ticks = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(5);

    skintest::WhenModal([&](QWidget* modal) {
        auto* report = qobject_cast<CGameBugInfoDialog*>(modal);
        if (report == nullptr) return Refuse(modal);
        report->TypeList()->setCurrentIndex(3);
        report->TextEdit()->setPlainText(QStringLiteral("打不开"));
        static_cast<QAbstractButton*>(report->GetDlgItem(IDOK))->click();
    });
    tile->Button(CGameInfoBigPage::IDC_REPORT)->click();
    ASSERT_TRUE(skintest::SpinUntil([&] { return reportCount() == 1; }));
    // The site has the report and holds it: the window goes on meanwhile.
    const int heldFrom = ticks;
    EXPECT_TRUE(skintest::SpinUntil([&] { return ticks >= heldFrom + 10; }, 20000));
    EXPECT_EQ(reportCount(), 1u);
    {
        std::lock_guard lock(mutex);
        release = true;
        EXPECT_NE(reports[0].find("game_id=42&bug_type=3"), std::string::npos) << reports[0];
    }
    cv.notify_all();
    ASSERT_TRUE(skintest::SpinUntil([] { return WaitForServiceWork(0); }));
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(releasedInTime);
    }

    // The uninstall deletes the folder on a worker: the timer keeps firing while it goes.
    int ticksWhileDeleting = 0;
    bool deleting = false;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (deleting && fs::exists(folder + "data")) ++ticksWhileDeleting;
    });
    skintest::WhenModal([&](QWidget* modal) {
        auto* uninstall = qobject_cast<CUninstallDialog*>(modal);
        if (uninstall == nullptr) return Refuse(modal);
        uninstall->DeleteFilesBox()->setChecked(true);
        static_cast<QAbstractButton*>(uninstall->GetDlgItem(IDOK))->click();
    });
    tile->Button(CGameInfoBigPage::IDC_UNINSTALL)->click();  // the tile goes with the game
    deleting = true;
    ASSERT_TRUE(skintest::SpinUntil([&] { return !fs::exists(folder); }, 60000));
    EXPECT_GT(ticksWhileDeleting, 0);
    GAMEINFO game;
    EXPECT_FALSE(GameLibrary()->GetGame(42, &game));
    EXPECT_TRUE(skintest::SpinUntil([&] { return Explorer()->TileOf(42) == nullptr; }));
    // Nothing was left to report: no box.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(MainWindowGames, ATilesRunButtonStartsTheInstalledSampleGame) {
    Open();
    const std::string folder = tmp.File("games/星际远征/");
    InstallSampleGame(folder);
    ShowMyGames();
    CGameInfoBigPage* tile = BigTileOf(42);
    ASSERT_NE(tile, nullptr);
    tile->Button(CGameInfoBigPage::IDC_RUN)->click();
    // The run steps start the set-up once, waited for, then the game; each leaves its mark
    // beside the game's program.
    const std::string marks = folder + "bin/ran-42.txt";
    EXPECT_TRUE(skintest::SpinUntil([&] {
        return fs::exists(marks) && testsupport::ReadFile(marks) == "42 setup\n42 play\n";
    })) << (fs::exists(marks) ? testsupport::ReadFile(marks) : "no marks");
}

TEST_F(MainWindowGames, ATilesMorePanelShowsTheGamesToolsAndNewsAndGoesWhenLeft) {
    Open();
    InstallSampleGame(tmp.File("games/星际远征/"));
    ShowMyGames();
    CGameInfoBigPage* tile = BigTileOf(42);
    ASSERT_NE(tile, nullptr);
    tile->Button(CGameInfoBigPage::IDC_NEWS)->click();
    // The panel comes once the platform answered, with the game's tools and news.
    CMoreFuncDialog* panel = nullptr;
    ASSERT_TRUE(skintest::SpinUntil([&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* more = qobject_cast<CMoreFuncDialog*>(window); more && more->isVisible())
                panel = more;
        return panel != nullptr;
    }));
    GAMEINFO tools;
    const standin::SampleCatalogue catalogue = standin::SampleCatalogue::Default();
    ASSERT_TRUE(ParseGameToolsText(platform::Utf16FromCp936(catalogue.Game(42)->toolsXml), &tools));
    ASSERT_EQ(panel->ToolCount(), static_cast<int>(tools.Tools.size()));
    EXPECT_EQ(panel->ToolLink(0, false)->text(), QString::fromStdU16String(tools.Tools[0].Name));
    ASSERT_EQ(panel->NewsCount(), 1);
    EXPECT_EQ(panel->NewsLink(0)->text(), QStringLiteral("新版本上线"));
    // It is the active window, so that turning away hides it: the user goes back to the main
    // window, and the panel hides.
    ASSERT_TRUE(skintest::SpinUntil([&] { return panel->isActiveWindow(); }, 10000));
    dialog->activateWindow();
    EXPECT_TRUE(skintest::SpinUntil([&] { return !panel->isVisible(); }, 10000));
}

}  // namespace
