// The downloading list against an engine that keeps its files in memory: what a stored item must
// hold to be loaded, how handles are found again, the engine's status in the window's codes, the
// running and remaining time, the running-task limit, safe save paths, and a file that is written
// when a record changed rather than at every poll.
#include "transfer/core/downloadinglist.h"
#include "common/textutil.h"
#include "services/appmessages.h"
#include "services/mainwindowport.h"
#include "storefixture.h"

#include <gtest/gtest.h>

namespace transfertest {
namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// Drives the downloading list against a fake engine whose files the tests change by hand. A test
// opens a stored list, starts the engine with PPInit, sets the task limit and adds a task; it then
// sets status, speed or size on the engine's file and polls. The poll carries these values into
// the record, and the task file on disk is compared where saving matters. Time is the fixture's
// own counter, which moves only when a test adds to it, so running times can be checked exactly.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

// Stands in for the main window and keeps the action reports sent to it, so a test can count them
// and read their fields.
class ReportRecorder : public IMainWindowPort {
public:
    intptr_t Send(uint32_t message, uintptr_t, intptr_t lParam) override {
        if (message == WM_REPORT_ACTION) {
            // The parameter is read as a pointer only for this message. The report is copied, so
            // it can be looked at after the sender's own object is gone.
            const auto* info = reinterpret_cast<const tagActionReportInfo*>(lParam);
            reports.push_back(*info);
        }
        return 1;
    }
    bool Post(uint32_t, uintptr_t, intptr_t) override { return false; }
    std::vector<tagActionReportInfo> reports;
};

class DownloadingListTest : public StoreTest {
protected:
    // The items go into the DownloadIng section and the other three stay empty. A failed ASSERT
    // leaves only this helper, not the test that called it.
    void Open(const std::string& section) {
        WriteFile(taskList_, kDecl + "<Task_List><DownloadIng>" + section +
                                 "</DownloadIng><DownloadEd/><UploadIng/><UploadEd/></Task_List>");
        ASSERT_TRUE(document_.Load(taskList_));
        ASSERT_TRUE(list_.Load(document_));
    }
    void OpenEmpty() { Open(""); }
    std::string Names() const {
        std::string names;
        // Copies each 16-bit unit into a char, which is right for ASCII names only; tests with
        // Chinese names convert them properly instead.
        for (const auto& r : list_.Records())
            names += (names.empty() ? "" : " ") + std::string(r->Name.begin(), r->Name.end());
        return names;
    }

