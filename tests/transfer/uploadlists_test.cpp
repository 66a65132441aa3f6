// The uploading and uploaded lists inside the store: their sections of the task list (what is
// loaded and what is left in the file), the moves of a finished upload, and whole uploads through
// the store against a real FTP server, across a restart of the store.

#include "uploadfixture.h"

#include "common/textutil.h"
#include "fakekestrel.h"
#include "transfer/core/engineids.h"
#include "transfer/core/upanddownload.h"
#include "transfer/core/uploadinglist.h"

#include <algorithm>
#include <set>

namespace {

using transfertest::FakeKestrel;

// Opens CUpAndDownload on a task list file and checks what it did through its in-memory records,
// the file's text and, for whole uploads, the bytes the FTP server holds. Items enter the lists
// either as XML written before the store opens or through the store's own add calls. A second
// store opened on the same file plays the restart, so the first is stopped before that. The
// store's clock reads a member of the fixture, so a store must not outlive its test.
class UploadStoreTest : public uploadtest::UploadTest {
protected:
    // The base goes first because it creates the data folder that the task list is written to. The
    // engine's ids are then pointed into the temporary folder and zeroed, so each test starts from
    // the same ones.
    void SetUp() override {
        UploadTest::SetUp();
        taskList_ = dir_.File("data/tasklist.xml");
        SetEngineIdStorePaths(dir_.File("tovi.ini"), dir_.File("registry.ini"));
        SetEngineUserId(0);
        SetEngineAffiliateId(0);
    }
    void TearDown() override {
        SetEngineIdStorePaths("", "");
        UploadTest::TearDown();
    }
    std::u16string U(const std::string& utf8) const { return Utf8ToWide(utf8); }
    // The service and the clock are set before Init, which loads the list. A null service is
    // enough for tests that only load or edit records. A failed Init is reported, but the store is
    // still returned.
    std::unique_ptr<CUpAndDownload> OpenStore(CCommonThread* service = nullptr) {
        auto store = std::make_unique<CUpAndDownload>(engine_);
        store->SetUploadService(service);
        store->SetClock([this] { return now_; });
        EXPECT_TRUE(store->Init(u"/downloads", U(taskList_), U(dir_.File("data/"))));
        return store;
    }
    // Call this before OpenStore, since the list is read there. The arguments go in as they are,
    // so names and paths must not contain XML markup characters.
    void WriteTaskList(const std::string& uploading, const std::string& uploaded) {
        testsupport::WriteFile(taskList_, "<Task_List><DownloadIng/><DownloadEd/><UploadIng>" +
                                              uploading + "</UploadIng><UploadEd>" + uploaded +
                                              "</UploadEd></Task_List>");
    }

