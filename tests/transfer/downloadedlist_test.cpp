// The downloaded list: the average speed of a finished download, what a stored item must hold to
// be loaded, and handles found again at start.
#include "transfer/core/downloadedlist.h"
#include "common/textutil.h"
#include "storefixture.h"

#include <gtest/gtest.h>

namespace transfertest {
namespace {

using testsupport::WriteFile;

// Checks the list of finished downloads through its records in memory and through the file it
// keeps on disk. Open writes a task list with the given items, loads it into the document and
// loads the list from that. The tests then add, resume or delete records and read the file again
// to see what was saved. Resume needs an engine that was started with PPInit, since it asks it for
// the handles.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

class DownloadedListTest : public StoreTest {
protected:
    // A failed ASSERT in here only leaves this helper; the calling test goes on.
    void Open(const std::string& section) {
        WriteFile(taskList_, kDecl + "<Task_List><DownloadIng/><DownloadEd>" + section +
                                 "</DownloadEd><UploadIng/><UploadEd/></Task_List>");
        ASSERT_TRUE(document_.Load(taskList_));
        ASSERT_TRUE(list_.Load(document_));
    }

    // Declared before the list, which is built with a reference to it, so the engine is also
    // destroyed after the list.
    FakeKestrel engine_;
    CTaskListDocument document_;
    CDownloadedList list_{engine_};
};

TEST_F(DownloadedListTest, AverageSpeedOfAFinishedDownload) {
    // The two halves differ, so a swapped or lost half would show in the finish time.
    list_.SetClock([] { return uint64_t{0x0000000500000007}; });
    Open("");
    // Times are in ticks of 100 ns, 10,000,000 to the second. The first case is 50,000,000 bytes
    // in 25 seconds, so 2,000,000 a second; in the third, 1,500,000 bytes in 1.5 seconds give
    // 1,000,000.
    const struct {
        int64_t size;
        int64_t useTime;
        uint64_t speed;
    } cases[] = {{50'000'000, 250'000'000, 2'000'000},
                 {123'456, 9'999'999, 123'456},       // under a second counts as one
                 {1'500'000, 15'000'000, 1'000'000},  // a second and a half, not cut to one
                 {10, 0, 10},
                 {8'000'000'000'000, 10'000'000, 8'000'000'000'000}};  // beyond 32 bits
    int n = 0;
    for (const auto& c : cases) {
        tagDownloadIngTaskInfo finished;
        // Each case needs a Url of its own, because the list refuses one it already holds.
        finished.Url = u"url" + AnsiToWide(std::to_string(n++));
        finished.Name = u"f.zip";
        finished.Path = u"/s";
        finished.Size = c.size;
        finished.UseTime = c.useTime;
        finished.Handle = 100 + n;
        finished.StartTime = 0x0000000100000002;
        tagDownloadEdTaskInfo* record = list_.AddTask(&finished);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->AverageSpeed, c.speed) << c.size;
        EXPECT_EQ(record->FinishTime, 0x0000000500000007u);
        EXPECT_EQ(list_.AddTask(&finished), nullptr);  // the same Url again
    }
    EXPECT_EQ(list_.GetTaskCount(), 5);
    EXPECT_EQ(list_.AddTask(nullptr), nullptr);

    // As written: 64-bit speeds and the time halves.
    CTaskListDocument reread;
    // Nothing was saved explicitly, so finding the records here shows that AddTask writes the file
    // itself.
    ASSERT_TRUE(reread.Load(taskList_));
    CDownloadedList again(engine_);
    ASSERT_TRUE(again.Load(reread));
    ASSERT_EQ(again.GetTaskCount(), 5);
    EXPECT_EQ(again.Records()[4]->AverageSpeed, 8'000'000'000'000u);
    EXPECT_EQ(again.Records()[0]->StartTime, 0x0000000100000002u);
    EXPECT_EQ(again.Records()[0]->FinishTime, 0x0000000500000007u);
}

TEST_F(DownloadedListTest, LoadKeepsSmallFilesAndPlainFilesAndResumeKeepsWhatTheEngineKnows) {
    const std::string a = FakeKestrel::Url("a.zip"), p = FakeKestrel::Url("p.exe");
    engine_.Know(a, kEngineComplete);
    engine_.Know(p, kEngineComplete);
    Open(DownloadedItem("a.zip", a, "0") +
         // no GameId, no handle, no install folder: a plain file
         "<Task_Item><Size>5</Size><AverageSpeed>5</AverageSpeed><Name>p.exe</Name>"
         "<Path>/s</Path><Url>" +
         p + "</Url></Task_Item>" + DownloadedItem("gone.zip", FakeKestrel::Url("gone.zip")) +
         DownloadedItem("a.zip", a) + DownloadedItem("x/../y", FakeKestrel::Url("y")) +
         DownloadedItem("n.zip", ""));
    // Four of six items load. The name that steps through a folder and the item without a Url are
    // dropped, while the second a.zip is still kept at this point.
    ASSERT_EQ(list_.GetTaskCount(), 4);
    EXPECT_EQ(list_.Records()[0]->AverageSpeed, 0u);
    EXPECT_EQ(list_.Records()[1]->GameId, 0);
    EXPECT_TRUE(list_.Records()[1]->InstallPath.empty());

    ASSERT_TRUE(engine_.PPInit("data", "x"));
    list_.Resume();
    // Resume drops gone.zip, which the engine was never told of, and the second item with the Url
    // of a.zip.
    ASSERT_EQ(list_.GetTaskCount(), 2);
    EXPECT_EQ(list_.Records()[0]->Handle, engine_.HandleOf(a));
    EXPECT_EQ(list_.Records()[1]->Handle, engine_.HandleOf(p));
    EXPECT_EQ(list_.GetTask(engine_.HandleOf(p)), list_.Records()[1].get());
    EXPECT_EQ(TaskListShape(taskList_),
              "Task_List[DownloadIng(),DownloadEd(a.zip p.exe),UploadIng(),UploadEd()]");

    tagDownloadEdTaskInfo* array[2];
    // An array with no room is an error, not a count of zero.
    EXPECT_EQ(list_.GetTasks(array, 0), -1);
    EXPECT_EQ(list_.GetTasks(array, 2), 2);
    EXPECT_TRUE(list_.DeleteTask(engine_.HandleOf(a), false));
    // The engine noted one deletion with the flag 0: the entry goes, the downloaded data stay.
    EXPECT_EQ(engine_.DeletedWithData(), std::vector<int>{0});
    EXPECT_EQ(TaskListShape(taskList_),
              "Task_List[DownloadIng(),DownloadEd(p.exe),UploadIng(),UploadEd()]");
}

}  // namespace
}  // namespace transfertest
