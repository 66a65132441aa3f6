// The tiles' actions and the game dialogs: running, uninstalling, the more-functions panel, the
// scanner's game selection and adding a game by hand.

#include "featurelisttext.h"
#include "gamestestsupport.h"

#include "skin/linkbutton.h"
#include "skin/skinstatic.h"
#include "skintestsupport.h"
#include "skin/dialoghost.h"
#include "skin/popupbox.h"
#include "ui/games/addgamedialog.h"
#include "ui/games/gamebuginfodialog.h"
#include "ui/games/morefuncdialog.h"
#include "ui/games/scanpathdialog.h"
#include "ui/games/selectgamedialog.h"
#include "ui/games/uninstalldialog.h"

#include "platform/codepage.h"
#include "services/rungamethread.h"
#include "services/runsteps.h"
#include "services/scanthread.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTimer>

#include <sys/stat.h>

#include <filesystem>
#include <memory>

namespace {

namespace fs = std::filesystem;
using gamestest::FeaturesXml;
using gamestest::GameScreens;
using gamestest::Signature;

// Ports for the threads: a game's run thread and the scanner ask the user through them.
class NoMainWindow : public IMainWindowPort {
public:
    // With these answers a send yields 0 and a post reports that nothing was queued, so the run
    // thread gets no help from a window.
    intptr_t Send(uint32_t, uintptr_t, intptr_t) override { return 0; }
    bool Post(uint32_t, uintptr_t, intptr_t) override { return false; }
};

// Message boxes are answered with OK at once and counted; the counter is atomic because the asking
// thread need not be the test's. A game selection goes on to the real dialog, which the test then
// has to answer.
class UserDialogs : public IDialogPort {
public:
    std::atomic<int> boxes{0};
    int ShowMessageBox(const MessageBoxRequest&) override {
        ++boxes;
        return kAnswerOk;
    }
    int RunGameSelection(const GameSelectionRequest& request, GameSelection& selection) override {
        return AskGameSelection(request, selection);
    }
};

// Adds the thread ports and an optional scanner to the screens of the base fixture. The scanner
// exists only in tests that call StartScanner, so the teardown has to cope with a null pointer.
class GameDialogs : public GameScreens {
protected:
    // The order matters: run threads and scanner hold pointers to the dialogs, the window and the
    // library, so they have to stop before the base fixture takes its part down. The global
    // pointer is cleared as well, so the next test does not find a scanner that is gone.
    void TearDown() override {
        StopRunGameThreads();
        if (scanner) {
            scanner->Stop();
            scanner.reset();
        }
        g_ScanThread = nullptr;
        GameScreens::TearDown();
    }

    // Brings up a scanner that knows exactly the given signatures. The list is written before the
    // thread starts, and the wait ends once the scanner counts as many signatures as were passed
    // in. A failed ASSERT leaves only this helper; the calling test goes on.
    void StartScanner(const std::vector<Signature>& signatures) {
        testsupport::WriteFile(dir.File("data/Features.xml"), FeaturesXml(signatures));
        ScanThreadSettings settings;
        settings.programFolder = dir.path();
        settings.mainWindow = window.get();
        settings.dialogs = &dialogs;
        settings.library = library.get();
        scanner = std::make_unique<CScanThread>(settings);
        g_ScanThread = scanner.get();
        ASSERT_TRUE(scanner->Start());
        ASSERT_TRUE(pagetest::SpinUntil(
            [&] { return scanner->SignatureCount() == signatures.size(); }, 10000));
        library->SetServices({nullptr, &dialogs, nullptr});
    }

    // Creates the parent folders first, so a test can name a file several levels down. The full
    // path is returned because the dialogs are given full paths.
    std::string MakeFile(const std::string& relative, const std::string& content) {
        const std::string path = dir.File(relative);
        fs::create_directories(fs::path(path).parent_path());
        testsupport::WriteFile(path, content);
        return path;
    }