    FakeKestrel engine_;
    std::string taskList_;
    // Held constant, so a record's finish time can be compared exactly.
    uint64_t now_ = 133'000'000'000'000'000ull;
};

// The defaults describe an item that loads, so a test spoils one field at a time. An empty type
// leaves the UploadType element out altogether instead of writing an empty one.
std::string UploadingItem(const std::string& name, const std::string& path,
                          const std::string& status = "2", const std::string& type = "1",
                          const std::string& size = "1000", const std::string& uploaded = "10") {
    return "<Task_Item><StatusTag>" + status + "</StatusTag>" +
           (type.empty() ? "" : "<UploadType>" + type + "</UploadType>") +
           "<Handle>5</Handle><Size>" + size + "</Size><UploadedSize>" + uploaded +
           "</UploadedSize><StartTimeLow>1</StartTimeLow><StartTimeHigh>2</StartTimeHigh>"
           "<UseTime>30</UseTime><Name>" +
           name + "</Name><FullPath>" + path + "</FullPath></Task_Item>";
}

// Items share handle 1 unless told otherwise, which lets a load test check that equal handles in
// the file do not collide in memory.
std::string UploadedItem(const std::string& name, const std::string& path,
                         const std::string& average = "100", const std::string& handle = "1") {
    return "<Task_Item><Handle>" + handle + "</Handle><Size>1000</Size><AverageSpeed>" + average +
           "</AverageSpeed><StartTimeLow>1</StartTimeLow><StartTimeHigh>2</StartTimeHigh>"
           "<FinishTimeLow>3</FinishTimeLow><FinishTimeHigh>4</FinishTimeHigh><Name>" +
           name + "</Name><FullPath>" + path + "</FullPath></Task_Item>";
}

// Any type other than kListUploading reads the uploaded list. Names come in record order, and the
// comparisons depend on it.
std::vector<std::string> Names(CUpAndDownload& store, int type) {
    std::vector<std::string> names;
    if (type == kListUploading) {
        for (const auto& r : store.Uploading().Records()) names.push_back(WideToUtf8(r->Name));
    } else {
        for (const auto& r : store.Uploaded().Records()) names.push_back(WideToUtf8(r->Name));
    }
    return names;
}

TEST(UploadFileName, BaseNameAndExtensionComeFromTheFileNameOnly) {
    struct Case {
        std::u16string path;
        bool ok;
        std::u16string base, extension;
    };
    // Only the last dot of the last path component splits: "pack.tar.gz" gives "pack.tar" and
    // "gz", while the dot in "/my.games/setup" belongs to a folder and leaves the extension empty.
    // A path with no folder separator is refused.
    const Case cases[] = {
        {u"/games/星际.rar", true, u"星际", u"rar"},
        {u"/games/pack.tar.gz", true, u"pack.tar", u"gz"},
        {u"/my.games/setup", true, u"setup", u""},
        {u"C:\\games\\x.zip", true, u"x", u"zip"},
        {u"nofolder.rar", false, u"", u""},
    };
    for (const Case& c : cases) {
        std::u16string base, extension;
        EXPECT_EQ(SplitUploadFileName(c.path, base, extension), c.ok) << WideToUtf8(c.path);
        if (!c.ok) continue;
        EXPECT_EQ(base, c.base) << WideToUtf8(c.path);
        EXPECT_EQ(extension, c.extension) << WideToUtf8(c.path);
    }
}

TEST_F(UploadStoreTest, LoadTakesOnlySoundItemsAndSetsTheirUploadsUpUnstarted) {
    const std::string file = MakeFile("kept.rar", 1000);
    // Two of the ten uploading items load. Statuses 2 and 6 are accepted, 3 and 9 are not; the
    // others fail on a missing or unknown type, a zero size, a negative byte count, an empty name
    // or an empty path. The path of "stopped" names a file that was never made, so loading does
    // not require the file to exist.
    WriteTaskList(
        UploadingItem("kept", file, "2") + UploadingItem("stopped", file + "x", "6") +
            UploadingItem("finished", file, "3") + UploadingItem("initialising", file, "9") +
            UploadingItem("no type", file, "2", "") + UploadingItem("bad type", file, "2", "3") +
            UploadingItem("empty", file, "2", "1", "0") +
            UploadingItem("negative", file, "2", "1", "1000", "-1") + UploadingItem("", file) +
            UploadingItem("no path", ""),
        UploadedItem("done", "/g/done.rar") + UploadedItem("zero speed", "/g/z.rar", "0") +
            UploadedItem("same handle", "/g/s.rar", "100", "1"));
    auto store = OpenStore();
    EXPECT_EQ(Names(*store, kListUploading), (std::vector<std::string>{"kept", "stopped"}));
    EXPECT_EQ(Names(*store, kListUploaded), (std::vector<std::string>{"done", "same handle"}));
    EXPECT_EQ(store->GetTaskCount(kListUploading), 2);
    EXPECT_EQ(store->GetTaskCount(kListUploaded), 2);

    // Uploads read "uploading" until the first poll shows them stopped; nothing runs.
    const auto& kept = *store->Uploading().Records()[0];
    EXPECT_EQ(kept.Status, kUploadRunning);
    EXPECT_EQ(kept.Size, 1000);
    EXPECT_EQ(kept.UseTime, 30);
    // The two halves join as low | high << 32, here 1 + 2 * 4294967296 = 8589934593.
    EXPECT_EQ(kept.StartTime, 1u | 2ull << 32);
    EXPECT_NE(kept.Handle, 5u) << "the file's handle belonged to an earlier run";
    // This call is itself the poll: it changes the status from running to stopped.
    tagUploadIngTaskInfo* polled = store->GetUploadingTask(kept.Handle);
    ASSERT_NE(polled, nullptr);
    EXPECT_EQ(polled->Status, kUploadStopped);
    EXPECT_EQ(SlotRequests(), 0u);

    // Finished uploads of earlier runs get ids of their own.
    std::set<UploadHandle> ids;
    for (const auto& r : store->Uploaded().Records()) ids.insert(r->Handle);
    for (const auto& r : store->Uploading().Records()) ids.insert(r->Handle);
    // A set drops duplicates, so four ids from two uploading and two uploaded records means none
    // is shared, even across the lists.
    EXPECT_EQ(ids.size(), 4u);
    store->Stop();

    // What was not loaded is still in the file.
    const std::string text = testsupport::ReadFile(taskList_);
    for (const char* name : {"finished", "initialising", "no type", "empty", "zero speed"})
        EXPECT_NE(text.find(std::string("<Name>") + name + "</Name>"), std::string::npos) << name;
}

TEST_F(UploadStoreTest, FinishedRecordsAverageTheirUseTimeAndDeleteTheFirstItemOfTheirPath) {
    WriteTaskList(
        "", UploadedItem("first", "/g/same.rar", "7") + UploadedItem("second", "/g/same.rar", "9"));
    auto store = OpenStore();
    tagUploadIngTaskInfo quick;
    quick.Name = u"quick";
    quick.FullPath = u"/g/quick.rar";
    quick.Size = 5000;
    // Half a second is rounded up to one, so 5000 bytes give 5000 per second; the four seconds set
    // below give 5000 / 4 = 1250.
    quick.UseTime = kTicksPerSecond / 2;
    quick.Handle = NewUploadHandle();
    tagUploadEdTaskInfo* made = store->AddUploadedTask(&quick);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->AverageSpeed, 5000u) << "under a second counts as one";
    EXPECT_EQ(made->FinishTime, now_);
    quick.UseTime = 4 * kTicksPerSecond;
    EXPECT_EQ(store->AddUploadedTask(&quick)->AverageSpeed, 1250u);
    EXPECT_EQ(store->AddUploadedTask(nullptr), nullptr);

