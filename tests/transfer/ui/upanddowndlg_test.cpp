// The transfer window with an engine that keeps its files in memory: adding a download (its save
// folder, row and strip), a game already being downloaded, the already-downloaded prompt and its
// choices (the file to install is never deleted), a finished file that is gone, the task limit,
// strips that follow their task's handle through an engine restart, and the teardown.
#include "common/textutil.h"
#include "fakekestrel.h"
#include "services/apphelpers.h"
#include "services/appmessages.h"
#include "services/clientsetting.h"
#include "services/mainwindowport.h"
#include "services/taskstripport.h"
#include "skin/popupbox.h"
#include "skin/skinbutton.h"
#include "skin/skinlist.h"
#include "skin/skinmenu.h"
#include "skin/skinprogress.h"
#include "skin/skinstatic.h"
#include "standin/engineservers.h"
#include "standin/enginesources.h"
#include "standin/publishedfile.h"
#include "storefixture.h"
#include "testbuildkestrel.h"
#include "transfer/downloadtipdlg.h"
#include "transfer/newdownloadtaskdlg.h"
#include "transfer/poweroff.h"
#include "transfer/tvupanddowndlg.h"
#include "transfer/udialog.h"
#include "ui/app/mainmessages.h"
#include "uitestsupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>
#include <regex>
#include <filesystem>
#include <set>

namespace transfertest {
namespace {

// The task list without the running times, which grow while downloads run.
std::string TaskListWithoutRunningTimes(const std::string& path) {
    // The pattern is compiled on the first call and reused after that. Whole UseTime elements are
    // cut out, so a list saved with <UseTime>3</UseTime> and one saved later with
    // <UseTime>4</UseTime> compare equal, while a change in any other element still shows. An
    // element without digits doesn't match and stays in the text.
    static const std::regex useTime("<UseTime>[0-9]+</UseTime>");
    return std::regex_replace(testsupport::ReadFile(path), useTime, "");
}

using testsupport::ReadFile;
using testsupport::WriteFile;

// The main window as the transfer window sees it: strips get ids 1, 2, ...
class MainWindowRecorder : public IMainWindowPort {
public:
    // lParam means something different for each message: a pointer to a struct the window fills in
    // or reads back (add, complete, click), or the strip id itself (remove). What the pointers
    // lead to is copied into the vectors, so the tests can look at it after the sender's struct is
    // gone.
    intptr_t Send(uint32_t message, uintptr_t, intptr_t lParam) override {
        if (message == WM_TASKSTRIP_ADD) {
            // This struct is not const because the reply travels back in it: the transfer window
            // learns the new strip's id from stripWindow.
            auto* info = reinterpret_cast<tagAddDowningPageInfo*>(lParam);
            // The id is written before the struct is copied, so the recorded entry carries it too.
            // Counting starts at 1, which keeps 0 free to mean no strip.
            info->stripWindow = ++lastStrip;
            strips.push_back(*info);
        } else if (message == WM_DOWNLOAD_COMPLETE) {
            completed.push_back(*reinterpret_cast<const tagDownloadCompleteInfo*>(lParam));
            // The completion is recorded before the callback runs, so a callback that starts
            // another pass finds this one already counted. The function is empty in most tests,
            // and calling an empty std::function would throw, hence the check.
            if (onComplete) onComplete();
        } else if (message == WM_TASKSTRIP_REMOVE) {
            removed.push_back(lParam);
        } else if (message == WM_TV_RESPONE) {
            clicks.push_back(reinterpret_cast<const ClickRecord*>(lParam)->areaId);
        }
        // Messages that are not recorded are answered with 1 as well, so the sender sees success
        // whatever it sent.
        return 1;
    }
    // Nothing is queued here: a posted message is reported as not delivered and leaves no trace in
    // the recorder.
    bool Post(uint32_t, uintptr_t, intptr_t) override { return false; }

    // Assigning a fresh recorder ({}) sets this back to 0 together with the lists, so in tests
    // that loop over cases the strip ids start again at 1.
    intptr_t lastStrip = 0;
    std::vector<tagAddDowningPageInfo> strips;
    std::vector<tagDownloadCompleteInfo> completed;
    std::vector<intptr_t> removed;
    std::vector<int32_t> clicks;       // areas of the reported clicks
    std::function<void()> onComplete;  // runs inside the completion message
};

// The strips as the window reaches them: the last text, progress and state by strip id.
class StripRecorder : public ITaskStripPort {
public:
    // The -1 values stand for "no such message yet". They are needed because 0 is a real value for
    // both: a new download has progress 0 and a paused one has state 0.
    struct Strip {
        std::u16string text;
        intptr_t progress = -1;
        intptr_t state = -1;
    };
    // An entry comes into being with the first message to its strip, through operator[]. The text
    // arrives as a pointer to a std::u16string and is copied; progress and state are carried in
    // lParam itself. Later messages overwrite earlier ones, so only the last value can be checked.
    // Reading strips[n] in a test also creates an empty entry when none was there.
    intptr_t SendToStrip(int32_t strip, uint32_t message, uintptr_t, intptr_t lParam) override {
        if (message == WM_TASK_TEXT)
            strips[strip].text = *reinterpret_cast<const std::u16string*>(lParam);
        else if (message == WM_TASK_PROGRESS)
            strips[strip].progress = lParam;
        else if (message == WM_TASK_STATE)
            strips[strip].state = lParam;
        return 1;
    }
    bool PostToStrip(int32_t, uint32_t, uintptr_t, intptr_t) override { return false; }
    std::map<int32_t, Strip> strips;
};

// Gives each test a window that works entirely inside a temporary folder: the settings, the id
// store, the debug log and the saves are all pointed there and put back afterwards. The windows
// themselves are locals of the test bodies, so they are destroyed before the engine and the
// recorders here, to which they hold references and pointers.
class TransferWindow : public WindowTest {
protected:
    // The base class comes first because it creates the application and loads the skin, which the
    // windows need. Only the data folder is made here. The save folder is left out on purpose for
    // the tests: those that need a file in it create it themselves, and the others rely on
    // AddDownload to make it.
    void SetUp() override {
        WindowTest::SetUp();
        SetEngineIdStorePaths(dir_.File("tovi.ini"), dir_.File("registry.ini"));
        SetDebugLogFolder(dir_.path());
        data_ = dir_.File("data");
        saves_ = dir_.File("saves");
        std::filesystem::create_directories(data_);
        // Both settings are process-wide, so the old values are taken before the first change
        // below. Swapping these lines with the assignments would save the test's own values and
        // leak them into the next test.
        saved_ = *g_pUserSetting;
        savedLimit_ = g_pNetSetting->TaskMaxNum;
        g_pUserSetting->Path_Down = AnsiToWide(saves_);
        // Three downloads may run at once by default. Tests about waiting downloads lower this
        // before they open their window.
        g_pNetSetting->TaskMaxNum = 3;
    }
    // The globals go back first and the base class last, since it shuts down the skin manager that
    // was started first. Without the restore a test with a limit of 1 would change how many
    // downloads run in the tests after it.
    void TearDown() override {
        *g_pUserSetting = saved_;
        g_pNetSetting->TaskMaxNum = savedLimit_;
        SetEngineIdStorePaths("", "");
        SetDebugLogFolder("");
        WindowTest::TearDown();
    }

    // The window on the fake engine, initialised; its strips reported to `strips` when given.
    std::unique_ptr<CUpAndDownDlg> Open(ITaskStripPort* strips = nullptr) {
        // The data folder and the ports are set before InitDialog, so whatever the start loads or
        // reports already goes to the temporary folder and the recorders. For the same reason
        // anything a test wants the window to find, such as the list written by Finished, has to
        // be there before Open is called.
        auto window = std::make_unique<CUpAndDownDlg>(nullptr, engine_);
        window->SetDataFolder(QString::fromStdString(data_));
        window->SetMainWindow(&mainWindow_);
        if (strips) window->SetTaskStrips(strips);
        window->InitDialog();
        return window;
    }
    // A finished download of an earlier run: in the task list, and known to the engine.
    void Finished(const std::string& name, const std::string& url) {
        // An earlier download leaves two traces, and both are made here: the engine's knowledge of
        // the url as complete, and the entry in the task list's finished part. Tests that need
        // just one of them, for example a file the engine holds but the list lacks, call Know
        // alone. The file on the disk is a third matter and is written by the test.
        engine_.Know(url, kEngineComplete);
        // DownloadedItem describes a file under "/saves"; those six characters are replaced by the
        // test's own folder. The position is found in a second, equal text, so the helper must
        // give the same result for the same arguments. If "/saves" were not in it, find would
        // return npos and replace would throw std::out_of_range.
        WriteFile(data_ + "/tasklist.xml",
                  "<Task_List><DownloadIng/><DownloadEd>" +
                      DownloadedItem(name, url).replace(DownloadedItem(name, url).find("/saves"), 6,
                                                        saves_) +
                      "</DownloadEd></Task_List>");
    }
    // Answers the next modal dialog: the prompt's button `id`, or closes another dialog; its
    // title goes to *title.
    void Answer(int id, QString* title = nullptr) {
        // This has to be called before the call that opens the dialog, because a modal dialog
        // keeps that call from returning until it is answered. The id is copied into the handler,
        // but title is kept as a pointer, so the string must live until the dialog has been
        // answered.
        skintest::WhenModal([id, title](QWidget* modal) {
            if (title) *title = modal->windowTitle();
            auto* tip = qobject_cast<CDownloadTipDlg*>(modal);
            // The cast tells the already-downloaded prompt from other boxes. For a plain message,
            // or when the prompt has no button with this id, control goes to reject below; that is
            // how Answer(0, ...) closes a message.
            if (tip && tip->GetDlgItem(id)) {
                static_cast<QAbstractButton*>(tip->GetDlgItem(id))->click();
            } else {
                // The static cast relies on each modal window that appears here being a QDialog.
                // Rejecting it ends its event loop, so the blocked call returns and the test goes
                // on.
                static_cast<QDialog*>(modal)->reject();
            }
        });
    }
    // fromStdString reads UTF-8, which keeps the Chinese file names of the tests intact.
    QString Q(const std::string& text) const { return QString::fromStdString(text); }