    NoMainWindow noWindow;
    UserDialogs dialogs;
    std::unique_ptr<CScanThread> scanner;
};

// Follows one click on Run through to the game's own process: the tile sends the window a message,
// the hook below starts the run thread, and the script leaves a file behind.
TEST_F(GameDialogs, RunButtonStartsTheInstalledGameAndPutsItsTileFirst) {
    Install(801, "星际远征", kCategorySingle);
    Install(802, "三国志", kCategorySingle);
    GAMEINFO game;
    ASSERT_TRUE(library->GetGame(801, &game));
    // The install path is expected to end with a slash, since file names are appended to it
    // directly here.
    const std::string folder = platform::Utf8FromUtf16(game.InstallPath);
    fs::create_directories(folder);
    // The script names its marker without a folder. Finding it in the install folder therefore
    // also proves that the game was started with that folder as its working directory.
    testsupport::WriteFile(folder + "game.sh", "#!/bin/sh\necho started > marker.txt\n");
    ::chmod((folder + "game.sh").c_str(), 0755);
    ASSERT_TRUE(CreateRunStepFile("game.sh", folder + kRunStepFileName));
    // The main window's part: the game's run thread in its install folder.
    window->onRun = [&](int32_t id) {
        // The hook reads the record from the library by the id in the message, so a wrong id would
        // fail here. The request carries name and folder in code page 936, hence the conversion
        // from the record's UTF-16.
        GAMEINFO record;
        ASSERT_TRUE(library->GetGame(id, &record));
        RunGameRequest request{id, 0, platform::Cp936FromUtf16(record.CnName),
                               platform::Cp936FromUtf16(record.InstallPath)};
        EXPECT_TRUE(StartGameOfRequest(request, &noWindow, &dialogs, 60000));
    };
    panel->ReloadLocalGames();
    panel->Explorer()->ShowGames(1);
    CGamePage* page = panel->Explorer()->GetCategoryPage(kCategorySingle);
    auto* tile = qobject_cast<CGameInfoBigPage*>(panel->Explorer()->TileOf(801));
    ASSERT_NE(tile, nullptr);
    // The tile order is read from the second child on. Checking before the click that 801 is not
    // in front makes the same check after the click meaningful.
    ASSERT_NE(std::next(page->Children().begin())->first, tile);  // 802 came later, stands first
    tile->Button(CGameInfoBigPage::IDC_RUN)->click();
    EXPECT_EQ(window->Count(WM_TV_RUNGAME), 1);
    EXPECT_EQ(std::next(page->Children().begin())->first, tile);
    // The game's program writes its marker once it runs.
    EXPECT_TRUE(pagetest::SpinUntil(
        [&] {
            // The shell creates the file before echo fills it, so its existence alone is not
            // enough; the content has to be there too.
            return fs::exists(folder + "marker.txt") &&
                   testsupport::ReadFile(folder + "marker.txt") == "started\n";
        },
        15000));
}

// Takes the same steps through four outcomes and compares three results: whether the record is
// left, whether the files are left, and whether a report box appeared.
TEST_F(GameDialogs, UninstallKeepsOrDeletesTheFolderAndReportsAFolderThatStays) {
    struct Case {
        const char* name;
        bool confirm;
        bool deleteFolder;
        bool protectedFolder;  // the record names the program folder itself
        bool gameStays;
        bool folderStays;
        bool reported;
    };
    // In the cancelled case the delete box is ticked on purpose, to show that the tick has no
    // effect without OK. In the refused case the record goes although the files stay, and that is
    // the one case with a report.
    const Case cases[] = {
        {"cancelled", false, true, false, true, true, false},
        {"kept folder", true, false, false, false, true, false},
        {"deleted folder", true, true, false, false, false, false},
        {"refused folder", true, true, true, false, true, true},
    };
    int32_t id = 900;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases use the ids 901 to 904, so a record left by one case, as after the cancelled
        // one, cannot be mistaken for the next.
        ++id;
        Install(id, "卸载我", kCategoryOnline);
        GAMEINFO game;
        ASSERT_TRUE(library->GetGame(id, &game));
        if (c.protectedFolder) {
            // The record now names the program folder itself, with the slash that the file names
            // below rely on. Ticking the delete box must not remove this folder.
            game.InstallPath = QString::fromStdString(dir.path() + "/").toStdU16String();
            library->UpdateGame(id, &game);
        }
        const std::string folder = platform::Utf8FromUtf16(game.InstallPath);
        fs::create_directories(folder + "bin");
        testsupport::WriteFile(folder + "bin/game.exe", "x");
        panel->ReloadLocalGames();
        auto* tile = qobject_cast<CGameInfoBigPage*>(panel->Explorer()->TileOf(id));
        ASSERT_NE(tile, nullptr);
        QString reportTitle;
        // The handler is armed before the click on the tile, because that click opens a modal
        // dialog and does not return until the dialog is answered.
        skintest::WhenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<CUninstallDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->Text()->text(), QStringLiteral("确认卸载游戏《卸载我》吗？"));
            dialog->DeleteFilesBox()->setChecked(c.deleteFolder);
            // The report box appears after this dialog has been confirmed, so its handler has to
            // be in place before the OK click below.
            if (c.reported)
                skintest::WhenModal(
                    [&](QWidget* box) {
                        reportTitle = box->windowTitle();
                        static_cast<QDialog*>(box)->done(IDOK);
                    },
                    dialog);
            if (c.confirm)
                static_cast<QAbstractButton*>(dialog->GetDlgItem(IDOK))->click();
            else
                dialog->done(IDCANCEL);
        });
        tile->Button(CGameInfoBigPage::IDC_UNINSTALL)->click();
        // The uninstall runs on a worker; its report comes afterwards.
        const QString expectedReport = c.reported ? QStringLiteral("卸载游戏") : QString();
        // For a cancelled uninstall the first three conditions hold from the start, so the service
        // work is asked about as well; otherwise the loop could end before a worker had done
        // something wrong.
        pagetest::SpinUntil(
            [&] {
                return library->GetGame(id, &game) == c.gameStays &&
                       fs::exists(folder + "bin/game.exe") == c.folderStays &&
                       reportTitle == expectedReport && WaitForServiceWork(0);
            },
            10000);
        // The result of the wait is not checked. After a timeout these lines show which of the
        // three states is wrong.
        EXPECT_EQ(library->GetGame(id, &game), c.gameStays);
        EXPECT_EQ(fs::exists(folder + "bin/game.exe"), c.folderStays);
        EXPECT_EQ(reportTitle, expectedReport);
    }
    // The last case pointed the uninstall at the program folder, so its data folder must have
    // survived.
    EXPECT_TRUE(fs::exists(dir.File("data")));
}