    // Loaded items come before added ones, so index 1 is "second", which has the same path as
    // "first".
    const UploadHandle second = store->Uploaded().Records()[1]->Handle;
    ASSERT_TRUE(store->DeleteTask(second, kListUploaded, false));
    EXPECT_FALSE(store->DeleteTask(second, kListUploaded, false));
    store->Stop();
    auto reopened = OpenStore();
    // The file lost the first item with that path, so the second one came back.
    EXPECT_EQ(Names(*reopened, kListUploaded),
              (std::vector<std::string>{"second", "quick", "quick"}));
    // The speed tells the two items of the same path apart: 9 belongs to "second", 7 to "first".
    EXPECT_EQ(reopened->Uploaded().Records()[0]->AverageSpeed, 9u);
    reopened->Stop();
}

TEST_F(UploadStoreTest, RefusedAddsLeaveNothingAndAddressUploadsNeverFinish) {
    CCommonThread& service = StartPlatform();
    auto store = OpenStore(&service);
    // A refused add returns handle 0 and must not leave a half-made record in the list.
    EXPECT_EQ(store->AddUpload(u"名字", u"nofolder.rar", u"", true), 0u);
    EXPECT_EQ(store->GetTaskCount(kListUploading), 0);

    const UploadHandle url = store->AddUpload(u"网络", u"http://example.com/g.rar", u"", false);
    ASSERT_NE(url, 0u);
    EXPECT_EQ(store->Uploading().Records()[0]->Type, kUploadNetworkUrl);
    // Its size and byte count are both 0: that is no finished upload.  It fails, and says why.
    ASSERT_TRUE(Eventually([&] {
        const UploadPoll poll = store->PollUpload(url);
        return poll.kind == UploadPoll::kUploading && poll.uploading->Status == kUploadFailed;
    }));
    EXPECT_FALSE(store->Uploading().Records()[0]->Error.empty());
    EXPECT_EQ(store->GetTaskCount(kListUploaded), 0);
    // The failure comes before any upload slot is asked for.
    EXPECT_EQ(SlotRequests(), 0u);

    // Deletion has to clear four places: the record list, the engine's task, the poll result and
    // the file. The file is read before Stop, so the change must already have been written by
    // then.
    ASSERT_TRUE(store->DeleteTask(url, kListUploading, false));
    EXPECT_EQ(store->GetTaskCount(kListUploading), 0);
    EXPECT_EQ(store->Uploading().Engine().GetTaskCount(), 0u);
    EXPECT_EQ(store->PollUpload(url).kind, UploadPoll::kMissing);
    EXPECT_EQ(testsupport::ReadFile(taskList_).find("example.com"), std::string::npos);
    store->Stop();
}