    FakeKestrel engine_;
    CTaskListDocument document_;
    // Comes after the engine because it is built with a reference to it; members are created in
    // the order they are declared.
    CDownloadingList list_{engine_};
    // Counted in ticks of 100 ns. It starts far from 0 because tests tell a set LastRunStamp from
    // 0, which a clock at 0 could not show.
    uint64_t now_ = 1'000'000'000'000;
};

TEST_F(DownloadingListTest, LoadKeepsEveryItemThatNamesItsFile) {
    // A valid address, given to the items that are bad in another way, so that only the missing
    // name, the missing path or the step out of the folder can be the cause of their loss.
    const std::string url = FakeKestrel::Url("ok.zip");
    Open(DownloadingItem("plain.exe", FakeKestrel::Url("plain.exe"), "6") +
         // a plain file: no install folder, the plain-file id written signed
         "<Task_Item><StatusTag>5</StatusTag><Size>5000000000</Size><GameId>-1879048193</GameId>"
         "<Name>big.iso</Name><Path>/saves</Path><InstallPath></InstallPath><Url>" +
         FakeKestrel::Url("big.iso") + "</Url></Task_Item>" +
         DownloadingItem("done.zip", FakeKestrel::Url("done.zip"), "1") +
         DownloadingItem("odd.zip", FakeKestrel::Url("odd.zip"), "9") +
         DownloadingItem("nourl.zip", "") + DownloadingItem("../up.zip", url) +
         DownloadingItem("", url) +
         "<Task_Item><StatusTag>0</StatusTag><Name>nopath.zip</Name><Url>" + url +
         "</Url></Task_Item>");

    EXPECT_EQ(Names(), "plain.exe big.iso done.zip odd.zip");
    const auto& big = *list_.Records()[1];
    // The file holds -1879048193, which has the same 32 bits as 2415919103 (0x8FFFFFFF); both
    // spellings have to end up as the plain-file id.
    EXPECT_EQ(big.GameId, kPlainFileGameId);
    // More than 32 bits can hold, so a size cut to 32 bits would fail here.
    EXPECT_EQ(big.Size, 5'000'000'000);
    EXPECT_TRUE(big.InstallPath.empty());
    EXPECT_EQ(big.Status, kDownloadWaiting);
    EXPECT_EQ(list_.Records()[2]->Status, kDownloadFinished);
    EXPECT_EQ(list_.Records()[3]->Status, kDownloadPaused);  // a status this version lacks
    // The fixture's item stores the time in two halves: 1 is the low one and 2 the high one.
    EXPECT_EQ(list_.Records()[0]->StartTime, 1u | (2ull << 32));
    EXPECT_EQ(list_.Records()[0]->UseTime, 30);
    // The items that name no file are gone from the file, the others are as they were.
    EXPECT_EQ(TaskListShape(taskList_),
              "Task_List[DownloadIng(plain.exe big.iso done.zip odd.zip),DownloadEd(),"
              "UploadIng(),UploadEd()]");
}

TEST_F(DownloadingListTest, ResumeFindsHandlesAndDropsWhatTheEngineRefusesOrForgot) {
    const std::string a = FakeKestrel::Url("a.zip"), gone = FakeKestrel::Url("gone.zip");
    engine_.Know(a);
    // A file that the engine knows as deleted is treated like one it does not know.
    engine_.Know(FakeKestrel::Url("deleted.zip"), kEngineDeleted);
    Open(DownloadingItem("a.zip", a) + DownloadingItem("bad.zip", "http://host/bad.zip") +
         DownloadingItem("gone.zip", gone) +
         DownloadingItem("deleted.zip", FakeKestrel::Url("deleted.zip")) +
         DownloadingItem("a.zip", a));
    // Handles exist only once the engine runs, so it is started before Resume.
    ASSERT_TRUE(engine_.PPInit("data", "x"));
    list_.Resume();

    // One of five items is left: the engine refuses the http address, does not know gone.zip,
    // holds deleted.zip as deleted, and the last item repeats the first Url.
    EXPECT_EQ(Names(), "a.zip");
    EXPECT_EQ(list_.Records()[0]->Handle, engine_.HandleOf(a));
    EXPECT_EQ(list_.Records()[0]->Status, kDownloadPaused);  // statuses stay as loaded
    EXPECT_EQ(TaskListShape(taskList_),
              "Task_List[DownloadIng(a.zip),DownloadEd(),UploadIng(),UploadEd()]");
    // The refused URL was never asked for a handle again.
    list_.Resume();
    EXPECT_EQ(Names(), "a.zip");
}

TEST_F(DownloadingListTest, PollMapsTheEngineStatusAndReportsAFailureOnce) {
    ReportRecorder window;
    list_.SetMainWindow(&window);
    list_.SetClock([this] { return now_; });
    OpenEmpty();
    ASSERT_TRUE(engine_.PPInit("data", "x"));
    // A limit well above the single task, so that waiting for a free place plays no part in the
    // statuses below.
    ASSERT_TRUE(list_.SetMaxRunningTasks(10, 10));
    const KestrelHandle h =
        list_.NewTask(AnsiToWide(FakeKestrel::Url("a.zip")), u"/saves", u"/games", 1, 42);
    ASSERT_NE(h, 0u);
    // Refers to the list's own record, so the test can set the status a poll starts from and read
    // what the poll made of it.
    tagDownloadIngTaskInfo& r = *list_.FindTask(h);

    // The status before the poll matters as well as the engine's. A task that waits for its turn
    // is paused in the engine, so a paused engine leaves Waiting alone but turns Running into
    // Paused. The unknown code 9 changes nothing. For a task that is gone or deleted the poll
    // returns false, yet the record is still marked as stalled.
    struct Case {
        uint8_t engine;
        uint8_t before;
        uint8_t after;
        bool polled;
    } cases[] = {
        {kEngineNoTask, kDownloadRunning, kDownloadStalled, false},
        {kEngineDeleted, kDownloadPaused, kDownloadStalled, false},
        {kEngineNew, kDownloadPaused, kDownloadRunning, true},
        {kEngineRunning, kDownloadWaiting, kDownloadRunning, true},
        {kEngineQueued, kDownloadRunning, kDownloadWaiting, true},
        {kEnginePaused, kDownloadWaiting, kDownloadWaiting, true},
        {kEnginePaused, kDownloadRunning, kDownloadPaused, true},
        {kEngineComplete, kDownloadRunning, kDownloadFinished, true},
        {kEngineDataWrong, kDownloadPaused, kDownloadStalled, true},
        {kEngineFailed, kDownloadPaused, kDownloadStalled, true},
        {9, kDownloadWaiting, kDownloadWaiting, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.engine));
        engine_.FileOf(h)->status = c.engine;
        engine_.FileOf(h)->speed = 5000;  // the engine's speed lags behind its status
        r.Status = c.before;
        EXPECT_EQ(list_.PollTask(h, &r), c.polled);
        EXPECT_EQ(r.Status, c.after);
        // Only wrong data say so; any other failure is a stop.  A stopped row shows no speed.
        if (c.polled && c.after == kDownloadStalled) {
            // Checked in both directions: a failure after wrong data has to clear the flag again.
            EXPECT_EQ(r.DataWrong, c.engine == kEngineDataWrong);
            EXPECT_EQ(r.Speed, 0);
        }
    }
    EXPECT_TRUE(window.reports.empty());  // the failure above came while paused
    engine_.FileOf(h)->status = kEngineFailed;
    // A report needs a run that breaks off, so the record is put back to running first.
    r.Status = kDownloadRunning;
    list_.PollTask(h, &r);
    // The first poll has already made the status Stalled, so this one finds no running task and
    // sends nothing.
    list_.PollTask(h, &r);
    // Fatal, because the lines below read the first element.
    ASSERT_EQ(window.reports.size(), 1u);
    EXPECT_EQ(window.reports[0].gameId, 42);
    EXPECT_EQ(window.reports[0].kind, 1);
    EXPECT_EQ(window.reports[0].text, r.Url);
}

TEST_F(DownloadingListTest, RunningAndRemainingTime) {
    list_.SetClock([this] { return now_; });
    OpenEmpty();
    ASSERT_TRUE(engine_.PPInit("data", "x"));
    ASSERT_TRUE(list_.SetMaxRunningTasks(3, 10));
    const KestrelHandle h =
        list_.NewTask(AnsiToWide(FakeKestrel::Url("a.zip", 1'000'000)), u"/saves/", u"/g", 1, 5);
    tagDownloadIngTaskInfo& r = *list_.FindTask(h);
    // The slash at the end of the chosen folder is cut off, so joining folder and name gives one
    // slash.
    EXPECT_EQ(r.Path, u"/saves");
    // Stays 1 until the first data arrive; the polls below with a speed turn it to 0.
    EXPECT_EQ(r.FirstData, 1);

    // Connecting: no speed, no estimate; the running time counts from the start.
    list_.PollTask(h, &r);
    EXPECT_EQ(r.RemainingTime, 0);
    EXPECT_NE(r.LastRunStamp, 0u);

    // The file has 1,000,000 bytes. With 400,000 loaded at 100,000 a second, 600,000 are left, so
    // 6 seconds or 60,000,000 ticks. At 3 a second the result is cut to 333,333 whole seconds.
    // More bytes than the size give 0, not a negative time, and a speed of 0 gives 0 instead of a
    // division by zero.
    struct Case {
        int64_t downloaded;
        int speed;
        int64_t remaining;
    } cases[] = {{400'000, 100'000, 60'000'000},
                 {0, 3, 333'333 * kTicksPerSecond},
                 {1'200'000, 100, 0},
                 {500'000, 0, 0}};
    for (const Case& c : cases) {
        engine_.FileOf(h)->downloaded = c.downloaded;
        engine_.FileOf(h)->speed = c.speed;
        list_.PollTask(h, &r);
        EXPECT_EQ(r.RemainingTime, c.remaining) << c.downloaded << " at " << c.speed;
    }
    EXPECT_EQ(r.FirstData, 0);
    ASSERT_NE(r.LastRunStamp, 0u);

    // 90 seconds on: pausing adds them to the running time and writes it with the status.
    const int64_t before = r.UseTime;
    now_ += 90 * kTicksPerSecond;
    // No poll runs after the clock moved, so PauseTask itself has to add the open stretch: 90
    // seconds are 900,000,000 ticks.
    ASSERT_TRUE(list_.PauseTask(h, true));
    EXPECT_EQ(r.UseTime - before, 900'000'000);
    EXPECT_EQ(r.Status, kDownloadPaused);
    const std::string file = ReadFile(taskList_);
    EXPECT_NE(file.find("<StatusTag>6</StatusTag>"), std::string::npos) << file;
    EXPECT_NE(file.find("<UseTime>" + std::to_string(r.UseTime) + "</UseTime>"), std::string::npos);
    // The task is started again so that the second pause has a run to end. With false the record
    // becomes Waiting, stored as 5, where true gave Paused, stored as 6.
    ASSERT_TRUE(list_.RunTask(h, 0));
    ASSERT_TRUE(list_.PauseTask(h, false));
    EXPECT_EQ(r.Status, kDownloadWaiting);
    EXPECT_NE(ReadFile(taskList_).find("<StatusTag>5</StatusTag>"), std::string::npos);
}

TEST_F(DownloadingListTest, PollsChangeTheFileOnlyWhenTheStatusChanges) {
    list_.SetClock([this] { return now_; });
    OpenEmpty();
    ASSERT_TRUE(engine_.PPInit("data", "x"));
    ASSERT_TRUE(list_.SetMaxRunningTasks(3, 10));
    const KestrelHandle h =
        list_.NewTask(AnsiToWide(FakeKestrel::Url("a.zip", 1'000'000)), u"/saves", u"/g", 1, 5);
    engine_.FileOf(h)->speed = 1000;
    // The file as it was after adding the task, against which the polls are compared.
    const std::string added = ReadFile(taskList_);
    for (int second = 0; second < 5; ++second) {
        now_ += kTicksPerSecond;
        engine_.FileOf(h)->downloaded += 1000;
        // GetTask polls the engine before it returns the record, so this loop is five polls a
        // second apart.
        ASSERT_NE(list_.GetTask(h), nullptr);
    }
    // The time is counted in memory although the file still holds the older value.
    EXPECT_EQ(list_.FindTask(h)->UseTime, 5 * kTicksPerSecond);
    EXPECT_EQ(ReadFile(taskList_), added);  // five polls, no write
    engine_.FileOf(h)->status = kEngineComplete;
    // The change to finished causes the write, and the running time gathered so far goes with it:
    // five seconds, 50,000,000 ticks, as the clock has not moved since the last poll.
    list_.GetTask(h);
    const std::string finished = ReadFile(taskList_);
    EXPECT_NE(finished.find("<StatusTag>1</StatusTag>"), std::string::npos) << finished;
    EXPECT_NE(finished.find("<UseTime>50000000</UseTime>"), std::string::npos) << finished;
}

TEST_F(DownloadingListTest, RunningTimeCountsFromTheStartToTheEndOfTheRun) {
    // Polls a second apart: 3 s connecting, then 5 s of data, then the run ends; later the user
    // pauses and starts it again.  The running time holds the seconds of the runs, the
    // connecting ones included, and none of the stop between them.
    struct Case {
        const char* what;
        uint8_t end;  // the engine's status at the poll after the last second of data
        int64_t useTime;
    };
    // Nine seconds are 3 connecting, 5 with data and 1 up to the poll that finds the run ended.
    const Case cases[] = {{"finished", kEngineComplete, 9 * kTicksPerSecond},
                          {"every source lost", kEngineFailed, 9 * kTicksPerSecond}};
    list_.SetClock([this] { return now_; });
    OpenEmpty();
    ASSERT_TRUE(engine_.PPInit("data", "x"));
    ASSERT_TRUE(list_.SetMaxRunningTasks(3, 10));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The name goes into the address, so the second case gets a task of its own while the
        // finished one is still listed.
        const KestrelHandle h =
            list_.NewTask(AnsiToWide(FakeKestrel::Url(std::string(c.what) + ".zip", 1'000'000)),
                          u"/saves", u"/g", 1, 5);
        ASSERT_NE(h, 0u);
        FakeKestrel& engine = engine_;
        CDownloadingList& list = list_;
        // The clock moves before the poll, so each call accounts for exactly one second.
        auto poll = [&] {
            now_ += kTicksPerSecond;
            return list.GetTask(h);
        };
        // The engine reports no speed yet, so no data count as arrived, but the seconds do.
        for (int second = 0; second < 3; ++second) EXPECT_EQ(poll()->FirstData, 1);
        engine.FileOf(h)->speed = 1000;  // data arrive
        for (int second = 0; second < 5; ++second) EXPECT_EQ(poll()->FirstData, 0);
        engine.FileOf(h)->status = c.end;
        tagDownloadIngTaskInfo* record = poll();
        EXPECT_EQ(record->UseTime, c.useTime);
        // A finished task has no second run; what follows is for the broken one.
        if (c.end != kEngineFailed) continue;
        EXPECT_EQ(record->Status, kDownloadStalled);
        // Polling a stalled task must not add time, however far the clock moves.
        for (int second = 0; second < 30; ++second) poll();  // the servers are away
        // Another 30 seconds pass without a poll, so a pause that counted from an old stamp would
        // show here.
        now_ += 30 * kTicksPerSecond;
        ASSERT_TRUE(list.PauseTask(h, true));
        EXPECT_EQ(record->UseTime, c.useTime) << "the stopped time is not running time";
        ASSERT_TRUE(list.RunTask(h, 0));
        // Back to connecting: the second before new data arrive counts in the second run too.
        engine.FileOf(h)->speed = 0;
        poll();
        EXPECT_EQ(record->UseTime, c.useTime + kTicksPerSecond);
        engine.FileOf(h)->speed = 1000;
        poll();
        poll();
        // One second of connecting and two with data on top of the first run's nine, 12 in all.
        EXPECT_EQ(record->UseTime, c.useTime + 3 * kTicksPerSecond);
    }
}

TEST_F(DownloadingListTest, AStoppedDownloadShowsWhatItHolds) {
    OpenEmpty();
    ASSERT_TRUE(engine_.PPInit("data", "x"));
    ASSERT_TRUE(list_.SetMaxRunningTasks(3, 10));
    const KestrelHandle h =
        list_.NewTask(AnsiToWide(FakeKestrel::Url("a.zip", 1'000'000)), u"/saves", u"/g", 1, 5);
    engine_.FileOf(h)->downloaded = 1000;
    ASSERT_EQ(list_.GetTask(h)->Downloaded, 1000);
    ASSERT_TRUE(list_.PauseTask(h, true));
    // Changed after the pause: the poll still takes over the amount, while the status stays
    // Paused.
    engine_.FileOf(h)->downloaded = 250'000;  // what the transfer under way brought
    const tagDownloadIngTaskInfo* record = list_.GetTask(h);
    EXPECT_EQ(record->Downloaded, 250'000);
    EXPECT_EQ(record->Status, kDownloadPaused);
}

TEST_F(DownloadingListTest, TasksOverTheLimitWaitAndDoNotStart) {
    OpenEmpty();
    ASSERT_TRUE(engine_.PPInit("data", "x"));
    ASSERT_TRUE(list_.SetMaxRunningTasks(3, 10));
    // Limits of 0 or above the second argument are refused, and the 3 set before stays in force.
    EXPECT_FALSE(list_.SetMaxRunningTasks(0, 10));
    EXPECT_FALSE(list_.SetMaxRunningTasks(11, 10));
    EXPECT_EQ(list_.MaxRunningTasks(), 3);
    std::vector<KestrelHandle> handles;
    for (const char* name : {"a", "b", "c", "d"})
        handles.push_back(list_.NewTask(AnsiToWide(FakeKestrel::Url(name)), u"/s", u"/g", 1, 5));
    EXPECT_EQ(list_.FindTask(handles[2])->Status, kDownloadRunning);
    // Three tasks fill the limit, so the fourth is listed but waits, and the engine holds it
    // paused.
    EXPECT_EQ(list_.FindTask(handles[3])->Status, kDownloadWaiting);
    EXPECT_EQ(engine_.FileOf(handles[3])->status, kEnginePaused);
    EXPECT_EQ(list_.CountRunningTasks(), 3);

    // Empties the call log, so the check below sees only what RunTask asks for.
    engine_.calls.clear();
    // True although nothing starts: the request is accepted and the task goes on waiting for a
    // place.
    EXPECT_TRUE(list_.RunTask(handles[3], 0));
    EXPECT_EQ(list_.FindTask(handles[3])->Status, kDownloadWaiting);
    EXPECT_TRUE(engine_.Since("PPRunDownload").empty());
    // A second argument of 2 is refused, as is a handle that is not in the list.
    EXPECT_FALSE(list_.RunTask(handles[3], 2));
    EXPECT_FALSE(list_.RunTask(999, 0));

    // The same URL again: the engine answers the listed task, nothing is added.
    EXPECT_EQ(list_.NewTask(AnsiToWide(FakeKestrel::Url("a")), u"/other", u"/g", 1, 5), handles[0]);
    EXPECT_EQ(list_.GetTaskCount(), 4);
    tagDownloadIngTaskInfo* array[4];
    EXPECT_EQ(list_.GetTasks(array, 0), -1);
    // Four tasks are listed but the array has room for two, so two are filled in and counted.
    EXPECT_EQ(list_.GetTasks(array, 2), 2);
    EXPECT_EQ(array[1]->Status, kDownloadPaused);
}

TEST_F(DownloadingListTest, FileNamesFromUrlsStayInsideTheSaveFolder) {
    OpenEmpty();
    ASSERT_TRUE(engine_.PPInit("data", "x"));
    ASSERT_TRUE(list_.SetMaxRunningTasks(3, 10));
    // Names that would leave the folder or hold a separator, colon or control character get an
    // underscore for each such character: ".." becomes "__" and "a\b:c" becomes "a_b_c". Chinese
    // letters stay as they are.
    const struct {
        const char* name;
        const char* savePath;
    } cases[] = {{"game.zip", "/saves/game.zip"},
                 {"..", "/saves/__"},
                 {"a\\b:c", "/saves/a_b_c"},
                 {"tab\there", "/saves/tab_here"},
                 {"中文.zip", "/saves/中文.zip"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The name is put into the address in the ANSI code page, as the engine expects, and the
        // engine's path is turned back to UTF-8 for the comparison.
        const std::string url =
            "ZEF://" + WideToAnsi(Utf8ToWide(c.name)) + "&10&" + std::string(32, 'a') + "=";
        const KestrelHandle h = list_.NewTask(AnsiToWide(url), u"/saves", u"/g", 1, 5);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(AnsiToUtf8(engine_.FileOf(h)->savePath), c.savePath);
        // Cuts the seven characters of "/saves/", leaving the name alone.
        EXPECT_EQ(WideToUtf8(list_.FindTask(h)->Name), std::string(c.savePath).substr(7));
        // The cases share the same 32 letters as hash, so a file left behind could be taken for
        // the one of the next case.
        engine_.files.clear();
    }
    EXPECT_EQ(list_.NewTask(u"http://host/x.zip", u"/saves", u"/g", 1, 5), 0u);
    // A fourth argument of 2 is refused with handle 0, although the address is good.
    EXPECT_EQ(list_.NewTask(AnsiToWide(FakeKestrel::Url("a")), u"/saves", u"/g", 2, 5), 0u);
}

// A file the engine holds from an earlier download (the same hash) is listed where the engine
// keeps it, finished or not, whatever folder was chosen this time.
TEST_F(DownloadingListTest, AFileTheEngineAlreadyHoldsIsListedWhereTheEngineKeepsIt) {
    OpenEmpty();
    ASSERT_TRUE(engine_.PPInit("data", "x"));
    ASSERT_TRUE(list_.SetMaxRunningTasks(3, 10));
    // The engine's path is split at its last slash, so "/old/sub/游戏.rar" gives the folder
    // "/old/sub" and its own name instead of game.rar. For a file at the root the folder is "/"
    // and not empty. Only the last case uses the folder asked for.
    const struct {
        const char* what;
        uint8_t status;
        const char* kept;  // the engine's save path; empty: none it can name
        const char16_t* path;
        const char16_t* name;
    } cases[] = {
        {"complete", kEngineComplete, "/old/游戏.rar", u"/old", u"游戏.rar"},
        {"half-way", kEnginePaused, "/old/sub/游戏.rar", u"/old/sub", u"游戏.rar"},
        {"at the root", kEngineComplete, "/游戏.rar", u"/", u"游戏.rar"},
        {"new", 0, "", u"/saves", u"game.rar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        engine_.files.clear();
        const std::string url = FakeKestrel::Url("game.rar");
        // Status 0 marks the case in which the engine knows nothing of the file.
        if (c.status != 0) {
            const KestrelHandle known = engine_.Know(url, c.status);
            engine_.files[known].savePath = WideToAnsi(Utf8ToWide(c.kept));
        }
        const KestrelHandle h = list_.NewTask(AnsiToWide(url), u"/saves", u"/g", 1, 5);
        ASSERT_NE(h, 0u);
        const tagDownloadIngTaskInfo* record = list_.FindTask(h);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->Path, c.path);
        EXPECT_EQ(record->Name, c.name);
        // The cases share one address, so the record has to go; otherwise the next NewTask would
        // be answered with the task already listed.
        ASSERT_TRUE(list_.RemoveTask(record));
    }
}

// What a request may ask for at all: a sane address whose file lands directly in the save folder.
TEST_F(DownloadingListTest, OnlyAddressesOfAFileInsideTheFolderAreDownloadAddresses) {
    const std::string hash = "&10&" + std::string(32, 'a') + "=";
    // Stricter than NewTask, which replaces what it can: "..", a backslash and a tab are refused
    // here, while a space or a colon is let through. A name of 5000 letters is refused for its
    // length.
    const struct {
        std::string url;
        bool accepted;
    } cases[] = {
        {"ZEF://game.zip" + hash, true},
        {"ZEF://" + WideToAnsi(u"中文 a:b.zip") + hash, true},  // odd characters are replaced
        {"ZEF://.." + hash, false},
        {"ZEF://../../evil.zip" + hash, false},
        {"ZEF://a\\b.zip" + hash, false},
        {"ZEF://tab\there.zip" + hash, false},
        {"ZEF://" + std::string(5000, 'a') + hash, false},
        {"", false},
        {"not an address", false},
        // The engine reads these but starts no download from them.
        {"http://127.0.0.1/game.zip", false},
        {"HTTP://127.0.0.1/a/../game.zip", false},
        {"ftp://127.0.0.1/game.zip", false},
        {"FTP://user@127.0.0.1/dir/game.zip", false},
    };
    for (const auto& c : cases) {
        // Asked without a loaded list or a started engine, so the answer rests on the text alone.
        // The message is cut to 60 characters because of the very long case.
        EXPECT_EQ(list_.IsDownloadAddress(c.url), c.accepted) << c.url.substr(0, 60);
    }
}

TEST_F(DownloadingListTest, DeleteAndRemoveDropTheItem) {
    OpenEmpty();
    ASSERT_TRUE(engine_.PPInit("data", "x"));
    ASSERT_TRUE(list_.SetMaxRunningTasks(3, 10));
    const KestrelHandle a = list_.NewTask(AnsiToWide(FakeKestrel::Url("a")), u"/s", u"/g", 1, 5);
    const KestrelHandle b = list_.NewTask(AnsiToWide(FakeKestrel::Url("b")), u"/s", u"/g", 1, 5);
    EXPECT_TRUE(list_.DeleteTask(a, true));
    // The flag is 1 here, so the data are deleted along with the task.
    EXPECT_EQ(engine_.DeletedWithData(), std::vector<int>{1});
    // The handle left the list with the first call, so the second finds nothing to delete.
    EXPECT_FALSE(list_.DeleteTask(a, true));
    // Takes the record and not the handle; null is refused.
    EXPECT_TRUE(list_.RemoveTask(list_.FindTask(b)));
    EXPECT_FALSE(list_.RemoveTask(nullptr));
    EXPECT_NE(engine_.FileOf(b), nullptr);  // removing leaves the engine's task alone
    EXPECT_EQ(TaskListShape(taskList_),
              "Task_List[DownloadIng(),DownloadEd(),UploadIng(),UploadEd()]");
    EXPECT_TRUE(list_.Close());
    // Closing a list that is already closed succeeds as well.
    EXPECT_TRUE(list_.Close());
}

}  // namespace
}  // namespace transfertest