// Fills one panel twice, as two requests in a row would, and then checks texts, links and dates of
// the second filling.
TEST_F(GameDialogs, MoreFunctionsShowsToolsAndNewsAsPlainTextAndHidesWhenLeft) {
    const auto catalogue = standin::SampleCatalogue::Default();
    const standin::SampleGame* sample = catalogue.Game(42);
    ASSERT_NE(sample, nullptr);
    GAMEINFO tools;
    ASSERT_TRUE(ParseGameToolsText(platform::Utf16FromCp936(sample->toolsXml), &tools));
    // The checks below use tool 0 as a real tool, so the sample must supply at least one.
    ASSERT_FALSE(tools.Tools.empty());
    CMoreFuncDialog panelDialog;
    // Without the Clear in each round the second one would add to the first, and the ids and
    // counts checked below would not match.
    for (int round = 0; round < 2; ++round) {
        panelDialog.Clear();
        for (const GAMETOOL& tool : tools.Tools)
            panelDialog.AddTool(QString::fromStdU16String(tool.Name),
                                QString::fromStdU16String(tool.Url),
                                QString::fromStdU16String(tool.DownUrl));
        // This hostile entry is added after the sample's tools, so its index equals their number.
        // Neither of its two addresses is a web page.
        panelDialog.AddTool(QStringLiteral("<b>A&B</b>"), QStringLiteral("javascript:alert(1)"),
                            QStringLiteral("file:///etc/passwd"));
        panelDialog.AddNews(QStringLiteral("新版本上线"), QStringLiteral("2009-06-01 10:20"),
                            QStringLiteral("http://127.0.0.1:9/news/42"));
        panelDialog.AddNews(QStringLiteral("<i>攻略</i>"), QStringLiteral("2009-06-02"),
                            QStringLiteral("https://127.0.0.1:9/guide"));
        // A second request starts again from the first ids.
        EXPECT_EQ(panelDialog.ToolLink(0, false)->objectName(), QStringLiteral("4101"));
        EXPECT_EQ(panelDialog.NewsLink(0)->objectName(), QStringLiteral("4001"));
    }
    // The extra one is the entry with markup, added after the sample's tools.
    EXPECT_EQ(panelDialog.ToolCount(), static_cast<int>(tools.Tools.size()) + 1);
    EXPECT_EQ(panelDialog.NewsCount(), 2);
    EXPECT_EQ(panelDialog.ToolLink(0, false)->text(), QStringLiteral("补丁"));
    EXPECT_TRUE(panelDialog.ToolLink(0, true)->isEnabled());
    // Markup and "&" stay text; an address that is no web page opens nothing.
    CLinkButton* odd = panelDialog.ToolLink(static_cast<int>(tools.Tools.size()), false);
    EXPECT_EQ(odd->text(), QStringLiteral("<b>A&B</b>"));
    // Qt reads "&B" in a button's text as a mnemonic and would set Alt+B, so an empty shortcut
    // shows that the ampersand was taken as plain text.
    EXPECT_TRUE(odd->shortcut().isEmpty());
    EXPECT_FALSE(odd->isEnabled());
    EXPECT_FALSE(panelDialog.ToolLink(static_cast<int>(tools.Tools.size()), true)->isEnabled());
    // The date is the part before the first blank: "2009-06-01 10:20" gives "2009-06-01", and the
    // time is dropped.
    EXPECT_EQ(panelDialog.NewsDate(0)->text(), QStringLiteral("2009-06-01"));
    EXPECT_EQ(panelDialog.NewsDate(1)->text(), QString());  // no blank: no date
    EXPECT_EQ(panelDialog.NewsDate(0)->textFormat(), Qt::PlainText);

    // A news link opens its page in the client.
    panelDialog.show();
    panelDialog.NewsLink(0)->click();
    ASSERT_FALSE(window->searchUrls.empty());
    EXPECT_EQ(window->searchUrls.back(), QStringLiteral("http://127.0.0.1:9/news/42"));
    pagetest::SaveScreenshot(&panelDialog, "more_functions");
    // Losing the activation hides it.
    QEvent deactivate(QEvent::WindowDeactivate);
    // The event is sent directly, which needs no second window and no window manager, and it has
    // been handled when sendEvent returns.
    QApplication::sendEvent(&panelDialog, &deactivate);
    EXPECT_FALSE(panelDialog.isVisible());
}