TEST_F(UploadStoreTest, AStoppedUploadIsResumedAfterARestartOfTheStore) {
    testsupport::FtpServerOptions held;
    // The server pauses after 1 MiB of a 16 MiB file, so the upload is certain to be unfinished
    // when it is stopped.
    held.holdAfter = 1 << 20;
    held.logCommands = true;
    CCommonThread& service = StartPlatform(held);
    const size_t size = 16 << 20;  // more than the socket buffers hold besides
    const std::string path = MakeFile("resume.zip", size, 9);
    auto store = OpenStore(&service);
    const UploadHandle handle = store->AddUpload(u"续传", U(path), u"", true);
    ASSERT_NE(handle, 0u);
    // Stopped once the server writes the file (before that, the progress is the hashing's).
    const std::string remote = RemoteName(path, "zip");
    ASSERT_TRUE(Eventually([&] {
        const tagUploadIngTaskInfo* r = store->GetUploadingTask(handle);
        return r->Status == kUploadRunning && server_->HoldSeen();
    }));
    ASSERT_TRUE(store->StopTask(handle, kListUploading, 1));
    EXPECT_EQ(store->Uploading().Records()[0]->Status, kUploadStopped);
    // Released only after the stop; released earlier, the transfer could run to its end and leave
    // nothing to resume.
    server_->Release();
    store->Stop();

    auto again = OpenStore(&service);
    ASSERT_EQ(again->GetTaskCount(kListUploading), 1);
    // The handle is read again from the reloaded record, because a handle from an earlier run is
    // not kept.
    UploadHandle resumed = again->Uploading().Records()[0]->Handle;
    EXPECT_EQ(again->GetUploadingTask(resumed)->Status, kUploadStopped);
    ASSERT_TRUE(again->StartTask(resumed, kListUploading, 0));
    // PollUpload reports the finish and the record then counts in the uploaded list, as checked
    // below.
    ASSERT_TRUE(Eventually([&] {
        return again->PollUpload(resumed).kind == UploadPoll::kFinished;
    })) << again->Uploading().Engine().GetTaskError(resumed);
    EXPECT_EQ(ServerFile(remote), testsupport::ReadFile(path));
    // REST is FTP's restart-at-offset command, so its presence shows that the second run continued
    // the file instead of sending it from the start.
    EXPECT_NE(server_->CommandLog().find("REST "), std::string::npos);
    EXPECT_EQ(again->GetTaskCount(kListUploaded), 1);
    again->Stop();
}

// A run that failed keeps its reason and what the server holds across a restart of the store;
// a new run counts its hashing as nothing sent; the start after it completes.
TEST_F(UploadStoreTest, AFailedUploadKeepsItsReasonAndWhatTheServerHoldsAcrossARestart) {
    testsupport::FtpServerOptions full;
    full.diskFullAfter = 1 << 20;
    // The fault is limited to one upload, so the second run can complete against the same server.
    full.faultUploads = 1;
    CCommonThread& service = StartPlatform(full);
    const size_t size = 6 << 20;
    const std::string path = MakeFile("full.zip", size, 11);
    const std::string remote = RemoteName(path, "zip");
    auto store = OpenStore(&service);
    const UploadHandle handle = store->AddUpload(u"满盘", U(path), u"", true);
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(
        Eventually([&] { return store->GetUploadingTask(handle)->Status == kUploadFailed; }));
    // Copied by value, because it is compared after the first store has been stopped.
    const std::u16string error = store->GetUploadingTask(handle)->Error;
    EXPECT_NE(WideToUtf8(error).find("Error during write to file"), std::string::npos)
        << WideToUtf8(error);
    // The amount is measured on the server, since the exact byte at which the write failed is not
    // fixed; the record must agree with it.
    const int64_t held = static_cast<int64_t>(ServerSize(remote));
    ASSERT_GT(held, 0);
    EXPECT_EQ(store->GetUploadingTask(handle)->UploadedSize, held);
    store->Stop();

    auto again = OpenStore(&service);
    ASSERT_EQ(again->GetTaskCount(kListUploading), 1);
    UploadHandle reloaded = again->Uploading().Records()[0]->Handle;
    const tagUploadIngTaskInfo* record = again->GetUploadingTask(reloaded);
    EXPECT_EQ(record->Status, kUploadFailed);
    EXPECT_EQ(record->Error, error);
    EXPECT_EQ(record->UploadedSize, held);

    ASSERT_TRUE(again->StartTask(reloaded, kListUploading, 0));
    // Keeps the highest byte count seen while preparing. The limit is the held amount and not 0,
    // because the reloaded record already starts with it; counting the hashing of 6 MiB would go
    // past it.
    int64_t mostWhilePreparing = 0;
    ASSERT_TRUE(Eventually([&] {
        const tagUploadIngTaskInfo* r = again->GetUploadingTask(reloaded);
        if (r->Status == kUploadPreparing)
            mostWhilePreparing = std::max(mostWhilePreparing, r->UploadedSize);
        return r->Status == kUploadFinished;
    })) << again->Uploading().Engine().GetTaskError(reloaded);
    EXPECT_LE(mostWhilePreparing, held) << "hashing counted as bytes sent";
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
    EXPECT_TRUE(ServerFile(remote) == testsupport::ReadFile(path)) << "the bytes differ";
    again->Stop();
}

}  // namespace
