// What the service thread reports to the platform, checked at the stand-in: action reports and
// their retries, usage events in batches of 30 (on a full store, at the day's flush and at the
// stop), the send-only reports, and the game-error page.

#include "servicefixture.h"

#include "platform/codepage.h"
#include "services/userhabit.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

using servicetest::ServiceThreadTest;
using standin::MessageWriter;
using standin::ReplyFault;

namespace {

// Builds the expected bytes of the store file: an 8-byte header with the number of events and the
// size of their records, then 28 bytes per event. With 29 events the header holds 29 and 812 and
// the file has 820 bytes; an empty store is the header alone.
std::string StoreFile(const std::vector<USERHABIT_DATA>& events) {
    MessageWriter w;
    w.U32(static_cast<uint32_t>(events.size())).U32(static_cast<uint32_t>(events.size() * 28));
    std::string bytes = w.str();
    for (const USERHABIT_DATA& e : events) {
        unsigned char record[kUserHabitRecordSize];
        EncodeUserHabit(e, record);
        bytes.append(reinterpret_cast<char*>(record), sizeof record);
    }
    return bytes;
}

// Area id and time grow with the index, so a lost, doubled or reordered event shows in a
// comparison. The third event, for example, has area id 0x10000003 and time 1600000002.
std::vector<USERHABIT_DATA> StoredEvents(int n) {
    std::vector<USERHABIT_DATA> events(n);
    for (int i = 0; i < n; ++i) {
        events[i].engineUserId = 77;
        events[i].userId = 5001;
        events[i].gameId = 42;
        events[i].areaId = 0x10000001 + static_cast<uint32_t>(i);
        events[i].time = 1600000000 + i;
    }
    return events;
}

// DecodeUserHabit gets no length, so each string must hold a whole encoded record.
std::vector<USERHABIT_DATA> Decoded(const std::vector<std::string>& records) {
    std::vector<USERHABIT_DATA> events;
    for (const std::string& r : records)
        events.push_back(DecodeUserHabit(reinterpret_cast<const unsigned char*>(r.data())));
    return events;
}

class ReportsTest : public ServiceThreadTest {
protected:
    // Call this before StartThread, because the thread loads the store when it starts.
    void WriteStore(const std::vector<USERHABIT_DATA>& events) {
        testsupport::WriteFile(dir_.File("data/UserHabit.dat"), StoreFile(events));
    }
};

TEST_F(ReportsTest, ActionReportToASilentServiceSendsNineDatagramsThenGivesUp) {
    stat_.SetStandingFault(ReplyFault::Drop());
    // The clock is set before the report is made, as the message carries this time.
    now_ = 1700000123;
    CCommonThread& thread = StartThread();
    const std::string text = platform::Cp936FromUtf8("下载 http://127.0.0.1/a.rar");
    thread.ReportAction(77, 42, 1, text);
    // The limit is long because no answer ever comes, so the sender goes through all its waits
    // between the datagrams.
    ASSERT_TRUE(stat_.WaitForRequests(9, 60000));
    ASSERT_TRUE(thread.Stop());  // the report has ended by now

    MessageWriter expected;
    // The fixed fields take 2+2+4+4+1+4+4 = 21 bytes. The 2-byte text length and the final zero
    // make it 24 bytes besides the text.
    expected.U16(1038).U16(1000).U32(77).U32(42).U8(1).U32(1700000123).U32(0);
    expected.U16(static_cast<uint16_t>(text.size())).Bytes(text).U8(0);
    ASSERT_EQ(expected.str().size(), text.size() + 24);

    // Counted again after the stop, so that a tenth datagram would be noticed; the wait above only
    // proves that at least nine came.
    EXPECT_EQ(stat_.ReceivedDatagrams().size(), 9u);
    const auto requests = stat_.Requests();
    ASSERT_EQ(requests.size(), 9u);
    std::set<uint64_t> ids;
    for (const auto& r : requests) {
        EXPECT_EQ(r.message.substr(0, expected.str().size()), expected.str());
        ids.insert(r.id);
    }
    EXPECT_EQ(ids.size(), 9u) << "every send takes a fresh id";
}

TEST_F(ReportsTest, AcknowledgedActionReportIsSentOnce) {
    CCommonThread& thread = StartThread();
    thread.ReportAction(77, 42, 2, "");
    ASSERT_TRUE(stat_.WaitForRequests(1, 10000));
    // The stop comes before the count, so a needless repeat would already be in the list.
    ASSERT_TRUE(thread.Stop());
    ASSERT_EQ(stat_.Requests().size(), 1u);
    // The text length starts at offset 21, right after the fixed fields.
    EXPECT_EQ(stat_.Requests()[0].message.substr(21, 3), std::string("\0\0\0", 3))
        << "an empty text: length 0 and the final zero";
}

TEST_F(ReportsTest, TwentyNineEventsWaitAndTheThirtiethSendsOneBatch) {
    CCommonThread& thread = StartThread();
    // ReportUserHabit is given no platform user, so the 5001 expected in the events below can come
    // only from this sign-in.
    SignIn(5001);
    for (uint32_t i = 0; i < 29; ++i) thread.ReportUserHabit(0x30000001 + i, 42, 77);
    // The file size proves that the service thread has taken in all 29 events. Without this wait
    // the check for no requests could pass merely because nothing had been handled yet.
    ASSERT_TRUE(Eventually([&] { return HabitFile().size() == 8 + 29 * 28; }));
    EXPECT_TRUE(analysis_.Requests().empty());

    // The clock moves only after the first 29 events are stored, so they keep the start time and
    // the thirtieth alone is 60 seconds later.
    now_ = servicetest::kStartTime + 60;
    // RecordUserHabit takes no thread argument and finds it through this global. It is cleared
    // right after the call so that no pointer to this test's thread is left behind. Mind the
    // argument order: here the engine user id (78) comes before the game id (43), while
    // ReportUserHabit takes the game first.
    g_CommonThread = &thread;
    RecordUserHabit(0x60000002, 78, 43);  // the same road, as the usage-event store hands it on
    g_CommonThread = nullptr;
    ASSERT_TRUE(analysis_.WaitForRequests(1, 10000));
    ASSERT_TRUE(Eventually([&] { return HabitFile().size() == 8; }));
    ASSERT_TRUE(thread.Stop());

    EXPECT_EQ(analysis_.BatchSizes(), std::vector<size_t>{30});
    const auto events = Decoded(analysis_.Events());
    ASSERT_EQ(events.size(), 30u);
    for (uint32_t i = 0; i < 29; ++i) {
        EXPECT_EQ(events[i].areaId, 0x30000001 + i);
        EXPECT_EQ(events[i].engineUserId, 77u);
        EXPECT_EQ(events[i].version, kUserHabitClientVersion);
        EXPECT_EQ(events[i].userId, 5001u);
        EXPECT_EQ(events[i].gameId, 42u);
        EXPECT_EQ(events[i].time, servicetest::kStartTime);
    }
    EXPECT_EQ(events[29].areaId, 0x60000002u);
    EXPECT_EQ(events[29].engineUserId, 78u);
    EXPECT_EQ(events[29].gameId, 43u);
    EXPECT_EQ(events[29].time, servicetest::kStartTime + 60);
    EXPECT_EQ(HabitFile(), StoreFile({}));
}

TEST_F(ReportsTest, DayRolloverSendsEverythingInBatchesOfThirty) {
    const auto stored = StoredEvents(65);
    WriteStore(stored);
    CCommonThread& thread = StartThread();
    std::string text;
    ASSERT_EQ(thread.GetGameInfo(42, text), 1);  // the thread runs and has loaded the store
    // Loading 65 events does not by itself send a batch, although that is more than 30.
    EXPECT_TRUE(analysis_.Requests().empty());

    // Two whole days ahead is another calendar day whatever the time of day at the start.
    now_ = servicetest::kStartTime + 2 * 86400;
    ASSERT_TRUE(analysis_.WaitForRequests(3, 20000));
    ASSERT_TRUE(Eventually([&] { return HabitFile().size() == 8; }));
    ASSERT_TRUE(thread.Stop());

    // 65 events make 30 + 30 + 5: unlike the stop, the daily flush also sends a rest of fewer than
    // 30.
    EXPECT_EQ(analysis_.BatchSizes(), (std::vector<size_t>{30, 30, 5}));
    EXPECT_EQ(Decoded(analysis_.Events()), stored);
    EXPECT_EQ(HabitFile(), StoreFile({}));
}

TEST_F(ReportsTest, StopSendsOneLastBatchOnlyFromThirtyEventsOn) {
    struct Case {
        int stored;
        bool silent;
        std::vector<size_t> batches;  // as the service received them
        int left;
    } cases[] = {
        {29, false, {}, 29},
        {31, false, {30}, 1},
        {30, true, {30, 30, 30}, 30},  // three tries, no answer: the events stay
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // The fixture's own service is not used here; the settings below point the thread to the
        // local one.
        analysis_.Stop();
        standin::AnalysisService analysis;  // a fresh record for each case
        ASSERT_TRUE(analysis.Start());
        if (c.silent) analysis.SetStandingFault(ReplyFault::Drop());
        const auto stored = StoredEvents(c.stored);
        WriteStore(stored);
        CommonThreadSettings settings = Settings();
        settings.analysisService = analysis.HostPort();
        StartThread(settings);
        // The stop follows the start at once, so the batch it sends comes from the events loaded
        // from the file.
        ASSERT_TRUE(thread_->Stop());
        // The thread object goes before the local service does, and the next case starts with a
        // new one.
        thread_.reset();
        EXPECT_EQ(analysis.BatchSizes(), c.batches);
        // What stays is the tail of the list, because the oldest events are sent first. Of 31
        // stored events the first 30 go out and the last one remains.
        EXPECT_EQ(HabitFile(),
                  StoreFile(std::vector<USERHABIT_DATA>(stored.end() - c.left, stored.end())));
    }
}

TEST_F(ReportsTest, SendOnlyReportsCarryTheSignedInUser) {
    CCommonThread& thread = StartThread();
    SignIn(5001);
    thread.ReportClientState(100042, 77);
    thread.ReportOnline();
    ASSERT_TRUE(stat_.WaitForRequests(2, 10000));
    const auto requests = stat_.Requests();
    MessageWriter state, online;
    // The two messages have 2+2+4+4+4 = 16 and 2+2+4+2+4 = 14 bytes of fields; any bytes after
    // those must be zero.
    state.U16(1019).U16(1000).U32(77).U32(5001).U32(100042);
    online.U16(1030).U16(1000).U32(5001).U16(1).U32(0);
    EXPECT_EQ(requests[0].message.substr(0, 16), state.str());
    EXPECT_EQ(requests[1].message.substr(0, 14), online.str());
    EXPECT_EQ(requests[0].message.find_first_not_of('\0', 16), std::string::npos);
    EXPECT_EQ(requests[1].message.find_first_not_of('\0', 14), std::string::npos);
}

TEST_F(ReportsTest, StatisticsAndAnalysisSendsNeverShareAnId) {
    analysis_.SetStandingFault(ReplyFault::Drop());  // every batch is tried three times
    WriteStore(StoredEvents(30));
    CCommonThread& thread = StartThread();
    // Answered once the thread has initialised, which starts its day at the clock's first time.
    std::string text;
    ASSERT_EQ(thread.GetGameInfo(42, text), 1);
    std::vector<std::thread> reporters;
    // Four threads with 50 reports each give the 200 statistics sends counted below, all competing
    // with the service thread for fresh ids.
    for (int t = 0; t < 4; ++t) {
        reporters.emplace_back([&] {
            for (int i = 0; i < 50; ++i) thread.ReportOnline();
        });
    }
    // Meanwhile the service thread sends the stored batch (wParam -1 at the day's end), again
    // and again while nobody answers.
    for (int day = 2; day < 6; ++day) {
        const size_t before = analysis_.Requests().size();
        // Each pass moves the clock on by a day, which makes the unanswered batch due again; its
        // 30 events stay in the store as long as no answer comes.
        now_ = servicetest::kStartTime + day * 86400;
        EXPECT_TRUE(analysis_.WaitForRequests(before + 1, 30000)) << "no batch sent on day " << day;
    }
    for (auto& r : reporters) r.join();
    EXPECT_TRUE(stat_.WaitForRequests(200, 30000));  // the reports are sent without waiting
    ASSERT_TRUE(thread.Stop());

    std::set<uint64_t> ids;
    size_t sends = 0;
    // The ids of both services go into one set while every send is counted, so the two numbers
    // agree only if no id was used twice.
    for (const auto& r : stat_.Requests()) ids.insert(r.id), ++sends;
    for (const auto& r : analysis_.Requests()) ids.insert(r.id), ++sends;
    EXPECT_EQ(stat_.Requests().size(), 200u);
    // Only a lower bound can be given: one unanswered batch alone makes three sends, and how many
    // more follow depends on timing.
    EXPECT_GE(analysis_.Requests().size(), 3u);
    EXPECT_EQ(ids.size(), sends);
}

TEST_F(ReportsTest, GameErrorReachesTheWebSiteWithItsDescriptionPercentEscaped) {
    standin::HttpServer site;
    standin::ServeGameErrorPage(site);
    ASSERT_TRUE(site.Start());
    CommonThreadSettings settings = Settings();
    settings.gameInfoSite = site.Url("/");
    CCommonThread& thread = StartThread(settings);

    const std::string description = "游戏 崩溃&退出=1";
    // The description goes in as code page 936 and must leave as escaped UTF-8. Even the digit 1
    // is escaped, as %31, and "&" and "=" become %26 and %3D so that they cannot split the query.
    // The request is read right after the call without a wait, so the call must return only once
    // the site has been asked.
    EXPECT_TRUE(thread.ReportGameError(42, 3, platform::Cp936FromUtf8(description), 1, 0));
    const auto requests = site.RequestsFor("/GameErrorCollect.aspx");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target,
              "/GameErrorCollect.aspx?game_id=42&bug_type=3&bug_info="
              "%E6%B8%B8%E6%88%8F%20%E5%B4%A9%E6%BA%83%26%E9%80%80%E5%87%BA%3D%31&os=1&dx=0");
    EXPECT_EQ(requests[0].QueryParam("bug_info"), description);

    site.Stop();
    // With the site stopped the request cannot be delivered, and the caller learns it from the
    // result.
    EXPECT_FALSE(thread.ReportGameError(42, 100, "x", 1, 0));
}

}  // namespace