TEST_F(GameDialogs, ScannerAsksFromItsThreadWhileTheWindowRunsAndTheChoiceGetsATile) {
    // Both signatures have the same executable and content and therefore the same hash, so the
    // file fits both games and the scanner has to ask. The file created below is in lower case
    // with slashes, so it also has to match "BIN\GAME.EXE" despite case and separator.
    StartScanner({{42, "星际远征", "BIN\\GAME.EXE", "abc"}, {7, "极速赛车", "BIN\\GAME.EXE", "abc"}});
    MakeFile("tree/racer/bin/game.exe", "abc");
    panel->ReloadLocalGames();
    bool ranMeanwhile = false;
    QStringList options;
    skintest::WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<CSelectGameDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        for (QRadioButton* option : dialog->Options()) options << option->text();
        // The main window's loop keeps running while the scanner waits for the answer.
        QTimer::singleShot(20, dialog, [&ranMeanwhile, dialog] {
            ranMeanwhile = true;
            dialog->Options()[1]->setChecked(true);
            dialog->OnOK();
        });
    });
    const std::u16string folder = QString::fromStdString(dir.File("tree/")).toStdU16String();
    // The path list has one entry, the folder that holds the matching file. The call returns while
    // the scan goes on, so the result is awaited below.
    scanner->ScanPaths(&folder, 1);
    ASSERT_TRUE(
        pagetest::SpinUntil([&] { return window->Count(WM_SCAN_FINISHED) == 1; }, 15000));
    EXPECT_NE(panel->Explorer()->TileOf(7), nullptr);
    EXPECT_TRUE(ranMeanwhile);
    // The options keep the order of the feature list; the timer above picks index 1, which is game
    // 7.
    EXPECT_EQ(options, QStringList({QStringLiteral("星际远征"), QStringLiteral("极速赛车")}));
    GAMEINFO game;
    EXPECT_TRUE(library->GetGame(7, &game));
    // The candidate that was not chosen must not get into the library.
    EXPECT_FALSE(library->GetGame(42, &game));
}