    // Declared first and therefore destroyed last of the members: the folder is still there while
    // the engine and the recorders go.
    testsupport::TempDir dir_;
    std::string data_, saves_;
    // Windows take the engine by reference, so the same engine can serve several windows one after
    // another within a test. That is what lets a loop reopen the window on files the engine
    // already knows.
    FakeKestrel engine_;
    MainWindowRecorder mainWindow_;
    // A copy of the whole settings struct, so a test may change any field of it without saving
    // that field itself.
    USER_SETTING saved_;
    int32_t savedLimit_ = 3;
};

// Follows one add through the places that must agree: the folder on the disk, the store's record,
// the row map, the strip sent to the main window and the strip map. The handle from the store's
// record is the key that joins them.
TEST_F(TransferWindow, AddsADownloadWithItsSaveFolderRowAndStrip) {
    auto window = Open();
    const QString url = Q(FakeKestrel::Url("天龙.zip"));
    // Opening the window has already made engine calls. They are dropped here so that Since below
    // sees just what AddDownload causes.
    engine_.calls.clear();
    // Game id 5 with an empty install folder is turned away with 0. The checks after it show how
    // early: the engine was not asked for a new task and the save folder was not created, so
    // nothing has to be undone.
    EXPECT_EQ(window->AddDownload(url, Q(saves_ + "/New/Sub"), "", 5), 0);  // a game needs one
    EXPECT_TRUE(engine_.Since("PPNewDownload").empty());
    EXPECT_FALSE(std::filesystem::exists(saves_ + "/New"));

    // The same call with an install folder succeeds. Neither New nor Sub exists yet, so both
    // levels of the save folder have to be made.
    EXPECT_EQ(window->AddDownload(url, Q(saves_ + "/New/Sub"), "/games/TL", 5), 1);
    EXPECT_TRUE(std::filesystem::is_directory(saves_ + "/New/Sub"));
    ASSERT_EQ(window->Store().GetTaskCount(kListDownloading), 1);
    const KestrelHandle handle = window->Store().Downloading().Records()[0]->Handle;
    // The engine keeps its path as a narrow ANSI string, so it is converted to UTF-8 before it is
    // compared with the test's literal.
    EXPECT_EQ(AnsiToUtf8(engine_.FileOf(handle)->savePath), saves_ + "/New/Sub/天龙.zip");
    EXPECT_EQ(window->DownloadingRows().count(handle), 1u);
    ASSERT_EQ(mainWindow_.strips.size(), 1u);
    EXPECT_EQ(mainWindow_.strips[0].gameId, 5u);
    // The strip carries the name without its extension: 天龙.zip is shown as 天龙.
    EXPECT_EQ(mainWindow_.strips[0].name, u"天龙");
    // 1 is the id the recorder wrote into stripWindow, which shows that the window reads the reply
    // from the struct it sent.
    EXPECT_EQ(window->StripMap().at(handle), 1);

    // The same game again: refused with a message, nothing added.
    QString title;
    Answer(0, &title);
    // The result is 1 although nothing was added, so a 1 from AddDownload doesn't prove that a new
    // task exists. That is why the task and strip counts are checked again afterwards.
    EXPECT_EQ(window->AddDownload(url, Q(saves_), "/games/TL", 5), 1);
    EXPECT_EQ(title, QStringLiteral("添加提示"));
    EXPECT_EQ(window->Store().GetTaskCount(kListDownloading), 1);
    EXPECT_EQ(mainWindow_.strips.size(), 1u);

    // A plain file without a dot in its name: the strip shows the whole name.
    EXPECT_EQ(window->AddDownload(Q(FakeKestrel::Url("README")), Q(saves_), "", kPlainFileGameId),
              1);
    EXPECT_EQ(mainWindow_.strips.back().name, u"README");
    window->Teardown();
}

// The engine knows the url as complete, the file is on the disk with its full 5 bytes, but the
// task list has no entry. The window makes a task and a strip before it asks, so choosing to
// install must hand the file to the main window and then take the task away without its data.
TEST_F(TransferWindow, InstallingWhatTheEngineHoldsCompleteKeepsTheFile) {
    const std::string url = FakeKestrel::Url("game.zip", 5);
    engine_.Know(url, kEngineComplete);  // finished in an earlier run, no longer listed
    std::filesystem::create_directories(saves_);
    WriteFile(saves_ + "/game.zip", "12345");
    auto window = Open();
    Answer(CDownloadTipDlg::kInstall);
    EXPECT_EQ(window->AddDownload(Q(url), Q(saves_), "/games/G", 9), 1);
    ASSERT_EQ(mainWindow_.completed.size(), 1u);
    EXPECT_EQ(mainWindow_.completed[0].file, AnsiToWide(saves_ + "/game.zip"));
    EXPECT_EQ(mainWindow_.completed[0].installFolder, u"/games/G");
    EXPECT_EQ(mainWindow_.completed[0].gameId, 9u);
    // The strip made for this add goes along with the file, so the main window gets the id of the
    // strip the finished game belongs to.
    EXPECT_EQ(mainWindow_.completed[0].stripWindow, 1);
    EXPECT_EQ(mainWindow_.strips[0].name, u"game");
    // The task went, its data stayed: the file to install is still there.
    EXPECT_EQ(engine_.DeletedWithData(), std::vector<int>{0});
    EXPECT_EQ(ReadFile(saves_ + "/game.zip"), "12345");
    EXPECT_EQ(window->Store().GetTaskCount(kListDownloading), 0);
    window->Teardown();
}

// Runs the same situation, a listed finished game whose file is there, once for each answer. The
// turns differ in the result, in who owns the file afterwards and in whether the old record
// survives, so each branch checks all of these.
TEST_F(TransferWindow, AFinishedGameIsInstalledOrDownloadedAgainOrLeftAlone) {
    const std::string url = FakeKestrel::Url("game.zip", 5);
    for (int choice :
         {int{CDownloadTipDlg::kInstall}, int{CDownloadTipDlg::kDownloadAgain}, int{IDCANCEL}}) {
        SCOPED_TRACE(choice);
        // Each turn starts from a clean engine, recorder and task list. Just the files are cleared
        // here and not what the engine noted about its calls, so the install turn, which expects
        // no deletion, has to run before the turn that causes one.
        engine_.files.clear();
        mainWindow_ = {};
        Finished("game.zip", url);
        std::filesystem::create_directories(saves_);
        WriteFile(saves_ + "/game.zip", "12345");
        auto window = Open();
        // Taken before the call, because the record may be gone after it; the handle is then used
        // to see whether the old record and row are still there.
        const KestrelHandle finished = window->Store().Downloaded().Records()[0]->Handle;
        Answer(choice);
        const int result = window->AddDownload(Q(url), Q(saves_), "/games/G", 9);
        if (choice == CDownloadTipDlg::kInstall) {
            EXPECT_EQ(result, 1);
            ASSERT_EQ(mainWindow_.completed.size(), 1u);
            EXPECT_EQ(mainWindow_.completed[0].file, AnsiToWide(saves_ + "/game.zip"));
            // A listed download is installed straight from its record: no task was made for it, so
            // none is deleted, and the record stays in the finished list.
            EXPECT_TRUE(engine_.DeletedWithData().empty());
            EXPECT_EQ(window->Store().GetTaskCount(kListDownloading), 0);
            EXPECT_NE(window->Store().GetDownloadedTask(finished), nullptr);
            EXPECT_TRUE(std::filesystem::exists(saves_ + "/game.zip"));
        } else if (choice == CDownloadTipDlg::kDownloadAgain) {
            EXPECT_EQ(result, 1);
            // The engine let go of the old file, which went only once the new task existed.
            EXPECT_EQ(engine_.DeletedWithData(), std::vector<int>{0});
            EXPECT_FALSE(std::filesystem::exists(saves_ + "/game.zip"));
            EXPECT_EQ(window->Store().GetTaskCount(kListDownloaded), 0);
            EXPECT_EQ(window->DownloadedRows().count(finished), 0u);
            ASSERT_EQ(window->Store().GetTaskCount(kListDownloading), 1);
            // Downloading again makes a new task with a handle of its own. Reusing the old handle
            // would tie the new row to the record that was just dropped.
            EXPECT_NE(window->Store().Downloading().Records()[0]->Handle, finished);
            EXPECT_EQ(mainWindow_.strips.size(), 1u);
            EXPECT_TRUE(mainWindow_.completed.empty());
        } else {
            // 0 tells the caller that nothing was started. In this situation not even a strip was
            // sent, because the prompt for a listed download comes before anything is added.
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(mainWindow_.completed.empty());
            EXPECT_TRUE(mainWindow_.strips.empty());
            EXPECT_TRUE(std::filesystem::exists(saves_ + "/game.zip"));
            EXPECT_EQ(window->Store().GetTaskCount(kListDownloaded), 1);
        }
        window->Teardown();
    }
}

// Finished writes the list entry and tells the engine, but no file is put into the save folder.
// The window must notice that itself and go directly to a new download, since offering to install
// a missing file would lead nowhere.
TEST_F(TransferWindow, AFinishedFileThatIsGoneIsDownloadedAgainWithoutAsking) {
    const std::string url = FakeKestrel::Url("game.zip", 5);
    Finished("game.zip", url);
    auto window = Open();
    const KestrelHandle finished = window->Store().Downloaded().Records()[0]->Handle;
    // A question would be answered (and noted) by this watcher, which goes with the test.
    bool asked = false;
    // The timer also fires inside a modal dialog's event loop. Should a question appear, it is
    // noted and rejected, so AddDownload returns and the test fails with a clear message instead
    // of hanging.
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&asked] {
        if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            asked = true;
            modal->reject();
        }
    });
    watcher.start(5);
    EXPECT_EQ(window->AddDownload(Q(url), Q(saves_), "/games/G", 9), 1);
    EXPECT_FALSE(asked);
    EXPECT_EQ(window->Store().GetTaskCount(kListDownloaded), 0);
    EXPECT_EQ(window->DownloadedRows().size(), 0u);
    ASSERT_EQ(window->Store().GetTaskCount(kListDownloading), 1);
    // The old entry and its row are gone, and the new task must have its own handle and its own
    // strip, exactly as if the game had never been downloaded.
    const KestrelHandle fresh = window->Store().Downloading().Records()[0]->Handle;
    EXPECT_NE(fresh, finished);
    EXPECT_EQ(window->StripMap().count(fresh), 1u);
    window->Teardown();
}

// The fake engine's handles change when it restarts, so each map keyed by handle has to be moved
// to the new keys. The test pauses a.zip, lets its strip start it again, which causes the restart,
// and then checks that strips, rows and records still belong together.
TEST_F(TransferWindow, StripsStartPauseAndDeleteTheirTaskThroughAnEngineRestart) {
    engine_.runResult = false;
    auto window = Open();
    // 0 and 11 are refused and must leave the limit as it was; 2 is accepted and lets both
    // downloads below run.
    EXPECT_FALSE(window->SetMaxDownloadTasks(0));
    EXPECT_FALSE(window->SetMaxDownloadTasks(11));
    EXPECT_TRUE(window->SetMaxDownloadTasks(2));
    ASSERT_EQ(window->AddDownload(Q(FakeKestrel::Url("a.zip")), Q(saves_), "/g", 4), 1);
    ASSERT_EQ(window->AddDownload(Q(FakeKestrel::Url("b.zip")), Q(saves_), "/g", 4), 1);
    const KestrelHandle a = window->Store().Downloading().Records()[0]->Handle;
    // The task is paused through the store, so that the start sent from its strip has something to
    // do.
    ASSERT_TRUE(window->Store().StopTask(a, kListDownloading, 1));

    engine_.runResult = true;
    EXPECT_EQ(window->OnTaskMessage(WM_TASK_START, 1), 0);  // the strip of a.zip
    // The handles are looked up by url again, because the url is what stays the same through the
    // restart while the old handle values no longer lead anywhere.
    const KestrelHandle newA = engine_.HandleOf(FakeKestrel::Url("a.zip"));
    const KestrelHandle newB = engine_.HandleOf(FakeKestrel::Url("b.zip"));
    ASSERT_NE(newA, a);
    // Strip ids don't change: strip 1 still belongs to a.zip and strip 2 to b.zip, under new
    // handles. The whole map is compared, so a leftover entry with an old handle would be seen
    // too.
    EXPECT_EQ(window->StripMap(), (std::map<KestrelHandle, intptr_t>{{newA, 1}, {newB, 2}}));
    EXPECT_EQ(window->DownloadingRows().count(newA), 1u);
    EXPECT_EQ(window->DownloadingRows().at(newA), a);  // the row keeps the id it was made with
    EXPECT_EQ(window->Store().GetDownloadingTask(newA)->Status, kDownloadRunning);
    EXPECT_EQ(window->OnTaskMessage(WM_TASK_STOP, 2), 0);
    EXPECT_EQ(window->Store().GetDownloadingTask(newB)->Status, kDownloadPaused);
    EXPECT_EQ(window->OnTaskMessage(WM_TASK_STOP, 99), 0);  // no such strip
    // A strip id of 0 is told apart from an unknown one: it gives 13, while the unknown strip 99
    // above gives 0 and changes nothing.
    EXPECT_EQ(window->OnTaskMessage(WM_TASK_STOP, 0), 13);

    // Deleting asks first; No leaves everything as it was.
    auto answer = [](int button) {
        // The handler is set up anew before each delete message. The title is checked inside it,
        // since the box exists only while the message is being handled.
        skintest::WhenModal([button](QWidget* modal) {
            EXPECT_EQ(modal->windowTitle(), QStringLiteral("删除提示"));
            static_cast<QAbstractButton*>(static_cast<CPopupBox*>(modal)->Button(button))->click();
        });
    };
    answer(CPopupBox::kNo);
    EXPECT_EQ(window->OnTaskMessage(WM_TASK_DELETE, 2), 0);
    EXPECT_EQ(window->Store().GetTaskCount(kListDownloading), 2);
    answer(CPopupBox::kOk);
    EXPECT_EQ(window->OnTaskMessage(WM_TASK_DELETE, 2), 0);
    EXPECT_EQ(window->Store().GetTaskCount(kListDownloading), 1);
    // One deletion with the flag 1: a download that is removed by the user takes its partial data
    // along. The No answer before it caused no engine deletion, otherwise there would be two
    // entries.
    EXPECT_EQ(engine_.DeletedWithData(), std::vector<int>{1});
    EXPECT_EQ(mainWindow_.removed, std::vector<intptr_t>{2});
    EXPECT_EQ(window->DownloadingRows().count(newB), 0u);

    // Drops the earlier calls, so the list compared below contains what the teardown did and
    // nothing else.
    engine_.calls.clear();
    window->Teardown();
    // Teardown must be harmless when repeated. If the second call did its work again, strip 1
    // would be removed twice and PPStop and PPClose would each appear a second time.
    window->Teardown();
    // 2 comes from the deletion above and 1 from the teardown, which takes away the strips that
    // are still there.
    EXPECT_EQ(mainWindow_.removed, (std::vector<intptr_t>{2, 1}));
    EXPECT_TRUE(window->StripMap().empty());
    EXPECT_EQ(engine_.Since("PPStop"), (std::vector<std::string>{"PPStop", "PPClose"}));
}

