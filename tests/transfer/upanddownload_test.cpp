// The store against an engine that keeps its files in memory: the engine's start in order, the
// lazy restart after a failed PPRun (every list finds its handles again and whatever is keyed by
// them follows), a failed PPInit, the running-task limit, and the refusals of the operations.
#include "transfer/core/upanddownload.h"
#include "common/textutil.h"
#include "platform/privateprofile.h"
#include "storefixture.h"

#include <gtest/gtest.h>

#include <tuple>

namespace transfertest {
namespace {

using Calls = std::vector<std::string>;

// Each test puts a CUpAndDownload on top of engine_, steers the engine through its result fields,
// then compares the store's records with the calls and file states the engine recorded. Googletest
// builds a new fixture for each test, so recorded calls and handles do not carry over. The store
// is a local of the test body, so it is destroyed before the engine it works on.
class StoreEngine : public StoreTest {
protected:
    // The wide form of the URL the engine files a task under, so a task added with Url("p") is
    // found again by HandleOf(FakeKestrel::Url("p")).
    std::u16string Url(const std::string& name) const { return AnsiToWide(FakeKestrel::Url(name)); }

    FakeKestrel engine_;
};

TEST_F(StoreEngine, InitStartsTheEngineAndStoresTheIdItAssigns) {
    SetEngineAffiliateId(0);
    // The id in the ini file has to come back as SetOption(11,77), between PPInit and PPRun.
    ASSERT_TRUE(platform::WritePrivateProfileString("Option", "PID", "77", dir_.File("tovi.ini")));
    engine_.assignedId = 0x1'0000'0BEEull;  // only the low half is an engine user id
    CUpAndDownload store(engine_);
    ASSERT_TRUE(store.Init(u"/home/u/GameDownloads", U(taskList_), U(data_ + "/")));

    EXPECT_EQ(engine_.Since("PPInit"),
              (Calls{"PPInit", "SetOption(11,77)", "PPRun", "SetOption(1,10)"}));
    EXPECT_EQ(engine_.LastInit().first, data_ + "/");
    EXPECT_EQ(engine_.LastInit().second, "/home/u/GameDownloads");  // read as an MD5 engine
    EXPECT_TRUE(store.IsEngineRunning());
    EXPECT_EQ(store.GetUserId(), 0xBEEu);
    // The kept low half, 0xBEE, is written to the ini file in decimal: 2816 + 224 + 14 = 3054.
    EXPECT_EQ(platform::GetPrivateProfileString("Option", "UserID", "", dir_.File("tovi.ini")),
              "3054");
    store.Stop();
    EXPECT_EQ(engine_.Since("PPStop"), (Calls{"PPStop", "PPClose"}));
}

TEST_F(StoreEngine, TheFirstStartAfterAFailedRunRestartsTheEngineAndEveryHandleFollows) {
    const std::string done = FakeKestrel::Url("done.zip");
    // Known to the engine and listed as downloaded before Init, so the restart also has a finished
    // record to find again.
    engine_.Know(done, kEngineComplete);
    testsupport::WriteFile(taskList_, "<Task_List><DownloadIng/><DownloadEd>" +
                                          DownloadedItem("done.zip", done) +
                                          "</DownloadEd></Task_List>");
    SetEngineUserId(555);
    engine_.runResult = false;
    CUpAndDownload store(engine_);
    std::vector<std::tuple<int, KestrelHandle, KestrelHandle>> moved;
    // Set before Init, yet the list expected below holds the restart's three moves alone: loading
    // done.zip reports no change.
    store.SetHandleChangeListener([&](int type, KestrelHandle from, KestrelHandle to) {
        moved.emplace_back(type, from, to);
    });
    ASSERT_TRUE(store.Init(u"/d", U(taskList_), U(data_)));  // a failed PPRun is no failure
    EXPECT_FALSE(store.IsEngineRunning());
    ASSERT_TRUE(store.SetMaxDownloadTasks(3));

    bool added = false;
    KestrelHandle a = store.AddDownload(Url("a.zip"), u"/s", u"/g", 1, 5, added);
    KestrelHandle b = store.AddDownload(Url("b.zip"), u"/s", u"/g", 1, 5, added);
    ASSERT_TRUE(added);
    // One task is left running and one paused, so the restart has to treat them differently.
    ASSERT_TRUE(store.StopTask(b, kListDownloading, 1));
    const KestrelHandle oldDone = store.Downloaded().Records()[0]->Handle;

    engine_.runResult = true;
    engine_.calls.clear();
    // StartTask overwrites the handle it is given; the copy keeps b as the old value for the
    // comparison with moved.
    KestrelHandle started = b;
    ASSERT_TRUE(store.StartTask(started, kListDownloading, 0));
    // Three rediscoveries, for a.zip, b.zip and done.zip, but two runs: a.zip carries on and b.zip
    // is the one being started. The finished file is not run.
    EXPECT_EQ(engine_.Since("PPStop"),
              (Calls{"PPStop", "PPClose", "PPInit", "PPRun", "SetOption(1,10)", "SetOption(11,0)",
                     "PPRediscoveryHandle", "PPRediscoveryHandle", "PPRediscoveryHandle",
                     "PPRunDownload", "PPRunDownload"}));
    EXPECT_TRUE(store.IsEngineRunning());

    // New handles everywhere: the started task's, the other download's, the finished file's.
    const KestrelHandle newA = engine_.HandleOf(FakeKestrel::Url("a.zip"));
    const KestrelHandle newB = engine_.HandleOf(FakeKestrel::Url("b.zip"));
    const KestrelHandle newDone = engine_.HandleOf(done);
    EXPECT_EQ(started, newB);
    // The listener hears of the started task too, although its caller already gets the new handle
    // back; downloads come in list order, then the downloaded file.
    EXPECT_EQ(moved, (std::vector<std::tuple<int, KestrelHandle, KestrelHandle>>{
                         {kListDownloading, a, newA},
                         {kListDownloading, b, newB},
                         {kListDownloaded, oldDone, newDone}}));
    EXPECT_EQ(store.GetDownloadingTask(a), nullptr);
    ASSERT_NE(store.GetDownloadingTask(newB), nullptr);
    EXPECT_EQ(store.GetDownloadingTask(newB)->Status, kDownloadRunning);
    EXPECT_EQ(engine_.FileOf(newA)->status, kEngineRunning);  // it ran before: it runs on
    EXPECT_NE(store.GetDownloadedTask(newDone), nullptr);
    store.Stop();
}

TEST_F(StoreEngine, AFailedInitClosesTheListsAndTheTeardownAfterItIsSafe) {
    testsupport::WriteFile(taskList_, "<Task_List><DownloadIng>" +
                                          DownloadingItem("a.zip", FakeKestrel::Url("a.zip")) +
                                          "</DownloadIng></Task_List>");
    engine_.initResult = false;
    CUpAndDownload store(engine_);
    EXPECT_FALSE(store.Init(u"/d", U(taskList_), U(data_)));
    // The list file names one item, so a count of 0 shows that the failed Init let go of what it
    // had loaded.
    EXPECT_EQ(store.GetTaskCount(kListDownloading), 0);
    // Stop has to bear being called after a failed Init, and a second time in a row.
    store.Stop();
    store.Stop();
    // Nothing was lost on the way: the item is still in the file for the next start.
    EXPECT_EQ(TaskListShape(taskList_),
              "Task_List[DownloadIng(a.zip),DownloadEd(),UploadIng(),UploadEd()]");
    // An empty download folder or an empty list path makes Init fail.
    EXPECT_FALSE(store.Init(u"", U(taskList_), U(data_)));
    EXPECT_FALSE(store.Init(u"/d", u"", U(data_)));
}

TEST_F(StoreEngine, TheLimitHoldsTasksBackAndLetsThemGoInListOrder) {
    CUpAndDownload store(engine_);
    ASSERT_TRUE(store.Init(u"/d", U(taskList_), U(data_)));
    ASSERT_TRUE(store.SetMaxDownloadTasks(2));
    std::vector<KestrelHandle> h;
    bool added = false;
    for (const char* name : {"a", "b", "c", "d"})
        h.push_back(store.AddDownload(Url(name), u"/s", u"/g", 1, 7, added));
    // One digit for each task in the order added: 0 runs, 5 is held back by the limit, 6 is paused
    // by the user. The lookup is not checked for null, so every handle in h must stay in the
    // downloading list.
    auto statuses = [&] {
        std::string s;
        for (KestrelHandle handle : h)
            s += std::to_string(store.GetDownloadingTask(handle)->Status);
        return s;
    };
    EXPECT_EQ(statuses(), "0055");

    // A refused value leaves the limit at 2, so applying it again moves nothing.
    for (int bad : {0, 11, -1}) EXPECT_FALSE(store.SetMaxDownloadTasks(bad));
    store.ApplyMaxDownloadTasks();
    EXPECT_EQ(statuses(), "0055");
    ASSERT_TRUE(store.SetMaxDownloadTasks(3));
    store.ApplyMaxDownloadTasks();
    // The third slot goes to c, the first held task in the list; d keeps waiting.
    EXPECT_EQ(statuses(), "0005");
    EXPECT_EQ(engine_.FileOf(h[2])->status, kEngineRunning);
    ASSERT_TRUE(store.SetMaxDownloadTasks(2));
    store.ApplyMaxDownloadTasks();
    // Lowering the limit holds back the last running task, c, and pauses it in the engine as well.
    EXPECT_EQ(statuses(), "0055");
    EXPECT_EQ(engine_.FileOf(h[2])->status, kEnginePaused);
    // A task paused by the user is not the limit's to start.
    ASSERT_TRUE(store.StopTask(h[1], kListDownloading, 1));
    store.ApplyMaxDownloadTasks();
    // Pausing b leaves one of the two slots free. The held c takes it, while b stays at 6 although
    // it comes earlier in the list.
    EXPECT_EQ(statuses(), "0605");
    store.Stop();
}

TEST_F(StoreEngine, OperationsRefuseWhatTheyCannotDo) {
    CUpAndDownload store(engine_);
    ASSERT_TRUE(store.Init(u"/d", U(taskList_), U(data_)));
    ASSERT_TRUE(store.SetMaxDownloadTasks(3));
    // Starts as true so that the check below proves a refused call resets it.
    bool added = true;
    EXPECT_EQ(store.AddDownload(Url("g"), u"/s", u"", 1, 5, added), 0u);  // a game needs a folder
    EXPECT_FALSE(added);
    EXPECT_EQ(store.AddDownload(u"", u"/s", u"/g", 1, 0, added), 0u);
    EXPECT_EQ(store.AddDownload(Url("g"), u"", u"/g", 1, 0, added), 0u);
    // The three refusals came before the engine was given a file.
    EXPECT_TRUE(engine_.files.empty());
    EXPECT_NE(store.AddDownload(Url("p"), u"/s", u"", 1, kPlainFileGameId, added), 0u);
    EXPECT_NE(store.AddDownload(Url("n"), u"/s", u"", 1, kNoGameId, added), 0u);
    // An unknown list type gives -1, which keeps it apart from a known list that is empty.
    EXPECT_EQ(store.GetTaskCount(7), -1);
    EXPECT_EQ(store.GetTaskCount(kListUploading), 0);
    EXPECT_EQ(store.GetTaskCount(kListUploaded), 0);
    // A valid handle, so the refusals that follow are due to the list type alone.
    KestrelHandle handle = engine_.HandleOf(FakeKestrel::Url("p"));
    EXPECT_FALSE(store.StopTask(handle, 5, 0));
    EXPECT_FALSE(store.DeleteTask(handle, 5, false));
    EXPECT_FALSE(store.StartTask(handle, kListDownloaded, 0));
    // 0 is what AddDownload returns on refusal, and it must never find a record.
    EXPECT_EQ(store.GetDownloadingTask(0), nullptr);
    EXPECT_EQ(store.GetDownloadedTask(0), nullptr);
    EXPECT_TRUE(store.DeleteTask(handle, kListDownloading, true));
    // Of the two accepted tasks, p is deleted and n remains.
    EXPECT_EQ(store.GetTaskCount(kListDownloading), 1);
    store.Stop();
}

}  // namespace
}  // namespace transfertest