// Works on the dialog without a modal loop, so OnOK can be called several times and its result
// read after each call.
TEST_F(GameDialogs, SelectionDialogMarksTheNameInThePathAndChecksItsAnswers) {
    // Twelve candidates are more than the frame shows at once, which the scroll check below needs.
    // The dialog is given pointers to these items, so the vector must outlive it and must not
    // grow.
    std::vector<CONFIG_ITEM> items(12);
    for (size_t i = 0; i < items.size(); ++i)
        items[i].Name = QStringLiteral("游戏%1").arg(i).toStdU16String();
    CSelectGameDialog dialog;
    for (const CONFIG_ITEM& item : items) dialog.AddCandidate(&item);
    dialog.SetFilePath(QStringLiteral("/games/游戏9/bin/run.exe"));
    dialog.InitDialog();
    EXPECT_EQ(dialog.FolderEdit()->text(), QStringLiteral("/games/游戏9/bin/"));
    EXPECT_EQ(dialog.FileEdit()->text(), QStringLiteral("run.exe"));
    // The path contains the folder 游戏9, the name of candidate 9, so that option is marked without
    // a click.
    EXPECT_TRUE(dialog.Options()[9]->isChecked());
    EXPECT_GT(dialog.OptionFrame()->ScrollPos(), 0);  // scrolled towards the marked option
    // "Other" with no name keeps the dialog open; with a name it names an online game.
    dialog.OtherButton()->click();
    EXPECT_TRUE(dialog.NameEdit()->isEnabled());
    // Answers the complaint about the missing name. OnOK does not return until that box is closed,
    // so the handler has to be armed first.
    skintest::WhenModal([](QWidget* box) { static_cast<QDialog*>(box)->done(IDOK); });
    dialog.OnOK();
    EXPECT_NE(dialog.result(), IDOK);
    dialog.NameEdit()->setText(QStringLiteral("我的游戏"));
    dialog.CategoryList()->setCurrentIndex(1);
    dialog.OnOK();
    EXPECT_EQ(dialog.result(), IDOK);
    // A null candidate tells the caller that the name was typed and not picked from the list.
    EXPECT_EQ(dialog.GetSelectedCandidate(), nullptr);
    EXPECT_EQ(dialog.GetGameName(), QStringLiteral("我的游戏"));
    // The categories count from 1 and the list from 0, so index 1 gives category 2.
    EXPECT_EQ(dialog.GetGameCategory(), 2);
}

// A list whose closed rectangle took in the room for its opened part would lie over OK and Cancel
// and take their clicks. The three dialogs that have such a list are checked alike.
TEST_F(GameDialogs, ClosedDropDownListsLeaveTheButtonsBelowThemFree) {
    CAddGameDialog add;
    CGameBugInfoDialog report(QStringLiteral("星际远征"), nullptr);
    CSelectGameDialog select;
    const std::pair<CPopupDialog*, QComboBox*> cases[] = {
        {&add, add.CategoryList()}, {&report, report.TypeList()}, {&select, select.CategoryList()}};
    for (const auto& [dialog, list] : cases) {
        SCOPED_TRACE(dialog->metaObject()->className());
        // The layout is examined after InitDialog alone; no dialog is executed, so nothing has to
        // be answered.
        dialog->InitDialog();
        EXPECT_LE(list->height(), list->sizeHint().height());
        for (int id : {IDOK, IDCANCEL})
            EXPECT_FALSE(list->geometry().intersects(dialog->GetDlgItem(id)->geometry())) << id;
    }
}