// Processes events until done() holds; false after the deadline.
bool WaitFor(const std::function<bool()>& done, int deadlineMs = 10000) {
    // The condition is tested before any event is processed, so a condition that already holds
    // returns at once. processEvents comes back as soon as nothing is pending, so the loop polls
    // and doesn't sleep. The deadline is looked at between rounds; a handler that blocks isn't
    // interrupted.
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > deadlineMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The texts stand at their column's index, so the result can be read with the window's column
// constants.
QStringList RowTexts(const CSkinList* list, int row) {
    QStringList texts;
    for (int column = 0; column < list->GetColumnCount(); ++column)
        texts << list->GetItemText(row, column);
    return texts;
}

// A FILETIME holding the calendar fields of a local date and time, as the lists store them.
uint64_t LocalFileTime(int year, int month, int day, int hour, int minute, int second) {
    // Qt::UTC is used so that no time zone is applied: the calendar fields go in as they are and
    // come out as the same fields wherever the test runs.
    const QDateTime at(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
    // A FILETIME counts 100-nanosecond steps from 1601, and Unix time counts seconds from 1970.
    // The two starts lie 11,644,473,600 seconds apart, and one second has 10,000,000 steps.
    // Midnight of 1 January 1970 thus becomes 116,444,736,000,000,000.
    return (static_cast<uint64_t>(at.toSecsSinceEpoch()) + 11'644'473'600ull) * 10'000'000ull;
}

// Fills the four lists with the longest texts their formats can give and measures each cell
// against its column, so a narrower column or a longer format is noticed. The rows are inserted
// directly, without tasks in the store or the engine, because only their display matters here.
TEST_F(TransferWindow, EveryListShowsItsSizesSpeedsTimesAndDatesWhole) {
    auto window = Open();
    // The size is fixed because column widths and the room for them depend on it. The window is
    // shown so that its lists get their real geometry before they are measured.
    window->resize(800, 560);
    window->show();
    // What users see most (a few hundred megabytes at a few hundred kilobytes a second), then the
    // longest texts the formats give: 1024.0 of a unit, four- and five-digit hours.
    struct Values {
        int64_t size;
        uint32_t speed;
        int64_t remaining;  // 100-ns units
    };
    constexpr int64_t kSecond = 10'000'000;
    // 315,201,127 / 1,048,576 is 300.599, shown as 300.6MB. 1,073,741,823 is one byte short of the
    // next unit, so it stays in megabytes and rounds up to 1024.0MB; 1,048,575 does the same one
    // unit lower, as 1024.0KB/s. The times are 3,725 s (1:02:05), 9,999 hours, and 65,535 hours
    // with 59 minutes and 59 seconds.
    const Values rows[] = {
        {315'201'127, 307'814, 3725 * kSecond},                       // 300.6MB, 300.6KB/s
        {1'073'741'823, 1'073'741'823, int64_t{9999} * 3600 * kSecond},  // 1024.0MB, 1024.0MB/s
        {int64_t{1} << 40, 1'048'575, (int64_t{65535} * 3600 + 3599) * kSecond},
    };
    const uint64_t start = LocalFileTime(2026, 12, 28, 8, 58, 38);
    const uint64_t finish = LocalFileTime(2026, 12, 28, 23, 59, 58);
    // Counted up before each record, so the twelve rows made by the loop have different handles,
    // from 9001 to 9012.
    KestrelHandle handle = 9000;
    for (const Values& v : rows) {
        tagDownloadIngTaskInfo downloading;
        downloading.Handle = ++handle;
        downloading.Status = kDownloadRunning;
        downloading.Size = v.size;
        downloading.Downloaded = v.size / 3;
        // This field is a signed 32-bit number, unlike the speeds of the other three lists. The
        // mask keeps the sign bit clear; the three values used here lie below that bit and pass
        // through unchanged.
        downloading.Speed = static_cast<int32_t>(v.speed & 0x7FFFFFFF);
        downloading.RemainingTime = v.remaining;
        downloading.UseTime = v.remaining;
        downloading.Name = u"星际远征之银河守卫者豪华纪念版.zip";
        downloading.Path = u"/home/玩家/游戏下载";
        // With -1 the row goes to the end. The checks after the loop depend on this, as they
        // expect the first set of values in row 0.
        ASSERT_TRUE(window->InsertDownloadingRow(&downloading, -1));

        tagDownloadEdTaskInfo downloaded;
        downloaded.Handle = ++handle;
        downloaded.Size = v.size;
        downloaded.AverageSpeed = v.speed;
        downloaded.StartTime = start;
        downloaded.FinishTime = finish;
        downloaded.Name = downloading.Name;
        ASSERT_TRUE(window->InsertDownloadedRow(&downloaded));

        tagUploadIngTaskInfo uploading;
        uploading.Handle = ++handle;
        uploading.Status = kUploadRunning;
        uploading.Size = v.size;
        // One byte short of the whole, so the upload is still unfinished while its figures are as
        // large as they can get.
        uploading.UploadedSize = v.size - 1;
        uploading.Speed = v.speed;
        uploading.RemainingTime = v.remaining;
        uploading.Name = downloading.Name;
        ASSERT_TRUE(window->InsertUploadingRow(&uploading));

        tagUploadEdTaskInfo uploaded;
        uploaded.Handle = ++handle;
        uploaded.Size = v.size;
        uploaded.AverageSpeed = v.speed;
        uploaded.StartTime = start;
        uploaded.FinishTime = finish;
        uploaded.Name = downloading.Name;
        ASSERT_TRUE(window->InsertUploadedRow(&uploaded));
    }
    EXPECT_EQ(window->DownloadingList()->GetItemText(0, CUpAndDownDlg::kColSize), "300.6MB");
    EXPECT_EQ(window->DownloadingList()->GetItemText(0, CUpAndDownDlg::kColSpeed), "300.6KB/s");

    // Every column but the names and paths (which end in an ellipsis where they must) shows its
    // texts whole between the cell's margins; the columns still fit the window's lists.
    const struct {
        // Names the columns that must never be cut, list by list. The name and path columns are
        // left out because they may end in an ellipsis.
        int type;
        const char* screenshot;
        std::vector<int> values;
    } lists[] = {
        {kListDownloading,
         "transfer_list_downloading",
         {CUpAndDownDlg::kColSize, CUpAndDownDlg::kColProgress, CUpAndDownDlg::kColSpeed,
          CUpAndDownDlg::kColRemaining, CUpAndDownDlg::kColUseTime}},
        {kListDownloaded,
         "transfer_list_downloaded",
         {CUpAndDownDlg::kColDoneSize, CUpAndDownDlg::kColDoneSpeed, CUpAndDownDlg::kColDoneStart,
          CUpAndDownDlg::kColDoneFinish}},
        {kListUploading,
         "transfer_list_uploading",
         {CUpAndDownDlg::kColUpSize, CUpAndDownDlg::kColUpProgress, CUpAndDownDlg::kColUpStatus,
          CUpAndDownDlg::kColUpSpeed, CUpAndDownDlg::kColUpRemaining, CUpAndDownDlg::kColUpDone}},
        {kListUploaded, "transfer_list_uploaded", {1, 2, 3, 4}},
    };
    for (const auto& l : lists) {
        SCOPED_TRACE(l.screenshot);
        // The list is brought to the front and pending events are handled before anything is
        // measured, so widths set during the switch have taken effect.
        window->ShowList(l.type);
        CSkinList* list = window->List(l.type);
        QCoreApplication::processEvents();
        Screenshot(window.get(), l.screenshot);
        // The font is taken from the list itself, since the room a text needs depends on the font
        // it is drawn with.
        const QFontMetrics metrics(list->font());
        ASSERT_EQ(list->GetItemCount(), 3);
        for (int row = 0; row < list->GetItemCount(); ++row) {
            for (int column : l.values) {
                const QString text = list->GetItemText(row, column);
                EXPECT_FALSE(text.isEmpty()) << row << "," << column;
                // What the drawing asks before it cuts a text with an ellipsis.
                const int room = list->columnWidth(column) - 2 * kTextCellMargin;
                // elidedText gives the text back unchanged when it fits into the room and a
                // shortened one when it doesn't, so comparing for equality is the test for
                // fitting. The room is the column's width less one margin on each side.
                EXPECT_EQ(metrics.elidedText(text, Qt::ElideRight, room), text)
                    << text.toStdString() << " in column " << column << ", room " << room;
            }
        }
        // Without this check the cells could be made to fit simply by widening the columns. Their
        // sum must stay within the viewport, so that the list needs no sideways scrolling.
        int total = 0;
        for (int column = 0; column < list->GetColumnCount(); ++column)
            total += list->columnWidth(column);
        EXPECT_LE(total, list->viewport()->width());
    }
}

// Four downloads under a limit of two give the poll one of each kind: a with data, b without any
// yet, c waiting and d paused. Then a and b finish together, which tests the hand-over to the main
// window, its order and that it happens once.
TEST_F(TransferWindow, ThePollShowsProgressAndHandsFinishedDownloadsOverOnce) {
    g_pNetSetting->TaskMaxNum = 2;
    StripRecorder strips;
    auto window = Open(&strips);
    window->resize(760, 520);
    // Each file has 4,096 bytes, which makes the expected figures easy to follow: 2,048 bytes are
    // 50.0% and 1,024 bytes are 25.0%.
    for (const char* name : {"a.zip", "b.zip", "c.zip", "d.zip"})
        ASSERT_EQ(window->AddDownload(Q(FakeKestrel::Url(name, 4096)), Q(saves_), "/g", 4), 1);
    CSkinList* rows = window->DownloadingList();
    ASSERT_EQ(rows->GetItemCount(), 4);
    // A new row: no bytes yet reads 0.0%; c.zip and d.zip wait for a free place.
    EXPECT_EQ(rows->GetItemText(0, CUpAndDownDlg::kColProgress), "0.0%");
    EXPECT_EQ(rows->GetItemText(2, CUpAndDownDlg::kColState), "UpDown_State_Wait");
    // Strips are numbered in the order of the adds, so 3 is c.zip. It shows its state, and its
    // size already, although it has not started.
    EXPECT_EQ(strips.strips[3].text, u"等待  0B/4.0KB");

    const KestrelHandle a = engine_.HandleOf(FakeKestrel::Url("a.zip", 4096));
    const KestrelHandle b = engine_.HandleOf(FakeKestrel::Url("b.zip", 4096));
    // 2,048 of 4,096 bytes read 50.0%, and 1,536 bytes a second read 1.5KB/s. The values are put
    // into the engine's file; the row gets them at the next pass.
    engine_.FileOf(a)->downloaded = 2048;
    engine_.FileOf(a)->speed = 1536;
    // The user pauses d.zip: its row shows what it holds from then on.
    EXPECT_EQ(window->OnTaskMessage(WM_TASK_STOP, 4), 0);
    EXPECT_EQ(rows->GetItemText(3, CUpAndDownDlg::kColState), "UpDown_State_Stop");
    EXPECT_EQ(rows->GetItemText(3, CUpAndDownDlg::kColProgress), "0.0%");
    // Set after the pause, so the 25.0% expected below can come only from a later pass that asks
    // the engine about a paused download too.
    engine_.FileOf(engine_.HandleOf(FakeKestrel::Url("d.zip", 4096)))->downloaded = 1024;

    // The timer's pass.
    ASSERT_TRUE(
        WaitFor([&] { return rows->GetItemText(0, CUpAndDownDlg::kColProgress) == "50.0%"; }));
    EXPECT_EQ(rows->GetItemText(0, CUpAndDownDlg::kColSpeed), "1.5KB/s");
    EXPECT_EQ(strips.strips[1].text, u"1.5KB/s  2.0KB/4.0KB");
    // The strip gets the progress as a whole percent, while the row shows one decimal. The state
    // is 1 for the running a.zip and 0 for the paused d.zip.
    EXPECT_EQ(strips.strips[1].progress, 50);
    EXPECT_EQ(strips.strips[1].state, 1);
    EXPECT_EQ(strips.strips[4].state, 0);
    // No bytes yet: an empty progress cell and "connecting" while the first data is awaited.
    EXPECT_EQ(rows->GetItemText(1, CUpAndDownDlg::kColProgress), "");
    EXPECT_EQ(rows->GetItemText(1, CUpAndDownDlg::kColSpeed), "正在连接...");
    EXPECT_EQ(rows->GetItemText(2, CUpAndDownDlg::kColSpeed), "");          // waiting
    EXPECT_EQ(rows->GetItemText(3, CUpAndDownDlg::kColProgress), "25.0%");  // paused: what it holds
    Screenshot(window.get(), "transfer_window");

    // a and b finish in the same pass; the main window's handling runs a nested pass (as a modal
    // box would), which must not hand either over a second time.
    for (KestrelHandle h : {a, b}) {
        // Both files change before the next pass runs. Since no events are handled in between, one
        // pass finds the two finished together.
        engine_.FileOf(h)->downloaded = 4096;
        engine_.FileOf(h)->status = kEngineComplete;
    }
    int nested = 0;
    // The nested pass starts while the outer one is still walking the finished downloads: during
    // a's message, b is complete but not yet handed over. A count of two calls and two completions
    // means that neither pass repeated what the other had done.
    mainWindow_.onComplete = [&] {
        ++nested;
        window->RefreshDownloadRows();
    };
    // Called directly, so the test knows that the pass is over when the call returns and need not
    // wait for the timer.
    window->RefreshDownloadRows();
    ASSERT_EQ(mainWindow_.completed.size(), 2u);
    EXPECT_EQ(nested, 2);
    EXPECT_EQ(mainWindow_.completed[0].file, AnsiToWide(saves_ + "/a.zip"));
    EXPECT_EQ(mainWindow_.completed[0].installFolder, u"/g");
    EXPECT_EQ(mainWindow_.completed[0].gameId, 4u);
    EXPECT_EQ(mainWindow_.completed[0].stripWindow, 1);
    // The downloads are handed over in the order of their rows, a with strip 1 and then b with
    // strip 2. Each message carries its own strip although the strip map has let go of both.
    EXPECT_EQ(mainWindow_.completed[1].stripWindow, 2);
    // The two counts are added so that one check covers both handles: neither may still lead to a
    // strip.
    EXPECT_EQ(window->StripMap().count(a) + window->StripMap().count(b), 0u);
    // The last finished stands at the top of the finished list.
    CSkinList* done = window->DownloadedList();
    ASSERT_EQ(done->GetItemCount(), 2);
    // New finished rows go in at the top. As a was handed over first and b second, b ends up in
    // row 0.
    EXPECT_EQ(done->GetItemText(0, CUpAndDownDlg::kColDoneName), "b");
    EXPECT_EQ(done->GetItemText(1, CUpAndDownDlg::kColDoneName), "a");
    EXPECT_EQ(done->GetItemText(0, CUpAndDownDlg::kColDoneSize), "4.0KB");
    EXPECT_EQ(window->Store().GetTaskCount(kListDownloaded), 2);
    // c.zip took a free place; d.zip stays paused.
    ASSERT_EQ(rows->GetItemCount(), 2);
    EXPECT_EQ(RowTexts(rows, 0)[CUpAndDownDlg::kColName], "c");
    EXPECT_EQ(window->Store()
                  .GetDownloadingTask(engine_.HandleOf(FakeKestrel::Url("c.zip", 4096)))
                  ->Status,
              kDownloadRunning);
    // The callback is taken away before the last pass, so that pass runs without nesting. The
    // completed count must still be 2, which shows that a finished download isn't reported again
    // later.
    mainWindow_.onComplete = nullptr;
    window->RefreshDownloadRows();
    EXPECT_EQ(mainWindow_.completed.size(), 2u);
    window->Teardown();
}

// The names of a list's rows in order (the name column).
QStringList Names(const CSkinList* list, int nameColumn) {
    QStringList names;
    for (int row = 0; row < list->GetItemCount(); ++row)
        names << list->GetItemText(row, nameColumn);
    return names;
}

// Writes chosen values straight into the records and checks the order each column gives. The
// values are picked so that sorting the shown texts would often fail: as numbers 900.0KB comes
// before 1.5MB and 2.0MB, as text it would come last.
TEST_F(TransferWindow, EachListSortsByEachColumnAndReversesOnTheSecondClick) {
    auto window = Open();
    constexpr int64_t kHour = 3600ll * 10'000'000;
    constexpr int64_t kSecond = 10'000'000;
    for (const char* name : {"a.zip", "b.zip", "c.zip"})
        ASSERT_EQ(window->AddDownload(Q(FakeKestrel::Url(name)), Q(saves_), "/g", 4), 1);
    // The records as a poll would have left them (no event runs the poll in between).
    struct Values {
        uint8_t status;
        int64_t size, downloaded;
        int32_t speed;
        int64_t remaining, used;
        const char16_t* path;
    };
    // In the order a, b, c. The progress is 100,000 of 2,097,152 (4.8%), 50.0% and 90.0%, giving a
    // b c. The sizes order as b c a, the speeds as b a c and the used times of 5 s, 2 h and 60 s
    // as a c b, so a column wired to the wrong field is very likely to show.
    const Values downloading[] = {
        {kDownloadPaused, 2097152, 100000, 5000, 100 * kHour, 5 * kSecond, u"/z"},
        {kDownloadRunning, 921600, 460800, 300, 99 * kHour, 2 * kHour, u"/x"},
        {kDownloadWaiting, 1572864, 1415577, 2000000, kSecond, 60 * kSecond, u"/y"},
    };
    for (int i = 0; i < 3; ++i) {
        // The store owns the record and the pointer is borrowed. Its fields are changed in place,
        // and RefreshDownloadRow then carries them into the row that belongs to the record.
        tagDownloadIngTaskInfo* r = window->Store().Downloading().Records()[i].get();
        const Values& v = downloading[i];
        r->Status = v.status;
        r->Size = v.size;
        r->Downloaded = v.downloaded;
        r->Speed = v.speed;
        r->RemainingTime = v.remaining;
        r->UseTime = v.used;
        r->Path = v.path;
        window->RefreshDownloadRow(r);
    }
    // Finished downloads with their own values.
    struct Finished {
        const char* name;
        int64_t size;
        uint64_t speed, start, finish;
    };
    // Sizes of 5 GiB, 10 bytes and 2,048 bytes give e f d; speeds of 900, 2,000,000 and 1,500 give
    // d f e. Start and finish run in opposite directions, so mixing up the two date columns would
    // be noticed.
    const Finished finished[] = {
        {"d.zip", 5 * kGiB, 900, 300, 100},
        {"e.zip", 10, 2000000, 100, 300},
        {"f.zip", 2048, 1500, 200, 200},
    };
    KestrelHandle id = 9001;
    for (const Finished& f : finished) {
        tagDownloadIngTaskInfo source;
        source.Handle = id++;
        source.Name = AnsiToWide(f.name);
        source.Path = u"/saves";
        source.Url = AnsiToWide(FakeKestrel::Url(f.name));
        // The store makes its own finished record from the downloading one and returns a pointer
        // to it. The sizes, speeds and times are filled in before the row is inserted, because the
        // row takes its texts from the record at that moment.
        tagDownloadEdTaskInfo* r = window->Store().AddDownloadedTask(&source);
        ASSERT_NE(r, nullptr);
        r->Size = f.size;
        r->AverageSpeed = f.speed;
        // The small numbers are turned into hours, so the times differ by far more than one
        // second, and no two rows can show the same text.
        r->StartTime = f.start * kHour;
        r->FinishTime = f.finish * kHour;
        ASSERT_TRUE(window->InsertDownloadedRow(r));
    }

    struct Case {
        int list;
        int column;
        const char* ascending;  // names in order after the first click
    };
    const Case cases[] = {
        {kListDownloading, CUpAndDownDlg::kColState, "b c a"},  // 0 running, 5, 6
        {kListDownloading, CUpAndDownDlg::kColName, "a b c"},
        {kListDownloading, CUpAndDownDlg::kColSize, "b c a"},
        {kListDownloading, CUpAndDownDlg::kColProgress, "a b c"},
        {kListDownloading, CUpAndDownDlg::kColSpeed, "b a c"},
        {kListDownloading, CUpAndDownDlg::kColRemaining, "c b a"},  // 99 h before 100 h
        {kListDownloading, CUpAndDownDlg::kColUseTime, "a c b"},
        {kListDownloading, CUpAndDownDlg::kColPath, "b c a"},
        {kListDownloaded, CUpAndDownDlg::kColDoneName, "d e f"},
        {kListDownloaded, CUpAndDownDlg::kColDoneSize, "e f d"},
        {kListDownloaded, CUpAndDownDlg::kColDoneSpeed, "d f e"},
        {kListDownloaded, CUpAndDownDlg::kColDoneStart, "e f d"},
        {kListDownloaded, CUpAndDownDlg::kColDoneFinish, "d f e"},
    };
    for (const Case& c : cases) {
        CSkinList* list = window->List(c.list);
        const int nameColumn = c.list == kListDownloading ? int{CUpAndDownDlg::kColName}
                                                          : int{CUpAndDownDlg::kColDoneName};
        QStringList expected = QString(c.ascending).split(' ');
        // The first sort by a column is ascending. Neighbouring cases of a list use different
        // columns, so the reversed order left by the case before doesn't carry over.
        window->SortList(c.list, c.column);
        EXPECT_EQ(Names(list, nameColumn), expected) << c.list << "/" << c.column;
        window->SortList(c.list, c.column);
        // The expected order can simply be turned round because no two rows have equal values in a
        // tested column. With equal values the order among them would be open.
        std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(Names(list, nameColumn), expected) << c.list << "/" << c.column << " reversed";
    }
    // A click on the heading reaches the sort; each list keeps its own direction.
    window->SortList(kListDownloading, CUpAndDownDlg::kColSize);
    // The signal is sent as the heading sends it, which tests the connection to SortList and not
    // just the function. Each list had another column sorted last, so both start ascending here,
    // and sorting the finished list must leave the downloading one as it was.
    emit window->List(kListDownloaded)->ColumnClick(CUpAndDownDlg::kColDoneSize);
    EXPECT_EQ(Names(window->List(kListDownloaded), 0), QString("e f d").split(' '));
    EXPECT_EQ(Names(window->DownloadingList(), 1), QString("b c a").split(' '));
    window->Teardown();
}

// Start, pause and delete of the downloading list, by the button bar and by the menu commands,
// end the same: the same statuses, rows, strips and engine calls.
TEST_F(TransferWindow, ButtonsAndMenuCommandsStartPauseAndDeleteAlike) {
    // What a user or the engine could notice after the three actions. The defaulted comparison
    // looks at the four fields, so a difference in any of them makes the two ways unequal.
    struct Outcome {
        std::vector<int> statuses;
        QStringList rows;
        std::vector<intptr_t> removedStrips;
        std::vector<int> deletedWithData;
        bool operator==(const Outcome&) const = default;
    };
    // Each way gets its own engine, recorder and data folder. Handles and strip ids therefore
    // start from the same values and can be compared directly, and the second window doesn't load
    // the task list the first one left.
    auto run = [this](bool byButtons) {
        FakeKestrel engine;
        MainWindowRecorder main;
        const std::string data = data_ + (byButtons ? "/buttons" : "/menus");
        std::filesystem::create_directories(data);
        auto window = std::make_unique<CUpAndDownDlg>(nullptr, engine);
        window->SetDataFolder(Q(data));
        window->SetMainWindow(&main);
        window->InitDialog();
        window->resize(760, 520);
        for (const char* name : {"a.zip", "b.zip", "c.zip"})
            EXPECT_EQ(window->AddDownload(Q(FakeKestrel::Url(name)), Q(saves_), "/g", 4), 1);
        CSkinList* list = window->DownloadingList();
        auto select = [&](int row) {
            // Changing the selection through the model selects the row but sends no click. The
            // signal is sent by hand after it, so that whatever listens for clicks runs as it
            // would for a user.
            list->selectionModel()->select(
                list->Model()->index(row, 0),
                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            emit list->clicked(list->Model()->index(row, 0));
        };
        // In the button way the button must be enabled before the click and disabled after it:
        // pausing leaves nothing to pause, starting nothing to start, and deleting no selected
        // row. The menu way sends the command for the same action, with no button involved.
        auto act = [&](CUpAndDownDlg::Button button, int command) {
            if (byButtons) {
                EXPECT_TRUE(window->ButtonBar(button)->isEnabled()) << command;
                window->ButtonBar(button)->click();
                EXPECT_FALSE(window->ButtonBar(button)->isEnabled()) << command;
            } else {
                window->OnListCommand(command);
            }
        };
        Outcome outcome;
        // Reads the state from the row's image and not from the record, so the test sees what the
        // user sees. The image index equals the status value, which is why it can be compared with
        // the kDownload constants. The mask asks GetItem for the image alone.
        auto status = [&](int row) {
            LVITEM item;
            item.mask = LVIF_IMAGE;
            item.iItem = row;
            list->GetItem(&item);
            return item.iImage;
        };
        // Row 1 is b.zip. Three downloads run under the limit of 3, so starting it again finds a
        // free place at once and gives running, not waiting.
        select(1);
        act(CUpAndDownDlg::kButtonPause, CUpAndDownDlg::kCmdPause);
        outcome.statuses.push_back(status(1));
        select(1);
        act(CUpAndDownDlg::kButtonStart, CUpAndDownDlg::kCmdStart);
        outcome.statuses.push_back(status(1));
        select(0);
        // Set up before the delete, since the question blocks the call until it is answered. Both
        // ways have to ask, otherwise this handler would stay unused and the next one would meet
        // the wrong box.
        skintest::WhenModal([](QWidget* modal) {
            EXPECT_EQ(modal->windowTitle(), QStringLiteral("删除提示"));
            static_cast<QAbstractButton*>(static_cast<CPopupBox*>(modal)->Button(CPopupBox::kOk))
                ->click();
        });
        act(CUpAndDownDlg::kButtonDelete, CUpAndDownDlg::kCmdDelete);
        outcome.rows = Names(list, CUpAndDownDlg::kColName);
        outcome.removedStrips = main.removed;
        outcome.deletedWithData = engine.DeletedWithData();
        EXPECT_EQ(window->Store().GetTaskCount(kListDownloading), 2);
        window->Teardown();
        return outcome;
    };
    const Outcome buttons = run(true);
    const Outcome menus = run(false);
    // The expected values are checked for the buttons; the comparison at the end then carries them
    // over to the menus. Row 0 was a.zip, so b and c remain, strip 1 is removed, and the one
    // deletion takes the data along.
    EXPECT_EQ(buttons.statuses, (std::vector<int>{kDownloadPaused, kDownloadRunning}));
    EXPECT_EQ(buttons.rows, QString("b c").split(' '));
    EXPECT_EQ(buttons.removedStrips, std::vector<intptr_t>{1});
    EXPECT_EQ(buttons.deletedWithData, std::vector<int>{1});
    EXPECT_TRUE(buttons == menus);
}

// A menu as text: the ids in order, "-" after a greyed one, "|" for a separator.
std::string MenuText(const CSkinMenu& menu) {
    // A separator is recognised by its id 0. An example of the result is "1284- 1285 | 1286": the
    // first item greyed, two that can be chosen, and a separator between them.
    std::string text;
    for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
        if (!text.empty()) text += ' ';
        const unsigned id = menu.GetMenuItemID(i);
        if (id == 0) {
            text += '|';
            continue;
        }
        text += std::to_string(id);
        if (!menu.Record(i)->action->isEnabled()) text += '-';
    }
    return text;
}

// The start, pause and delete buttons as "SPD", "-" for a disabled one.
std::string ButtonText(const CUpAndDownDlg& window) {
    // The letters keep their places, so "S-D" means start and delete are enabled and pause isn't.
    std::string text;
    const std::pair<CUpAndDownDlg::Button, char> buttons[] = {
        {CUpAndDownDlg::kButtonStart, 'S'},
        {CUpAndDownDlg::kButtonPause, 'P'},
        {CUpAndDownDlg::kButtonDelete, 'D'}};
    for (const auto& [button, letter] : buttons)
        text += window.ButtonBar(button)->isEnabled() ? letter : '-';
    return text;
}

// Only the image of the row is changed; the record behind it keeps its status. The menu follows
// the image, so the tests can try states that no real task is in.
void SetImage(CSkinList* list, int row, int image) {
    list->SetItem(row, 0, LVIF_IMAGE, QString(), image, 0, 0, 0);
}

TEST_F(TransferWindow, EachListsMenuGreysItsItemsAndSetsTheButtonsByTheRowsState) {
    auto window = Open();
    // Empty lists first: nothing to act on.
    struct Case {
        int list;
        int row;    // -1: no row under the cursor
        int image;  // written into the row first; -1: left as it is
        const char* menu;
        const char* buttons;  // after the buttons were all enabled
    };
    const Case empty[] = {
        {kListDownloading, -1, -1,
         "1284- 1285- 1288- | 1286- 1287- | 1290- 1292- 1291- 1293-", "---"},
        {kListDownloaded, -1, -1, "1299- | 1294- 1295-", "---"},
        {kListUploading, -1, -1, "1304 1305- 1306- 1307-", "---"},
        {kListUploaded, -1, -1, "1314-", "---"},
    };
    auto check = [&](const Case& c) {
        // The three buttons are switched on before each case. A "-" afterwards shows that building
        // the menu disabled that button, and a letter that it left or set it enabled, with nothing
        // carried over from the case before.
        for (auto b : {CUpAndDownDlg::kButtonStart, CUpAndDownDlg::kButtonPause,
                       CUpAndDownDlg::kButtonDelete})
            window->ButtonBar(b)->setEnabled(true);
        if (c.image >= 0) SetImage(window->List(c.list), c.row, c.image);
        // The menu is built but not shown, so no event loop is needed. It belongs to this lambda
        // and goes when the check is over.
        std::unique_ptr<CSkinMenu> menu = window->BuildListMenu(c.list, c.row);
        EXPECT_EQ(MenuText(*menu), c.menu) << c.list << " row " << c.row << " image " << c.image;
        EXPECT_EQ(ButtonText(*window), c.buttons)
            << c.list << " row " << c.row << " image " << c.image;
    };
    for (const Case& c : empty) check(c);

    // One download: its row is the first and the last.
    ASSERT_EQ(window->AddDownload(Q(FakeKestrel::Url("a.zip")), Q(saves_), "/g", 4), 1);
    // Image 6 is the paused state. With a single row the move commands 1290, 1292 and 1291 are
    // greyed, while start and delete stay available.
    check({kListDownloading, 0, 6, "1284 1285- 1288 | 1286 1287 | 1290- 1292- 1291 1293",
           "S-D"});
    for (const char* name : {"b.zip", "c.zip"})
        ASSERT_EQ(window->AddDownload(Q(FakeKestrel::Url(name)), Q(saves_), "/g", 4), 1);
    // Finished downloads with and without a game, and uploads as their rows show them.
    KestrelHandle id = 9001;
    // Both records are finished downloads; they differ in the game id, 0 for a plain one and 7 for
    // a game. The second goes in above the first, so row 0 is the one with the game and its menu
    // has the additional item 1297.
    for (int32_t gameId : {0, 7}) {
        tagDownloadIngTaskInfo source;
        source.Handle = id++;
        source.GameId = gameId;
        source.Name = u"done.zip";
        source.Path = AnsiToWide(saves_);
        source.Url = AnsiToWide(FakeKestrel::Url("done" + std::to_string(gameId) + ".zip"));
        ASSERT_TRUE(window->InsertDownloadedRow(window->Store().AddDownloadedTask(&source)));
    }
    tagUploadIngTaskInfo uploading;
    uploading.Handle = 1;
    uploading.Name = u"上传";
    ASSERT_TRUE(window->InsertUploadingRow(&uploading));
    tagUploadEdTaskInfo uploaded;
    uploaded.Handle = 1;
    uploaded.Name = u"完成";
    ASSERT_TRUE(window->InsertUploadedRow(&uploaded));

    // The cases are grouped by list. For the three downloads the row decides about the move
    // commands: row 0 greys 1290 and 1292, row 2 greys 1291 and 1293, and row 1 greys neither
    // pair. The image decides about start and pause. A row of -1 must disable the buttons even
    // though the list has rows.
    const Case cases[] = {
        // Empty space of a list with rows: only the whole-list commands.
        {kListDownloading, -1, -1, "1284- 1285- 1288- | 1286 1287 | 1290- 1292- 1291- 1293-",
         "---"},
        {kListDownloading, 0, kDownloadRunning,
         "1284- 1285 1288 | 1286 1287 | 1290- 1292- 1291 1293", "-PD"},
        {kListDownloading, 1, kDownloadFinished,
         "1284- 1285- 1288 | 1286 1287 | 1290 1292 1291 1293", "--D"},
        {kListDownloading, 1, kDownloadStalled, "1284 1285- 1288 | 1286 1287 | 1290 1292 1291 1293",
         "S-D"},
        {kListDownloading, 1, kDownloadWaiting, "1284- 1285 1288 | 1286 1287 | 1290 1292 1291 1293",
         "S-D"},
        {kListDownloading, 2, kDownloadPaused,
         "1284 1285- 1288 | 1286 1287 | 1290 1292 1291- 1293-", "S-D"},
        // A state the menu does not know greys nothing and leaves the buttons.
        {kListDownloading, 1, 3, "1284 1285 1288 | 1286 1287 | 1290 1292 1291 1293", "SPD"},
        // The last inserted finished download is on top: the one with a game can be installed.
        {kListDownloaded, 0, -1, "1297 1299 | 1294 1295", "--D"},
        {kListDownloaded, 1, -1, "1299 | 1294 1295", "--D"},
        {kListDownloaded, -1, -1, "1299- | 1294- 1295-", "---"},
        {kListUploading, -1, -1, "1304 1305- 1306- 1307-", "---"},
        {kListUploading, 0, kUploadRunning, "1304- 1305- 1306 1307", "-PD"},
        {kListUploading, 0, kUploadPreparing, "1304- 1305- 1306 1307", "-PD"},
        {kListUploading, 0, kUploadFinished, "1304- 1305- 1306- 1307", "--D"},
        {kListUploading, 0, kUploadFailed, "1304- 1305 1306- 1307", "S-D"},
        {kListUploading, 0, kUploadWaiting, "1304- 1305 1306- 1307", "S-D"},
        {kListUploading, 0, kUploadStopped, "1304- 1305 1306- 1307", "S-D"},
        {kListUploading, 0, 7, "1304- 1305 1306 1307", "SPD"},
        {kListUploaded, 0, -1, "1314", "--D"},
        {kListUploaded, -1, -1, "1314-", "---"},
    };
    // An image written by one case stays in its row, so a case that depends on the state writes
    // its own. The order of the cases then makes no difference.
    for (const Case& c : cases) check(c);
    window->Teardown();
}

TEST_F(TransferWindow, MovingDownloadRowsKeepsTheirTasksAndTheLimitFollowsTheRows) {
    // First checks where each move command puts the selected rows and that rows, records and
    // states still belong together, then that the limit on running downloads goes by the new order
    // of the rows.
    struct Case {
        const char* rows;
        std::vector<int> selected;
        int command;
        const char* after;
        const char* selectedAfter;  // names still selected
    };
    // Rows moved to the top or the bottom keep their order among themselves: b and e of "a b c d e
    // f" become "b e a c d f". A moved row loses its selection and one that could not move keeps
    // it, so "a b c" with a and b moved up ends as "b a c" with only a selected.
    const Case cases[] = {
        // The top row stays; the row below it moves above it.
        {"a b c", {0, 1}, CUpAndDownDlg::kCmdMoveUp, "b a c", "a"},
        {"a b c", {1, 2}, CUpAndDownDlg::kCmdMoveDown, "a c b", "c"},
        {"a b c d", {1, 2}, CUpAndDownDlg::kCmdMoveUp, "b c a d", ""},
        {"a b c d e f", {1, 4}, CUpAndDownDlg::kCmdMoveTop, "b e a c d f", ""},
        {"a b c d e", {0, 2}, CUpAndDownDlg::kCmdMoveBottom, "b d e a c", ""},
        {"a", {0}, CUpAndDownDlg::kCmdMoveDown, "a", "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rows) + " / " + std::to_string(c.command));
        FakeKestrel engine;
        auto window = std::make_unique<CUpAndDownDlg>(nullptr, engine);
        // The name is made of the command and the rows, which no two cases share. A folder used
        // twice would bring the earlier case's task list into the new window.
        const std::string data = dir_.File("move" + std::to_string(c.command) + c.rows);
        std::filesystem::create_directories(data);
        window->SetDataFolder(Q(data));
        window->SetMainWindow(&mainWindow_);
        window->InitDialog();
        const QStringList names = QString(c.rows).split(' ');
        for (const QString& name : names) {
            // The size depends on the name: a has 1,000 bytes, b 2,000, and so on up to 6,000 for
            // f. This ties each record to its name by a second value, so a row that shows the
            // right name but leads to another record is found out.
            ASSERT_EQ(window->AddDownload(Q(FakeKestrel::Url(name.toStdString() + ".zip",
                                                             1000 + 1000 * names.indexOf(name))),
                                          Q(saves_), "/g", 4),
                      1);
        }
        CSkinList* list = window->DownloadingList();
        for (int row : c.selected)
            list->selectionModel()->select(list->Model()->index(row, 0),
                                           QItemSelectionModel::Select |
                                               QItemSelectionModel::Rows);
        window->OnListCommand(c.command);
        EXPECT_EQ(Names(list, CUpAndDownDlg::kColName), QString(c.after).split(' '));
        QStringList selected;
        for (int row = 0; row < list->GetItemCount(); ++row)
            if (list->selectionModel()->isRowSelected(row, QModelIndex()))
                selected << list->GetItemText(row, CUpAndDownDlg::kColName);
        EXPECT_EQ(selected.join(' '), c.selectedAfter);
        // Each row still leads to its own task: its name, size and state.
        for (int row = 0; row < list->GetItemCount(); ++row) {
            // The row map goes from handle to row id, so the handle is found by searching for the
            // id stored in the row. If no entry fits, the handle stays 0 and the check for the
            // record fails with the row's number.
            KestrelHandle handle = 0;
            for (const auto& [h, id] : window->DownloadingRows())
                if (id == list->GetItemData(row)) handle = h;
            const tagDownloadIngTaskInfo* record = window->Store().Downloading().FindTask(handle);
            ASSERT_NE(record, nullptr) << row;
            EXPECT_EQ(QString::fromStdU16String(record->Name),
                      list->GetItemText(row, CUpAndDownDlg::kColName) + ".zip");
            QString size;
            // The row shows the name without ".zip", so it can be looked up directly in the list
            // of names, and the size follows from its place there: c is at index 2 and has 3,000
            // bytes.
            size.setNum(1000 + 1000 * names.indexOf(list->GetItemText(row, CUpAndDownDlg::kColName)));
            EXPECT_EQ(record->Size, size.toLongLong());
            LVITEM item;
            item.mask = LVIF_IMAGE;
            item.iItem = row;
            ASSERT_TRUE(list->GetItem(&item));
            // With more than three downloads some are waiting, so images and state texts differ
            // between rows. They are compared with the row's own record, because a move that
            // carried the name but not the state would go unnoticed otherwise.
            EXPECT_EQ(item.iImage, record->Status) << row;
            EXPECT_EQ(list->GetItemText(row, CUpAndDownDlg::kColState),
                      record->Status == kDownloadWaiting ? "UpDown_State_Wait"
                                                         : "UpDown_State_Downloading");
        }
        window->Teardown();
    }

    // The running-task limit holds back downloads in the rows' order.
    auto window = Open();
    for (const char* name : {"a.zip", "b.zip", "c.zip"})
        ASSERT_EQ(window->AddDownload(Q(FakeKestrel::Url(name)), Q(saves_), "/g", 4), 1);
    auto status = [&](const char* name) {
        return window->Store().Downloading().FindTask(engine_.HandleOf(FakeKestrel::Url(name)))
            ->Status;
    };
    CSkinList* list = window->DownloadingList();
    // c.zip is moved from the last row to the first, so that the order of the rows differs from
    // the order in which the downloads were added.
    list->selectionModel()->select(list->Model()->index(2, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    window->OnListCommand(CUpAndDownDlg::kCmdMoveTop);
    ASSERT_EQ(Names(list, CUpAndDownDlg::kColName), QString("c a b").split(' '));
    // The limit drops from 3 to 1 while three downloads run. The first row keeps its place, which
    // is now c.zip; going by the order of the adds would have kept a.zip.
    ASSERT_TRUE(window->SetMaxDownloadTasks(1));
    EXPECT_EQ(status("c.zip"), kDownloadRunning);
    EXPECT_EQ(status("a.zip"), kDownloadWaiting);
    EXPECT_EQ(status("b.zip"), kDownloadWaiting);
    // A sort orders the rows too.
    window->SortList(kListDownloading, CUpAndDownDlg::kColName);
    ASSERT_EQ(Names(list, CUpAndDownDlg::kColName), QString("a b c").split(' '));
    // Right after the sort c.zip still holds the single place. Raising the limit to 3 lets the
    // others run as well, and lowering it to 1 then has to choose again, this time with a.zip in
    // the first row.
    ASSERT_TRUE(window->SetMaxDownloadTasks(3));
    ASSERT_TRUE(window->SetMaxDownloadTasks(1));
    EXPECT_EQ(status("a.zip"), kDownloadRunning);
    EXPECT_EQ(status("b.zip"), kDownloadWaiting);
    EXPECT_EQ(status("c.zip"), kDownloadWaiting);
    window->Teardown();
}

// With a single place, a.zip runs and b.zip waits. The cases build on one another, so their order
// is part of the test.
TEST_F(TransferWindow, ADoubleClickPausesWhatRunsOrWaitsAndStartsWhatTheUserPaused) {
    g_pNetSetting->TaskMaxNum = 1;
    auto window = Open();
    for (const char* name : {"a.zip", "b.zip"})
        ASSERT_EQ(window->AddDownload(Q(FakeKestrel::Url(name)), Q(saves_), "/g", 4), 1);
    CSkinList* list = window->DownloadingList();
    auto status = [&](const char* name) {
        return window->Store().Downloading().FindTask(engine_.HandleOf(FakeKestrel::Url(name)))
            ->Status;
    };
    auto doubleClick = [&](int row) {
        // Sending the signal alone would move neither the current row nor the selection. Both are
        // set first, as a real double click would have done.
        list->setCurrentIndex(list->Model()->index(row, 0));
        list->selectionModel()->select(list->Model()->index(row, 0),
                                       QItemSelectionModel::ClearAndSelect |
                                           QItemSelectionModel::Rows);
        emit list->doubleClicked(list->Model()->index(row, 0));
    };
    struct Case {
        int row;
        const char* name;
        uint8_t before, after;
    };
    // The place changes hands in the third case: pausing a.zip frees it and b.zip starts by
    // itself. When a.zip is started again in the fourth, it can only wait, and b.zip is still the
    // running one at the end.
    const Case cases[] = {
        {1, "b.zip", kDownloadWaiting, kDownloadPaused},  // waiting for a place: paused
        {1, "b.zip", kDownloadPaused, kDownloadWaiting},  // started again, still no place
        {0, "a.zip", kDownloadRunning, kDownloadPaused},  // b takes the free place
        {0, "a.zip", kDownloadPaused, kDownloadWaiting},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(status(c.name), c.before) << c.name;
        doubleClick(c.row);
        EXPECT_EQ(status(c.name), c.after) << c.name;
    }
    EXPECT_EQ(status("b.zip"), kDownloadRunning);
    window->Teardown();
}

// Never powers anything off: counts the calls and answers as told.
class FakePowerOff : public IPowerOff {
public:
    // The reason is written only on a refusal, and only when the caller gave a place for it.
    bool PowerOff(QString* error) override {
        ++calls;
        if (!agree && error) *error = QStringLiteral("access denied");
        return agree;
    }
    int calls = 0;
    bool agree = true;
};

// Takes the switch through its three outcomes: a download still waiting gives no countdown,
// "later" leaves the switch on without powering off, and a refusal by the system is shown to the
// user.
TEST_F(TransferWindow, SwitchesOffOnceNoDownloadIsLeftAndShowsARefusal) {
    g_pNetSetting->TaskMaxNum = 1;
    // Declared before the window and so destroyed after it, because the window keeps a pointer to
    // it.
    FakePowerOff power;
    auto window = Open();
    window->SetPowerOff(&power);
    for (const char* name : {"a.zip", "b.zip"})
        ASSERT_EQ(window->AddDownload(Q(FakeKestrel::Url(name)), Q(saves_), "/g", 4), 1);
    CSkinButton* shutdown = window->ButtonBar(CUpAndDownDlg::kButtonShutdown);
    shutdown->click();
    EXPECT_TRUE(window->IsShutdownArmed());
    auto finish = [&](const char* name) {
        // The file is looked up by its url at each call, then marked complete with its full size,
        // so the pass that follows sees a normal finished download.
        FakeKestrel::File* file = engine_.FileOf(engine_.HandleOf(FakeKestrel::Url(name)));
        file->status = kEngineComplete;
        file->downloaded = file->size;
        // The countdown isn't opened within this call but from a queued check, which keeps the
        // pass from being blocked by a modal dialog. The zero timer below makes sure that the
        // check has had its turn before the caller looks at the count.
        window->RefreshDownloadRows();
        // Lets the queued check run: a zero timer set after it fires after it.
        bool after = false;
        QTimer::singleShot(0, [&] { after = true; });
        return skintest::SpinUntil([&] { return after; });
    };
    // a finishes while b waits for its place: b is still to come, no countdown.
    int countdowns = 0;
    // Set up before a.zip finishes, although it is expected only for b.zip. A countdown that
    // opened too early would be answered and counted here, and the check for 0 would fail.
    skintest::WhenModal([&](QWidget* modal) {
        ++countdowns;
        EXPECT_EQ(modal->windowTitle(), QStringLiteral("自动关机提示"));
        static_cast<QDialog*>(modal)->reject();  // "稍后关机" or the close button
    });
    ASSERT_TRUE(finish("a.zip"));
    EXPECT_EQ(countdowns, 0);
    EXPECT_EQ(mainWindow_.completed.size(), 1u);
    // b finishes: the countdown opens after the pass; "later" keeps the switch armed.
    ASSERT_TRUE(finish("b.zip"));
    ASSERT_TRUE(skintest::SpinUntil([&] { return countdowns == 1; }));
    // Rejecting the countdown must not reach the power switch. As it remains armed, the end of
    // c.zip further down can start a second countdown without another click on the button.
    EXPECT_EQ(power.calls, 0);
    EXPECT_TRUE(window->IsShutdownArmed());

    // c finishes, "立即关机": the system refuses, and says so.
    ASSERT_EQ(window->AddDownload(Q(FakeKestrel::Url("c.zip")), Q(saves_), "/g", 4), 1);
    power.agree = false;
    QString refusal;
    // The refusal box opens while the countdown's click is still being handled. Its handler is
    // therefore set up inside the first one, before the click; afterwards would be too late, as
    // the click doesn't return until the box is closed.
    skintest::WhenModal([&](QWidget* modal) {
        skintest::WhenModal([&](QWidget* box) {
            refusal = box->windowTitle();
            static_cast<QDialog*>(box)->accept();
        });
        static_cast<QAbstractButton*>(static_cast<CUDialog*>(modal)->GetDlgItem(IDOK))->click();
    });
    ASSERT_TRUE(finish("c.zip"));
    // Waits for the title, since the countdown and the box after it may open later than the pass
    // that caused them.
    ASSERT_TRUE(skintest::SpinUntil([&] { return !refusal.isEmpty(); }));
    EXPECT_EQ(power.calls, 1);
    EXPECT_TRUE(refusal.startsWith(QStringLiteral("提示")));

    // The first click armed the switch and this one turns it off, so it was still armed after the
    // refusal.
    shutdown->click();
    EXPECT_FALSE(window->IsShutdownArmed());
    window->Teardown();
}

// What the engine holds, as (handle, url, status) lines.
std::string EngineFiles(const FakeKestrel& engine) {
    // The files are kept in a map and come out in the order of their handles, so two calls give
    // equal texts as long as nothing changed. A new, lost or altered file shows up as a different
    // line.
    std::string text;
    for (const auto& [handle, file] : engine.files)
        text += std::to_string(handle) + " " + file.url + " " + std::to_string(file.status) + "\n";
    return text;
}

// The texts of a message box's labels.
QString BoxText(QWidget* box) {
    // The labels are joined without anything between them, and their order is that of the child
    // objects. Callers therefore look for a phrase with contains and don't compare the whole text.
    QString text;
    for (QLabel* label : box->findChildren<QLabel*>()) text += label->text();
    return text;
}

// A download of an earlier run, its row, its record, the engine's file and the task list, taken
// before a call and compared after it.
struct Snapshot {
    // Covers the disk, the saved list, the engine, the row maps and the store's counts. A step
    // that is only partly undone leaves at least one of them different, so a single comparison is
    // enough to see it.
    std::string archive, taskList, engine;
    std::map<KestrelHandle, KestrelHandle> finishedRows, downloadingRows;
    int finishedRecords = 0, downloadingRecords = 0;
    bool operator==(const Snapshot&) const = default;
};

// A finished game is put at stake and then offered to folders that can't take the new download.
// The refusal has to come before the old file, row and record are touched. After that the engine
// refuses, and at last a usable folder shows that the same call does work.
TEST_F(TransferWindow, AFolderThatCannotTakeTheDownloadIsRefusedAndTheFinishedGameStays) {
    const std::string url = FakeKestrel::Url("game.zip", 5);
    Finished("game.zip", url);
    std::filesystem::create_directories(saves_);
    WriteFile(saves_ + "/game.zip", "12345");
    const std::string aFile = dir_.File("notes.txt");
    WriteFile(aFile, "not a folder");
    // The space lines read these as roomy file systems; what the folders are is asked for real.
    free_[dir_.path()] = 10 * kGiB;
    free_["/etc"] = 10 * kGiB;
    free_["/proc"] = 10 * kGiB;
    auto window = Open();
    // Made as a lambda so that the state is read in the same way before and after each call. The
    // running times are removed from the task list, as they may go on between two readings.
    auto snapshot = [&] {
        return Snapshot{ReadFile(saves_ + "/game.zip"),
                        TaskListWithoutRunningTimes(data_ + "/tasklist.xml"),
                        EngineFiles(engine_),
                        window->DownloadedRows(),
                        window->DownloadingRows(),
                        window->Store().GetTaskCount(kListDownloaded),
                        window->Store().GetTaskCount(kListDownloading)};
    };
    const Snapshot before = snapshot();
    // Makes sure that the earlier download was really loaded. Without it the comparisons below
    // would hold for an empty window as well.
    ASSERT_EQ(before.finishedRecords, 1);
    ASSERT_EQ(window->DownloadedList()->GetItemCount(), 1);

    // /proc takes no new entry from anybody, the super-user included (tests may run as root,
    // where permission bits stop nothing): it stands for the read-only folder, and a folder
    // below it for one that cannot be made.
    struct Case {
        std::string folder;
        const char* says;
        bool seenAtOnce;  // by its name alone: the space line refuses it and OK stays disabled
    };
    // A file in place of the folder, or above it, can be seen without trying anything. That /proc
    // takes no new folder or file is found out only by an attempt, so the dialog lets these two
    // pass until OK is pressed.
    const Case cases[] = {
        {aFile, "是一个文件", true},          {"/etc/passwd", "是一个文件", true},
        {aFile + "/Games", "无法创建", true}, {"/proc/tovi-games/Games", "无法创建", false},
        {"/proc", "不能写入", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        CNewDownloadTaskDlg dialog;
        ASSERT_TRUE(dialog.SetGameTask(QStringLiteral("天龙"), Q(url), 5, 5, 0));
        dialog.InitDialog();
        // A usable install folder on a made-up mount, so the download folder is the only thing the
        // dialog can object to.
        dialog.InstallFolderBox()->setEditText("/data/Games/TL");
        dialog.DownloadFolderBox()->setEditText(Q(c.folder));
        if (c.seenAtOnce) {
            EXPECT_FALSE(dialog.OkButton()->isEnabled());
            EXPECT_TRUE(
                dialog.DownloadSpaceLine()->text().endsWith(QStringLiteral("请输入有效目录")))
                << dialog.DownloadSpaceLine()->text().toStdString();
        } else {
            // The dialog names the refusal at OK and stays open.
            ASSERT_TRUE(dialog.OkButton()->isEnabled());
            QString said;
            skintest::WhenModal([&](QWidget* box) {
                said = BoxText(box);
                static_cast<QDialog*>(box)->reject();
            });
            dialog.OkButton()->click();
            EXPECT_TRUE(said.contains(QString::fromUtf8(c.says))) << said.toStdString();
            EXPECT_TRUE(said.contains(QStringLiteral("下载目录"))) << said.toStdString();
            // The refusal doesn't end the dialog: its result is not IDOK and it gives out no
            // download path, so a caller can't go on with the refused folder.
            EXPECT_NE(dialog.result(), IDOK);
            EXPECT_TRUE(dialog.GetDownloadPath().isEmpty());
        }

        // A caller that hands the folder over anyway meets the same refusal, before anything of
        // the earlier download is given up.
        QString said;
        // The handler answers the first box that opens. As its text must contain the reason for
        // the refusal, the folder is checked before the question about the finished game is asked.
        skintest::WhenModal([&](QWidget* box) {
            said = BoxText(box);
            static_cast<QDialog*>(box)->reject();
        });
        EXPECT_EQ(window->AddDownload(Q(url), Q(c.folder), "/games/G", 9), 0);
        EXPECT_TRUE(said.contains(QString::fromUtf8(c.says))) << said.toStdString();
        EXPECT_TRUE(snapshot() == before);
        EXPECT_EQ(window->DownloadedList()->GetItemCount(), 1);
        EXPECT_TRUE(mainWindow_.strips.empty());
    }
    // The attempt to make a folder below /proc must not leave its upper level behind either.
    EXPECT_FALSE(std::filesystem::exists("/proc/tovi-games"));
    EXPECT_EQ(ReadFile(aFile), "not a folder");

    // The engine refuses the new task after letting the old file go: the file, the row and the
    // record stay, and the user is told.
    engine_.refuseNewFiles = true;
    QString said;
    // Two dialogs follow each other: the prompt, answered with a new download, and the message
    // about its failure. The second handler is set up from inside the first, because the message
    // appears before the click returns.
    skintest::WhenModal([&](QWidget* tip) {
        skintest::WhenModal([&](QWidget* box) {
            said = BoxText(box);
            static_cast<QDialog*>(box)->reject();
        });
        static_cast<QAbstractButton*>(
            static_cast<CDownloadTipDlg*>(tip)->GetDlgItem(CDownloadTipDlg::kDownloadAgain))
            ->click();
    });
    // The folder is usable this time and the engine is what says no. The old file can survive this
    // only because it is deleted after the new task exists.
    EXPECT_EQ(window->AddDownload(Q(url), Q(saves_ + "/again"), "/games/G", 9), 0);
    EXPECT_TRUE(said.contains(QStringLiteral("重新下载失败"))) << said.toStdString();
    EXPECT_EQ(ReadFile(saves_ + "/game.zip"), "12345");
    // The whole map is compared, so the finished download must keep its handle and its row id, not
    // just be present.
    EXPECT_EQ(window->DownloadedRows(), before.finishedRows);
    EXPECT_EQ(window->DownloadedList()->GetItemCount(), 1);
    EXPECT_EQ(window->Store().GetTaskCount(kListDownloaded), 1);
    EXPECT_EQ(window->Store().GetTaskCount(kListDownloading), 0);
    EXPECT_EQ(TaskListWithoutRunningTimes(data_ + "/tasklist.xml"), before.taskList);

    // A folder that can take it: the game is downloaded again there, and the old one goes.
    engine_.refuseNewFiles = false;
    Answer(CDownloadTipDlg::kDownloadAgain);
    // Read before the call, since the finished row is gone after it and the map would be empty.
    const KestrelHandle old = window->DownloadedRows().begin()->first;
    ASSERT_EQ(window->AddDownload(Q(url), Q(saves_ + "/again"), "/games/G", 9), 1);
    EXPECT_FALSE(std::filesystem::exists(saves_ + "/game.zip"));
    EXPECT_EQ(window->Store().GetTaskCount(kListDownloaded), 0);
    EXPECT_EQ(window->DownloadedList()->GetItemCount(), 0);
    ASSERT_EQ(window->Store().GetTaskCount(kListDownloading), 1);
    const KestrelHandle fresh = window->Store().Downloading().Records()[0]->Handle;
    EXPECT_NE(fresh, old);
    EXPECT_EQ(AnsiToUtf8(engine_.FileOf(fresh)->savePath), saves_ + "/again/game.zip");
    EXPECT_EQ(window->StripMap().count(fresh), 1u);
    window->Teardown();
}

// Three ways of meeting the prompt times three ways of cancelling it make nine turns. Each
// compares the full state before and after, because in two of the situations no finished record is
// listed, and anything made before the question has to be taken back.
TEST_F(TransferWindow, CancellingTheAlreadyDownloadedPromptLeavesNothingBehind) {
    const std::string url = FakeKestrel::Url("game.zip", 5);
    // The game is in the finished list; or just its file lies in the save folder; or the engine
    // holds it as complete with no entry in the list. In each of them the file itself is on the
    // disk.
    enum Situation { kFinishedListed, kFileOnlyOnDisk, kEngineHoldsItUnlisted };
    enum Way { kCancelButton, kCloseButton, kEscape };
    for (Situation situation : {kFinishedListed, kFileOnlyOnDisk, kEngineHoldsItUnlisted}) {
        for (Way way : {kCancelButton, kCloseButton, kEscape}) {
            SCOPED_TRACE(std::to_string(situation) + "/" + std::to_string(way));
            // The engine, the recorder and the data folder start afresh in each turn. The data
            // folder is removed whole, so that neither the task list nor anything else of the last
            // window is loaded by the next.
            engine_.files.clear();
            mainWindow_ = {};
            std::filesystem::remove_all(data_);
            std::filesystem::create_directories(data_);
            if (situation == kFinishedListed) Finished("game.zip", url);
            if (situation == kEngineHoldsItUnlisted) engine_.Know(url, kEngineComplete);
            std::filesystem::create_directories(saves_);
            WriteFile(saves_ + "/game.zip", "12345");
            auto window = Open();
            // Another download, so that the list is not empty before the call.
            ASSERT_EQ(window->AddDownload(Q(FakeKestrel::Url("other.zip")), Q(saves_), "/g", 4), 1);
            // Taken after the other download was added, so the state to return to contains a
            // running task with its row and its list entry. A cancel that clears too much would be
            // noticed as well as one that clears too little.
            const Snapshot before{ReadFile(saves_ + "/game.zip"),
                                  TaskListWithoutRunningTimes(data_ + "/tasklist.xml"),
                                  EngineFiles(engine_),
                                  window->DownloadedRows(),
                                  window->DownloadingRows(),
                                  window->Store().GetTaskCount(kListDownloaded),
                                  window->Store().GetTaskCount(kListDownloading)};
            // The strips are counted here because the recorder keeps those that were removed. An
            // equal count afterwards means that no strip was even sent for the cancelled game.
            const size_t strips = mainWindow_.strips.size();
            ASSERT_EQ(ReadFile(saves_ + "/game.zip"), "12345");
            QString title;
            skintest::WhenModal([&](QWidget* modal) {
                title = modal->windowTitle();
                auto* tip = static_cast<CDownloadTipDlg*>(modal);
                if (way == kCancelButton) {
                    static_cast<QAbstractButton*>(tip->GetDlgItem(IDCANCEL))->click();
                } else if (way == kCloseButton) {
                    static_cast<QAbstractButton*>(tip->GetDlgItem(CPopupDialog::kCloseButtonId))
                        ->click();
                } else {
                    // sendEvent delivers the key at once and doesn't take ownership, so the event
                    // may live on the stack. The key is sent to the dialog itself, whichever of
                    // its children has the focus.
                    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                    QApplication::sendEvent(tip, &escape);
                }
            });
            EXPECT_EQ(window->AddDownload(Q(url), Q(saves_), "/games/G", 9), 0);
            EXPECT_EQ(title, QStringLiteral("下载提示"));
            const Snapshot after{ReadFile(saves_ + "/game.zip"),
                                 TaskListWithoutRunningTimes(data_ + "/tasklist.xml"),
                                 EngineFiles(engine_),
                                 window->DownloadedRows(),
                                 window->DownloadingRows(),
                                 window->Store().GetTaskCount(kListDownloaded),
                                 window->Store().GetTaskCount(kListDownloading)};
            // The engine's files and the task list are compared on their own first, since these
            // print both texts when they differ. The comparison of the whole snapshot says no more
            // than true or false.
            EXPECT_EQ(after.engine, before.engine);
            EXPECT_EQ(after.taskList, before.taskList);
            EXPECT_TRUE(after == before);
            EXPECT_EQ(window->DownloadingList()->GetItemCount(), 1);
            EXPECT_EQ(mainWindow_.strips.size(), strips);
            EXPECT_TRUE(mainWindow_.completed.empty());
            window->Teardown();
        }
    }
}

// The same cancel with the real engine (its test build: a free UDP port, short seconds) and the
// stand-in's engine servers: a game whose file
// is on the disk but that the engine has never seen gets a task of its own from the add, and the
// cancel takes exactly that away (its data file, its place among the engine's known files, its
// record); the file on the disk stays.
TEST_F(TransferWindow, CancellingThePromptGivesTheRealEnginesNewTaskBack) {
    // The engine is loaded before the servers and the window are made, so it is destroyed after
    // them. If loading fails, the loader's own message is printed with the failure.
    const auto engine = enginetest::LoadTestBuildKestrel(20);
    ASSERT_TRUE(engine) << ::dlerror();
    standin::EngineServers servers;
    ASSERT_TRUE(servers.Start());
    // The configuration has to be in the data folder before the window starts the engine there, so
    // that the engine talks to the servers of this test.
    ASSERT_TRUE(servers.WriteRegCfg(data_));
    standin::ServeSources(servers, {});  // no source: a task keeps searching
    const std::string bytes(300'000, 'g');
    // The url carries the size and the MD5 of the bytes just written to the disk, so the file
    // there is exactly the one that is asked for.
    const std::string url = standin::ZefUrl("game.bin", bytes.size(), standin::Md5(bytes));
    const std::string other = standin::ZefUrl("other.bin", 1000, standin::Md5("other"));
    std::filesystem::create_directories(saves_);
    WriteFile(saves_ + "/game.bin", bytes);
    // Built by hand because Open always uses the fake engine. The order is the same: folder and
    // main window first, then InitDialog.
    auto window = std::make_unique<CUpAndDownDlg>(nullptr, *engine);
    window->SetDataFolder(Q(data_));
    window->SetMainWindow(&mainWindow_);
    window->InitDialog();
    ASSERT_EQ(window->AddDownload(Q(other), Q(saves_), "/g", 4), 1);
    // The state to return to, read once the other download has been added. It holds that
    // download's entries, which the cancel must not touch.
    const std::string known = ReadFile(data_ + "/KnownFile.ini");
    const std::string taskList = TaskListWithoutRunningTimes(data_ + "/tasklist.xml");
    // Shows that the engine does write its tasks into this file. If it didn't, the comparison
    // after the cancel would pass without proving anything.
    ASSERT_NE(known.find("other.bin"), std::string::npos);
    QString title;
    Answer(IDCANCEL, &title);
    EXPECT_EQ(window->AddDownload(Q(url), Q(saves_), "/games/G", 9), 0);
    EXPECT_EQ(title, QStringLiteral("下载提示"));
    // Handle 0 means that the engine no longer finds a task for this url, so the one made during
    // the add was really given up and not just hidden from the list.
    EXPECT_EQ(engine->PPRediscoveryHandle(url), 0u);
    EXPECT_EQ(ReadFile(data_ + "/KnownFile.ini"), known);
    // The other download's running time goes on meanwhile; nothing else changed.
    EXPECT_EQ(TaskListWithoutRunningTimes(data_ + "/tasklist.xml"), taskList);
    // The engine's own working files next to the download must be gone too, while game.bin, which
    // was there before, keeps its bytes.
    EXPECT_FALSE(std::filesystem::exists(saves_ + "/game.bin.zef"));
    EXPECT_FALSE(std::filesystem::exists(saves_ + "/game.bin.zef.cfg"));
    EXPECT_EQ(ReadFile(saves_ + "/game.bin"), bytes);
    EXPECT_EQ(window->Store().GetTaskCount(kListDownloading), 1);
    EXPECT_EQ(window->DownloadingList()->GetItemCount(), 1);
    window->Teardown();
}

// The start, pause and delete buttons as "SPD" (see ButtonText) after each step.
TEST_F(TransferWindow, TheButtonsFollowTheSelectedRowsStateWhateverChangesIt) {
    // One place is enough to have a running and a waiting download at the same time, and the place
    // can be passed on by pausing the first.
    g_pNetSetting->TaskMaxNum = 1;
    StripRecorder strips;
    auto window = Open(&strips);
    window->resize(760, 520);
    window->show();
    CSkinList* list = window->DownloadingList();
    // Real mouse events are sent to the viewport, so that selection and click come about as they
    // do for a user. Press and release are both needed, as the click is reported on the release.
    // This also allows a click on the empty area, for which there is no row to send a signal with.
    auto click = [&](QPoint at) {
        QMouseEvent press(QEvent::MouseButtonPress, at, list->viewport()->mapToGlobal(at),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, list->viewport()->mapToGlobal(at),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &press);
        QApplication::sendEvent(list->viewport(), &release);
    };
    auto clickRow = [&](int row) {
        click(list->visualRect(list->Model()->index(row, CUpAndDownDlg::kColName)).center());
    };
    auto handle = [&](const char* name) { return engine_.HandleOf(FakeKestrel::Url(name)); };
    // The steps are run in order and each starts from the state the one before left. A new step
    // put in between can change what the later ones expect.
    struct Step {
        const char* what;
        std::function<void()> act;
        const char* buttons;
    };
    const Step steps[] = {
        {"an empty list", [] {}, "---"},
        {"a running download is added, nothing selected",
         [&] {
             // An ASSERT inside a lambda leaves the lambda and not the test. The loop goes on and
             // the button check after the step reports as well.
             ASSERT_EQ(window->AddDownload(Q(FakeKestrel::Url("a.zip")), Q(saves_), "/g", 4), 1);
         },
         "---"},
        {"a click on it", [&] { clickRow(0); }, "-PD"},
        {"暂停", [&] { window->ButtonBar(CUpAndDownDlg::kButtonPause)->click(); }, "S-D"},
        {"开始", [&] { window->ButtonBar(CUpAndDownDlg::kButtonStart)->click(); }, "-PD"},
        {"a second one waits for the place; a click on it",
         [&] {
             ASSERT_EQ(window->AddDownload(Q(FakeKestrel::Url("b.zip")), Q(saves_), "/g", 4), 1);
             clickRow(1);
         },
         "S-D"},
        {"the first is paused from its strip; the polls give the place to the second",
         [&] {
             // The message names the strip of a.zip while b.zip is the selected row. The buttons
             // must go from "S-D" to "-PD" without another click, because the selected download
             // itself has started running.
             ASSERT_EQ(window->OnTaskMessage(WM_TASK_STOP, window->StripMap().at(handle("a.zip"))),
                       0);
             window->RefreshDownloadRows();
             window->RefreshDownloadRows();
         },
         "-PD"},
        {"a click on the empty area below the rows",
         [&] { click(QPoint(list->viewport()->width() / 2, list->viewport()->height() - 5)); },
         "---"},
        {"the paused one is clicked",
         [&] {
             clickRow(0);
             Screenshot(window.get(), "transfer_window_buttons");
         },
         "S-D"},
        {"another tab, and back",
         [&] {
             // Going to another list and back drops the selection, so the buttons must not stay
             // enabled for a row that is no longer selected.
             window->ShowList(kListDownloaded);
             window->ShowList(kListDownloading);
         },
         "---"},
        {"both selected and deleted",
         [&] {
             clickRow(0);
             // Select without Clear adds the second row to the clicked one. The delete button then
             // has to remove both, which the row count of 0 confirms.
             list->selectionModel()->select(
                 list->Model()->index(1, 0),
                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
             skintest::WhenModal([](QWidget* box) {
                 static_cast<QAbstractButton*>(static_cast<CPopupBox*>(box)->Button(CPopupBox::kOk))
                     ->click();
             });
             window->ButtonBar(CUpAndDownDlg::kButtonDelete)->click();
             ASSERT_EQ(list->GetItemCount(), 0);
         },
         "---"},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(ButtonText(*window), step.buttons) << step.what;
    }
    window->Teardown();
}

// The engine loses b.zip during the restart that starting a.zip causes. The window must then drop
// the record, the row and the strip of b.zip together, and move those of a.zip to the new handle.
TEST_F(TransferWindow, ARecordTheRestartedEngineDroppedTakesItsRowAndStripAlong) {
    engine_.runResult = false;  // the first start restarts the engine
    auto window = Open();
    ASSERT_EQ(window->AddDownload(Q(FakeKestrel::Url("a.zip")), Q(saves_), "/g", 4), 1);
    ASSERT_EQ(window->AddDownload(Q(FakeKestrel::Url("b.zip")), Q(saves_), "/g", 4), 1);
    const KestrelHandle a = engine_.HandleOf(FakeKestrel::Url("a.zip"));
    const KestrelHandle b = engine_.HandleOf(FakeKestrel::Url("b.zip"));
    ASSERT_TRUE(window->Store().StopTask(a, kListDownloading, 1));
    // Noted before the restart, because the map no longer has an entry for b.zip afterwards and
    // the removed id could not be checked.
    const intptr_t stripB = window->StripMap().at(b);
    engine_.files.erase(b);  // its file is gone when the engine comes back
    engine_.runResult = true;
    EXPECT_EQ(window->OnTaskMessage(WM_TASK_START, window->StripMap().at(a)), 0);
    const KestrelHandle newA = engine_.HandleOf(FakeKestrel::Url("a.zip"));
    ASSERT_NE(newA, 0u);
    EXPECT_EQ(window->Store().GetTaskCount(kListDownloading), 1);
    ASSERT_EQ(window->DownloadingList()->GetItemCount(), 1);
    EXPECT_EQ(window->DownloadingList()->GetItemText(0, CUpAndDownDlg::kColName), "a");
    EXPECT_EQ(window->DownloadingRows().size(), 1u);
    EXPECT_EQ(window->DownloadingRows().count(newA), 1u);
    // The main window is told about exactly one strip. A second entry would mean that the strip of
    // a.zip was taken away as well, although its download goes on.
    EXPECT_EQ(mainWindow_.removed, std::vector<intptr_t>{stripB});
    EXPECT_EQ(window->StripMap().size(), 1u);
    EXPECT_EQ(window->StripMap().count(newA), 1u);
    window->Teardown();
}

// Two places for three downloads: a and b run, c waits. One after the other b fails, a finishes
// and c finishes, and the countdown may open only after the last of these.
TEST_F(TransferWindow, AStalledDownloadDoesNotHoldTheSwitchOffAWaitingOneDoes) {
    g_pNetSetting->TaskMaxNum = 2;
    FakePowerOff power;
    auto window = Open();
    window->SetPowerOff(&power);
    for (const char* name : {"a.zip", "b.zip", "c.zip"})
        ASSERT_EQ(window->AddDownload(Q(FakeKestrel::Url(name)), Q(saves_), "/g", 4), 1);
    window->ButtonBar(CUpAndDownDlg::kButtonShutdown)->click();
    ASSERT_TRUE(window->IsShutdownArmed());
    int countdowns = 0;
    // Ready from the first pass on, so a countdown that comes too early is counted by the checks
    // in between.
    skintest::WhenModal([&](QWidget* modal) {
        ++countdowns;
        static_cast<QDialog*>(modal)->reject();
    });
    auto file = [&](const char* name) {
        return engine_.FileOf(engine_.HandleOf(FakeKestrel::Url(name)));
    };
    // One pass followed by the queued check. The zero timer is set after the pass and so fires
    // after what the pass queued; when this returns, an expected or a wrong countdown has had its
    // chance to start.
    auto pass = [&] {
        window->RefreshDownloadRows();
        bool after = false;
        QTimer::singleShot(0, [&] { after = true; });
        return skintest::SpinUntil([&] { return after; });
    };
    // b's sources failed: the engine reports an error, the download is stalled for good.
    file("b.zip")->status = kEngineFailed;
    ASSERT_TRUE(pass());
    ASSERT_EQ(
        window->Store().Downloading().FindTask(engine_.HandleOf(FakeKestrel::Url("b.zip")))->Status,
        kDownloadStalled);
    // a finishes while c waits for a place: c is still to come.
    file("a.zip")->status = kEngineComplete;
    ASSERT_TRUE(pass());
    EXPECT_EQ(countdowns, 0);
    // c takes the place and finishes: only the stalled b is left, which holds nothing.
    ASSERT_TRUE(pass());
    file("c.zip")->status = kEngineComplete;
    ASSERT_TRUE(pass());
    ASSERT_TRUE(skintest::SpinUntil([&] { return countdowns == 1; }));
    // a and c were handed over. The stalled b counts neither as finished nor as still to come.
    EXPECT_EQ(mainWindow_.completed.size(), 2u);
    window->Teardown();
}

// Looks at the strip at the very moment the main window gets the finished download. Reading it
// after the call would not show whether the last update came before or after the message.
TEST_F(TransferWindow, AFinishedDownloadsStripShowsItDoneBeforeTheMainWindowTakesIt) {
    StripRecorder strips;
    auto window = Open(&strips);
    const std::string url = FakeKestrel::Url("a.zip", 307'814);
    ASSERT_EQ(window->AddDownload(Q(url), Q(saves_), "/g", 4), 1);
    window->RefreshDownloadRows();  // no data yet: connecting
    // 307,814 / 1,024 is 300.6, so the size is known already while no byte has arrived.
    EXPECT_EQ(strips.strips[1].text, u"正在连接...  0B/300.6KB");
    // The whole file arrives between two polls.
    engine_.FileOf(engine_.HandleOf(url))->downloaded = 307'814;
    engine_.FileOf(engine_.HandleOf(url))->status = kEngineComplete;
    StripRecorder::Strip seen;
    // Copies the strip's values inside the completion message, so later changes can't affect what
    // is compared below.
    mainWindow_.onComplete = [&] { seen = strips.strips[1]; };
    window->RefreshDownloadRows();
    ASSERT_EQ(mainWindow_.completed.size(), 1u);
    // No poll saw the download in progress, so the strip goes directly from 0 to 100 percent. The
    // window must send this last update itself before it hands the file over.
    EXPECT_EQ(seen.text, u"下载完成  300.6KB/300.6KB");
    EXPECT_EQ(seen.progress, 100);
    window->Teardown();
}

// The reports go through the helper's main window, which is set for the whole process, and are
// held back until the readiness function says yes.
TEST_F(TransferWindow, TabClicksAreReportedOnceTheMainWindowIsReady) {
    SetHelperMainWindow(&mainWindow_);
    bool ready = false;
    // Built by hand because the readiness function has to be there before InitDialog; the start
    // shows a list itself, and that must not be reported as a click.
    auto window = std::make_unique<CUpAndDownDlg>(nullptr, engine_);
    window->SetDataFolder(Q(data_));
    window->SetMainWindow(&mainWindow_);
    window->SetMainWindowReady([&ready] { return ready; });
    window->InitDialog();
    window->ShowList(kListDownloaded);
    window->ShowList(kListDownloading);
    EXPECT_TRUE(mainWindow_.clicks.empty());  // the start-up and the main window's own start
    ready = true;
    for (int list : {kListDownloaded, kListUploading, kListUploaded, kListDownloading})
        window->ShowList(list);
    // Four lists are shown and two reports arrive, so for two of them nothing is sent. The
    // comparison also fixes the order of the reports.
    EXPECT_EQ(mainWindow_.clicks, (std::vector<int32_t>{0x40000002, 0x40000001}));
    window->Teardown();
    // The recorder goes with the fixture, so the process-wide pointer to it is cleared before the
    // test ends.
    SetHelperMainWindow(nullptr);
}

TEST_F(TransferWindow, TheWindowIsARoundedRectangleAndTheCountdownWearsItsFace) {
    auto window = Open();
    window->resize(800, 500);
    window->show();
    // The mask is what gives the window its shape: points outside it are neither drawn nor reached
    // by the mouse. It is read after resize and show, as it has to fit the current size.
    const QRegion region = window->mask();
    // One pixel more than the window each way, as the corners are drawn.
    EXPECT_EQ(region.boundingRect(), QRect(0, 0, 801, 501));
    // The inner points are the middle, the four edges away from the corners, and (12, 0), where
    // the rounding of the top left corner has ended.
    for (QPoint inside : {QPoint(400, 250), QPoint(400, 0), QPoint(0, 250), QPoint(12, 0),
                          QPoint(799, 250), QPoint(400, 499)})
        EXPECT_TRUE(region.contains(inside)) << inside.x() << "," << inside.y();
    for (QPoint outside :
         {QPoint(0, 0), QPoint(2, 2), QPoint(799, 0), QPoint(0, 499), QPoint(799, 499)})
        EXPECT_FALSE(region.contains(outside)) << outside.x() << "," << outside.y();
    window->Teardown();

    // The countdown's bar draws the track of the face's progress bar.
    CUDialog countdown;
    countdown.InitDialog();
    countdown.show();
    CSkinProgress* bar = countdown.ProgressBar();
    bar->SetPos(50);
    const QImage drawn = skintest::Grab(&countdown);
    // Collects the different colours along the middle line of the bar at 50 percent. Two flat
    // areas, one done and one open, would give just two colours; more than two show that the
    // face's picture is drawn.
    std::set<QRgb> colours;
    const QRect place = bar->geometry();
    for (int x = place.left(); x <= place.right(); ++x)
        colours.insert(drawn.pixel(x, place.center().y()));
    EXPECT_GT(colours.size(), 2u);
    Screenshot(&countdown, "shutdown_countdown");
}

// The timer function is called by hand, a hundred times for ten seconds, so the test takes no real
// time. No events are processed in between, and the dialog's own timer can't add ticks.
TEST_F(TransferWindow, TheCountdownEndsByItselfAfterTenSeconds) {
    CUDialog countdown;
    countdown.InitDialog();
    // -1 stands for "not finished yet". It differs from 0, the result of a rejected dialog, and
    // from IDOK.
    int result = -1;
    QObject::connect(&countdown, &QDialog::finished, [&](int r) { result = r; });
    // open shows the dialog without blocking, unlike exec, so the loop below can drive it.
    countdown.open();
    for (int tick = 1; tick <= 100; ++tick) {
        countdown.OnTimer();
        // Ten ticks make one second, so the text has gone from ten to nine seconds.
        if (tick == 10) {
            EXPECT_EQ(countdown.CountdownText()->text(), "9秒后自动关机");
        }
    }
    EXPECT_EQ(countdown.CountdownText()->text(), "0秒后自动关机");
    EXPECT_EQ(result, -1);
    // After 100 ticks the text says 0 but the dialog is still open. The next tick ends it with
    // IDOK, the same result as pressing the button, so letting the time run out also switches off.
    countdown.OnTimer();
    EXPECT_EQ(result, IDOK);
}

}  // namespace
}  // namespace transfertest