// The first program has the content of a signature and gets that game's id 42, although the typed
// name is shorter than the listed one. The second matches no signature and gets the first id for
// games added by hand.
TEST_F(GameDialogs, AddGameByHandIsIdentifiedAgainstTheFeatureList) {
    StartScanner({{42, "星际远征", "BIN\\STAR.EXE", "star"}});
    const std::string known = MakeFile("games/star/bin/star.exe", "star");
    const std::string unknown = MakeFile("games/mine/play.exe", "mine");
    panel->ReloadLocalGames();
    struct Entry {
        const char* name;
        std::string exe;
        int category;
        int32_t expectedId;
    };
    const Entry entries[] = {{"星际", known, 0, 42}, {"自己的游戏", unknown, 1, kFirstHandAddedGameId}};
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.name);
        QString complaint;
        // The dialog is confirmed twice within one handler: first without an executable, which
        // must bring the complaint, then with the fields filled in, which ends it.
        skintest::WhenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<CAddGameDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->NameEdit()->setText(QString::fromUtf8(e.name));
            // Without an executable the dialog complains and stays.
            skintest::WhenModal(
                [&](QWidget* box) {
                    complaint = box->windowTitle();
                    static_cast<QDialog*>(box)->done(IDOK);
                },
                dialog);
            dialog->OnOK();
            EXPECT_TRUE(dialog->isVisible());
            dialog->ExeEdit()->setText(QString::fromStdString(e.exe));
            dialog->CategoryList()->setCurrentIndex(e.category);
            dialog->OnOK();
        });
        panel->Explorer()->OnCommand(CMyGameExplorer::IDC_ADD);
        // The string stays null unless the complaint box was seen, so this proves that the first
        // OK was refused.
        EXPECT_FALSE(complaint.isNull());
        // The tile may appear after the dialog has closed, so it is awaited. Waiting inside the
        // loop also finishes one game before the next is entered.
        ASSERT_TRUE(pagetest::SpinUntil(
            [&] { return panel->Explorer()->TileOf(e.expectedId) != nullptr; }, 10000));
    }
    GAMEINFO game;
    ASSERT_TRUE(library->GetGame(kFirstHandAddedGameId, &game));
    // A game without a signature keeps what the user entered: the typed name, and the category
    // chosen as index 1.
    EXPECT_EQ(game.CategoryID, kCategoryOnline);
    EXPECT_EQ(game.CnName, u"自己的游戏");
}

// Runs the dialogs through the host's modal loop and presses a real key in the focused widget, so
// the way from Enter to OK is tested and not just OnOK.
TEST_F(GameDialogs, EnterIsOkInTheAddGameScanPathAndSelectionDialogs) {
    const std::string program = MakeFile("games/mine/play.exe", "mine");
    fs::create_directories(dir.File("scan here"));
    {
        // Enter in the program's edit adds the game.
        CAddGameDialog add;
        // Exec blocks until the dialog ends, so the handler that fills it in and ends it has to be
        // armed beforehand.
        skintest::WhenModal([&](QWidget*) {
            add.NameEdit()->setText(QStringLiteral("自己的游戏"));
            add.ExeEdit()->setText(QString::fromStdString(program));
            add.CategoryList()->setCurrentIndex(1);
            add.ExeEdit()->setFocus();
            skintest::PressKey(add.ExeEdit(), Qt::Key_Return);
        });
        EXPECT_EQ(GetDialogHost().Exec(add), IDOK);
        EXPECT_EQ(add.ExePath(), QString::fromStdString(program));
        EXPECT_EQ(add.Category(), 2);
    }
    {
        // Enter in the folder's edit takes the folder.
        CScanPathDialog scan;
        skintest::WhenModal([&](QWidget*) {
            // The folder edit is disabled while the whole disk is selected, and a disabled widget
            // takes no focus. The choice therefore comes first.
            scan.ChoosePathButton()->click();
            scan.FolderEdit()->setText(QString::fromStdString(dir.File("scan here")));
            scan.FolderEdit()->setFocus();
            skintest::PressKey(scan.FolderEdit(), Qt::Key_Return);
        });
        EXPECT_EQ(GetDialogHost().Exec(scan), IDOK);
        EXPECT_EQ(scan.WholeDisk(), 0);
        // The dialog adds the closing slash that the typed folder lacks.
        EXPECT_EQ(scan.ScanFolder(), QString::fromStdString(dir.File("scan here") + "/"));
    }
    {
        // Enter on the marked option (an option takes no Enter itself) chooses it.
        CONFIG_ITEM first, second;
        first.Name = u"极速赛车";
        second.Name = u"星际远征";
        CSelectGameDialog select;
        select.AddCandidate(&first);
        select.AddCandidate(&second);
        // The path contains the second name, so option 1 is marked by the time the handler runs
        // and Enter has something to confirm.
        select.SetFilePath(QStringLiteral("/games/星际远征/bin/run.exe"));
        skintest::WhenModal([&](QWidget*) {
            QAbstractButton* option = select.Options()[1];
            ASSERT_TRUE(option->isChecked());
            option->setFocus();
            skintest::PressKey(option, Qt::Key_Return);
        });
        EXPECT_EQ(GetDialogHost().Exec(select), IDOK);
        // The dialog hands back the very pointer it was given, so the addresses can be compared.
        EXPECT_EQ(select.GetSelectedCandidate(), &second);
    }
    {
        // Enter with the program missing: the complaint, and the dialog stays for a correction.
        CAddGameDialog add;
        QString complaint;
        bool stayed = false;
        skintest::WhenModal([&](QWidget*) {
            add.NameEdit()->setText(QStringLiteral("自己的游戏"));
            // No file of this name was created. Name and folder are fine, so the missing program
            // is what the complaint has to be about.
            add.ExeEdit()->setText(QString::fromStdString(dir.File("games/mine/gone.exe")));
            skintest::WhenModal(
                [&](QWidget* box) {
                    complaint = static_cast<CPopupBox*>(box)->TextStatic()->text();
                    static_cast<QDialog*>(box)->done(IDOK);
                },
                &add);
            skintest::PressKey(add.ExeEdit(), Qt::Key_Return);
            // Read after the key press has been handled and the complaint closed. The dialog is
            // then cancelled by hand, since Exec would otherwise go on waiting.
            stayed = add.isVisible();
            add.done(IDCANCEL);
        });
        EXPECT_EQ(GetDialogHost().Exec(add), IDCANCEL);
        EXPECT_TRUE(stayed);
        EXPECT_EQ(complaint, QStringLiteral("请正确输入游戏执行文件名称!"));
    }
}

// Pure geometry on given rectangles, so it needs neither a window nor a second screen. Each axis
// is decided separately: the panel starts at the tile's left or top edge, or ends at its right or
// bottom edge when there is too little room.
TEST(MoreFunctionsPanel, OpensAtTheTileOnTheTilesScreen) {
    const QSize panel(360, 260);
    const QRect secondScreen(1920, 0, 1280, 1024);
    struct Case {
        const char* what;
        QRect tile;
        QRect area;
        QPoint at;
    };
    // Second row: 1000 + 260 passes 1080, so the panel ends at the tile's bottom, 1020, and starts
    // at 760. On the second screen the right edge is 1920 + 1280 = 3200; from 3150 the panel would
    // reach 3510, so it ends at 3190 and starts at 2830. An empty area sets no limits and leaves
    // the tile's corner.
    const Case cases[] = {
        {"room below and right", QRect(300, 200, 40, 20), QRect(0, 0, 1920, 1080), {300, 200}},
        {"at the bottom", QRect(300, 1000, 40, 20), QRect(0, 0, 1920, 1080), {300, 1020 - 260}},
        {"at the right", QRect(1800, 200, 40, 20), QRect(0, 0, 1920, 1080), {1840 - 360, 200}},
        {"second screen", QRect(2100, 300, 40, 20), secondScreen, {2100, 300}},
        {"second screen, right edge", QRect(3150, 900, 40, 20), secondScreen,
         {3190 - 360, 920 - 260}},
        {"no screen", QRect(3150, 900, 40, 20), QRect(), {3150, 900}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMoreFuncDialog::PlaceAtTile(c.tile, panel, c.area), c.at) << c.what;
}

TEST_F(GameDialogs, ScanPathDialogScansAllDisksOrAnExistingFolder) {
    fs::create_directories(dir.File("scan here"));
    {
        // Confirmed untouched, the dialog means all disks, which WholeDisk reports as 1.
        CScanPathDialog dialog;
        dialog.InitDialog();
        EXPECT_TRUE(dialog.WholeDiskButton()->isChecked());
        EXPECT_FALSE(dialog.FolderEdit()->isEnabled());
        dialog.OnOK();
        EXPECT_EQ(dialog.result(), IDOK);
        EXPECT_EQ(dialog.WholeDisk(), 1);
    }
    // A fresh dialog is needed, because the first one already has the result IDOK and could not
    // show that a refusal leaves the result alone.
    CScanPathDialog dialog;
    dialog.InitDialog();
    dialog.ChoosePathButton()->click();
    EXPECT_TRUE(dialog.BrowseButton()->isEnabled());
    dialog.FolderEdit()->setText(QString::fromStdString(dir.File("missing")));
    bool complained = false;
    // The flag is set inside the handler, so it also proves that a box appeared at all.
    skintest::WhenModal([&](QWidget* box) {
        complained = true;
        static_cast<QDialog*>(box)->done(IDOK);
    });
    dialog.OnOK();
    EXPECT_TRUE(complained);
    EXPECT_NE(dialog.result(), IDOK);
    // Blanks around the typed path are dropped, while the one inside "scan here" has to stay.
    dialog.FolderEdit()->setText(QString::fromStdString("  " + dir.File("scan here") + " "));
    dialog.OnOK();
    EXPECT_EQ(dialog.result(), IDOK);
    EXPECT_EQ(dialog.WholeDisk(), 0);
    EXPECT_EQ(dialog.ScanFolder(), QString::fromStdString(dir.File("scan here") + "/"));
}

}  // namespace

namespace {

// The first entry of the list is reported as 100, the others by their own index: 3 stays 3 and 5
// stays 5. An empty description is accepted too, as the first case shows.
TEST(GameBugInfoDialog, ReportsOtherAsHundredAndTheTypedText) {
    // This test has no fixture to prepare the skin, so it does that itself before it builds a
    // dialog.
    pagetest::EnsureClientSkin();
    const struct {
        int index;
        const char* text;
        int type;
    } cases[] = {{0, "", 100}, {3, "打不开", 3}, {5, "名字不对", 5}};
    for (const auto& c : cases) {
        CGameBugInfoDialog dialog(QStringLiteral("星际远征"), nullptr);
        dialog.InitDialog();
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("《星际远征》游戏报错"));
        // Six entries make 5 the last valid index, which the third case uses.
        EXPECT_EQ(dialog.TypeList()->count(), 6);
        dialog.TypeList()->setCurrentIndex(c.index);
        dialog.TextEdit()->setPlainText(QString::fromUtf8(c.text));
        static_cast<QAbstractButton*>(dialog.GetDlgItem(IDOK))->click();
        EXPECT_EQ(dialog.result(), IDOK);
        EXPECT_EQ(dialog.GetProblemType(), c.type);
        EXPECT_EQ(dialog.GetProblemText(), QString::fromUtf8(c.text));
    }
}

}  // namespace
