// The service thread's requests against the stand-in's datagram services: how a game-info request
// leaves, how its reply is matched through retries, stale ids, late replies and concurrent
// requesters, how replies that announce more than they hold are read, and how the thread stops.

#include "servicefixture.h"

#include "platform/codepage.h"
#include "platform/platformsettings.h"
#include "services/servicemessages.h"
#include "standin/servicedatagram.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

using servicetest::ServiceThreadTest;
using standin::ReplyFault;
using standin::ServiceRequest;

namespace {

// Checks that requests to the game-info and statistics services end with the right answer although
// datagrams get lost, late or mixed up. A test scripts faults, which the test service uses up one
// per request it receives, starts the thread, makes the call and compares the answer with this
// catalogue. A try lasts 2000 ms and there are three under one id, so the delays below are chosen
// against those times. Later tests cover replies shorter than they announce, the individual
// operations, and stopping or deleting the thread while it is retrying.
const standin::SampleCatalogue kCatalogue = standin::SampleCatalogue::Default();

// For ids the catalogue holds, such as 42, 1001 and 7: the entry is dereferenced without a check.
std::string GameXml(uint32_t id) {
    return kCatalogue.Game(id)->gameInfoXml;
}

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class CommonThreadTest : public ServiceThreadTest {};

TEST_F(CommonThreadTest, GameInfoRequestLeavesAsOneDatagramAndItsTextComesBack) {
    CCommonThread& thread = StartThread();
    std::string text;
    ASSERT_EQ(thread.GetGameInfo(42, text), 1);
    EXPECT_EQ(text, GameXml(42));
    EXPECT_NE(text.find("<CnName>" + kCatalogue.Game(42)->name + "</CnName>"), std::string::npos);

    const auto datagrams = gameInfo_.ReceivedDatagrams();
    ASSERT_EQ(datagrams.size(), 1u);
    ASSERT_EQ(datagrams[0].size(), 1300u);
    auto fragment = standin::DecodeServiceDatagram(datagrams[0]);
    ASSERT_TRUE(fragment) << "CRC does not check";
    EXPECT_EQ(fragment->count, 1u);
    EXPECT_EQ(fragment->index, 0u);
    // Little-endian fields: 0x03F3 is command 1011, 0x03E8 is 1000, then four zero bytes, and 0x2A
    // is the game id 42.
    const unsigned char expected[] = {0xF3, 0x03, 0xE8, 0x03, 0x00, 0x00,
                                      0x00, 0x00, 0x2A, 0x00, 0x00, 0x00};
    // The length is passed because the bytes contain zeros, at which a plain C string would end.
    EXPECT_EQ(fragment->piece.substr(0, 12),
              std::string(reinterpret_cast<const char*>(expected), sizeof expected));
    // After the 12 bytes of the message, the fixed-size datagram is filled with zeros.
    EXPECT_EQ(fragment->piece.find_first_not_of('\0', 12), std::string::npos);
}

TEST_F(CommonThreadTest, FirstReplyLateBeyondOneTryIsAcceptedOnTheRetryWithTheSameId) {
    CCommonThread& thread = StartThread();
    // A try lasts 2000 ms: the first answer comes during the second try.  The retry's answer
    // comes under the old id while the next request (answered later still) waits.
    gameInfo_.ScriptFaults(
        {ReplyFault::Delay(2600), ReplyFault::Delay(1400), ReplyFault::Delay(1500)});
    std::string text;
    // Counted from the first send, the retry leaves at 2000 ms and the first answer comes at 2600,
    // which ends this call. The retry's answer comes at 3400, while the next request, sent at
    // about 2600, waits until about 4100 for its own.
    ASSERT_EQ(thread.GetGameInfo(42, text), 1);
    EXPECT_EQ(text, GameXml(42));
    // Both sends must be on record before the list is indexed.
    ASSERT_TRUE(gameInfo_.WaitForRequests(2, 10000));
    const auto requests = gameInfo_.Requests();
    EXPECT_EQ(requests[0].id, requests[1].id);
    EXPECT_EQ(requests[0].message, requests[1].message);

    // The retry's answer must not become the next request's.
    ASSERT_EQ(thread.GetGameInfo(1001, text), 1);
    EXPECT_EQ(text, GameXml(1001));
}

// The fault applies to the first answer alone; the retry is answered under the right id, so the
// call still succeeds.
TEST_F(CommonThreadTest, ReplyUnderAStaleIdIsDropped) {
    CCommonThread& thread = StartThread();
    gameInfo_.ScriptFaults({ReplyFault::WrongId()});
    std::string text;
    ASSERT_EQ(thread.GetGameInfo(7, text), 1);
    EXPECT_EQ(text, GameXml(7));
    EXPECT_EQ(gameInfo_.Requests().size(), 2u) << "the stale reply did not count";
}

TEST_F(CommonThreadTest, NoReplyAnswersMinusOneAfterThreeSendsOfOneId) {
    CCommonThread& thread = StartThread();
    gameInfo_.SetStandingFault(ReplyFault::Drop());
    std::string text = "unchanged";
    EXPECT_EQ(thread.GetGameInfo(42, text), -1);
    // The output text is written only on success, so a caller keeps its old value.
    EXPECT_EQ(text, "unchanged");
    const auto requests = gameInfo_.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].id, requests[0].id);
    EXPECT_EQ(requests[2].id, requests[0].id);
}

TEST_F(CommonThreadTest, LateRepliesAfterAGiveUpDoNotStallTheNextRequest) {
    CCommonThread& thread = StartThread();
    // The stand-in answers the request and its two retries together 2 s after the client gave up
    // (three tries of 2000 ms), while the next request waits for its own late answer.
    gameInfo_.ScriptFaults({ReplyFault::Delay(8000), ReplyFault::Delay(6000),
                            ReplyFault::Delay(4000), ReplyFault::Delay(3000),
                            ReplyFault::Delay(1500)});
    std::string text;
    // The sends leave at 0, 2000 and 4000 ms and their answers are all due at 8000, but the client
    // gives up at 6000. The request for 1001 leaves then; the three stale answers reach it at
    // 8000, about when it retries, and its own comes at 9000. The answer to that retry, due at
    // 9500, can in turn meet the request for 7.
    EXPECT_EQ(thread.GetGameInfo(42, text), -1);
    for (uint32_t id : {1001u, 7u}) {
        ASSERT_EQ(thread.GetGameInfo(static_cast<int32_t>(id), text), 1) << id;
        EXPECT_EQ(text, GameXml(id));
    }
}

TEST_F(CommonThreadTest, ThreeThreadsAskingAtOnceEachGetTheirOwnReply) {
    CCommonThread& thread = StartThread();
    const uint32_t ids[] = {42, 1001, 7};
    std::string texts[3];
    int results[3] = {};
    std::vector<std::thread> askers;
    // i is captured by value because the loop changes it while the threads run. Each thread writes
    // its own element of results and texts, so they need no lock.
    for (int i = 0; i < 3; ++i) {
        askers.emplace_back(
            [&, i] { results[i] = thread.GetGameInfo(static_cast<int32_t>(ids[i]), texts[i]); });
    }
    // The results may be read only after the threads have been joined.
    for (auto& asker : askers) asker.join();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(results[i], 1) << ids[i];
        EXPECT_EQ(texts[i], GameXml(ids[i]));
    }
}

TEST_F(CommonThreadTest, UnknownGameAnswersItsResultByte) {
    CCommonThread& thread = StartThread();
    std::string text = "unchanged";
    // 0 means the service answered and does not know the game; -1 would mean that no answer came.
    EXPECT_EQ(thread.GetGameInfo(999, text), 0);
    EXPECT_EQ(text, "unchanged");
}

TEST_F(CommonThreadTest, ReplyInManyFragmentsIsPutTogether) {
    CCommonThread& thread = StartThread();
    gameInfo_.ScriptFaults({ReplyFault::Fragments(20)});
    std::string text;
    ASSERT_EQ(thread.GetGameInfo(42, text), 1);
    EXPECT_EQ(text, GameXml(42));
}

TEST_F(CommonThreadTest, DownloadedGamesAreReadOnlyAsFarAsTheReplyHoldsThem) {
    CCommonThread& thread = StartThread();
    SignIn(5001);
    ASSERT_TRUE(thread.GetDownGameList());
    EXPECT_EQ(DownGamesText(), "42|7");

    // One fragment that announces a million ids and carries three.
    gameInfo_.SetAnswer(1031, [](const ServiceRequest&) -> std::optional<std::string> {
        standin::MessageWriter w;
        w.U16(1031).U16(1000).U32(0).U32(1000000).U32(11).U32(22).U32(33);
        return w.str();
    });
    ASSERT_TRUE(thread.GetDownGameList());
    const auto games = thread.GetDownloadedGames();
    // The announced count is limited by what arrived. The fragment holds 1284 bytes, of which 12
    // go to the two U16 and two U32 fields, leaving (1284 - 12) / 4 = 318 ids; those after the
    // third are zero filling.
    EXPECT_EQ(games.size(), (1284u - 12u) / 4u);
    ASSERT_GE(games.size(), 3u);
    EXPECT_EQ(games[0], 11u);
    EXPECT_EQ(games[2], 33u);
    const std::string text = DownGamesText();
    EXPECT_EQ(text.rfind("11|22|33|0|0|", 0), 0u) << text.substr(0, 40);
    EXPECT_LT(text.size(), kAnswerBlockSize);
    EXPECT_EQ(text.back(), '0') << "cut between fields";

    // More ids than the block holds: whole ids only, and the NUL inside the block.
    gameInfo_.SetAnswer(1031, [](const ServiceRequest&) -> std::optional<std::string> {
        standin::MessageWriter w;
        w.U16(1031).U16(1000).U32(0).U32(1000);
        for (uint32_t i = 0; i < 1000; ++i) w.U32(1000000 + i);
        return w.str();
    });
    ASSERT_TRUE(thread.GetDownGameList());
    // These ids take 12 + 4000 bytes, more than one fragment, and the list keeps them all; only
    // the text for the block is cut.
    EXPECT_EQ(thread.GetDownloadedGames().size(), 1000u);
    const std::string cut = DownGamesText();
    EXPECT_LT(cut.size(), kAnswerBlockSize);
    // n ids of seven digits with n - 1 bars make 8n - 1 characters, which leaves 7 when divided by
    // 8. A cut inside an id would leave something else.
    EXPECT_EQ(cut.size() % 8, 7u) << "n seven-digit ids and n - 1 bars";
    // Dividing 8n - 1 by 8 gives n - 1, the index of the last id. With three ids, 23 characters
    // give 2, so the text would end in 1000002.
    EXPECT_EQ(cut.substr(cut.size() - 7), std::to_string(1000000 + cut.size() / 8));

    // No ids: an empty list and an empty text.
    gameInfo_.SetAnswer(1031, [](const ServiceRequest&) -> std::optional<std::string> {
        standin::MessageWriter w;
        w.U16(1031).U16(1000).U32(0).U32(0);
        return w.str();
    });
    ASSERT_TRUE(thread.GetDownGameList());
    // An empty answer replaces the previous list; it does not leave the old ids standing.
    EXPECT_TRUE(thread.GetDownloadedGames().empty());
    EXPECT_EQ(DownGamesText(), "");
}

TEST_F(CommonThreadTest, GameInfoOperationsReadTheirReplies) {
    CCommonThread& thread = StartThread();
    SignIn(5001);
    const standin::SampleGame& racer = *kCatalogue.Game(7);

    std::string text;
    ASSERT_TRUE(thread.QueryGameNews(7, text));
    EXPECT_EQ(text, racer.newsXml);
    ASSERT_TRUE(thread.QueryGameTools(7, text));
    EXPECT_EQ(text, racer.toolsXml);
    ASSERT_TRUE(thread.QueryGameUpdateNote(7, text));
    EXPECT_EQ(text, racer.updateNote);
    EXPECT_FALSE(thread.QueryGameNews(999, text));

    uint32_t newVersion = 0;
    ASSERT_TRUE(thread.QueryGameUpdate(7, racer.version, newVersion, text));
    EXPECT_EQ(newVersion, racer.newVersion);
    EXPECT_EQ(text, racer.updateText);
    // An update is offered only for the exact version it starts from.
    EXPECT_FALSE(thread.QueryGameUpdate(7, racer.version + 1, newVersion, text))
        << "an update from another version";
    EXPECT_FALSE(thread.QueryGameUpdate(42, 1, newVersion, text)) << "no update";

    uint32_t hours = 0, points = 0, level = 0;
    ASSERT_TRUE(thread.GetUserStat(hours, points, level));
    EXPECT_EQ(hours, 120u);
    EXPECT_EQ(points, 1500u);
    EXPECT_EQ(level, 4u);

    uint32_t kind = 0;
    ASSERT_TRUE(thread.GetAd(kind, text));
    EXPECT_EQ(kind, 1u);
    EXPECT_EQ(text, kCatalogue.adXml);

    const uint8_t digest[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::string account;
    ASSERT_TRUE(thread.RequestUploadSlot(digest, 123456789, 0, platform::Cp936FromUtf8("名字"),
                                         platform::Cp936FromUtf8("说明"), "d:/g.rar", "rar",
                                         nullptr, account));
    EXPECT_EQ(account, kCatalogue.uploadAccount);
    const auto slots = gameInfo_.RequestsWithCommand(1024);
    ASSERT_EQ(slots.size(), 1u);
    // The 16 digest bytes follow 8 bytes of header and are sent as they are, not as hex text.
    EXPECT_EQ(slots[0].message.substr(8, 16),
              std::string(reinterpret_cast<const char*>(digest), 16));
    EXPECT_TRUE(thread.ReportUploadDone(digest));
    EXPECT_EQ(gameInfo_.RequestsWithCommand(1026).size(), 1u);
}

// A true answer says that the service replied; its decision is in the output value. A refused
// download therefore still returns true.
TEST_F(CommonThreadTest, StatisticsRequestsRunOnTheCallingThread) {
    CCommonThread& thread = StartThread();
    SignIn(5002);  // 50 points
    int32_t code = -1;
    ASSERT_TRUE(thread.DownGame(42, 77, code));
    EXPECT_EQ(code, standin::StatService::kMayDownload);
    // Game 1001 costs 200 points, as the drop from 1500 to 1300 below shows, and this user has 50.
    ASSERT_TRUE(thread.DownGame(1001, 77, code));
    EXPECT_EQ(code, standin::StatService::kNotEnoughPoints);
    ASSERT_TRUE(thread.DownGame(999, 77, code));
    EXPECT_EQ(code, standin::StatService::kNoSuchGame);

    SignIn(5001);  // 1500 points
    uint8_t result = 9;
    ASSERT_TRUE(thread.CheckPoints(1001, result));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(stat_.PointsOf(5001), 1300u);
    ASSERT_TRUE(thread.CheckPoints(1001, result));
    EXPECT_EQ(result, 0) << "paid once";

    // The points answer is read whatever its code.
    stat_.ScriptFaults({ReplyFault::Code(4242)});
    ASSERT_TRUE(thread.CheckPoints(1001, result));
    EXPECT_EQ(result, 0);
    // Another code fails the permission request.
    stat_.ScriptFaults({ReplyFault::Code(4242)});
    EXPECT_FALSE(thread.DownGame(42, 77, code));
}

TEST_F(CommonThreadTest, UnreachableServiceFailsQuietlyAndUploadDoneStillAnswersTrue) {
    // Taken before the service is stopped, so the thread is given an address where nobody answers
    // any more.
    CommonThreadSettings settings = Settings();
    gameInfo_.Stop();  // its port now refuses
    CCommonThread& thread = StartThread(settings);
    std::string text;
    EXPECT_EQ(thread.GetGameInfo(42, text), -1);
    const uint8_t digest[16] = {};
    // True here does not mean that the report arrived, so callers cannot use it as a confirmation.
    EXPECT_TRUE(thread.ReportUploadDone(digest));
}

TEST_F(CommonThreadTest, ServiceAddressesComeFromPlatformIniAsHostAndPort) {
    const std::string ini = dir_.File("platform.ini");
    testsupport::WriteFile(
        ini, "[Platform]\nGameInfoService=127.0.0.1:" + std::to_string(gameInfo_.port()) +
                 "\nStatService=127.0.0.1:" + std::to_string(stat_.port()) + "\n");
    platform::SetPlatformSettingsFile(ini);
    // The addresses are read at this point; the settings keep them after the file is unset on the
    // next line.
    CommonThreadSettings settings = CommonThreadSettings::FromPlatform(dir_.path());
    platform::SetPlatformSettingsFile("");
    // The file supplies the two addresses; the blocks still have to come from the fixture.
    settings.userInfoBlock = Settings().userInfoBlock;
    settings.downGamesBlock = Settings().downGamesBlock;
    CCommonThread& thread = StartThread(settings);
    std::string text;
    EXPECT_EQ(thread.GetGameInfo(42, text), 1);
    int32_t code = -1;
    EXPECT_TRUE(thread.DownGame(42, 1, code));
}

TEST_F(CommonThreadTest, StartTwiceAnswersFalseAndAStoppedThreadRefusesRequestsAtOnce) {
    CCommonThread& thread = StartThread();
    EXPECT_FALSE(thread.Start());
    std::string text;
    EXPECT_EQ(thread.GetGameInfo(42, text), 1);
    ASSERT_TRUE(thread.Stop());
    // Counted after the stop, so an equal count below proves that the refused call sent nothing.
    const size_t sent = gameInfo_.Requests().size();
    EXPECT_EQ(thread.GetGameInfo(42, text), -1);
    EXPECT_EQ(gameInfo_.Requests().size(), sent);
    // It can run again.
    ASSERT_TRUE(thread.Start());
    EXPECT_EQ(thread.GetGameInfo(42, text), 1);
}

TEST_F(CommonThreadTest, StopEndsAThreadBusyWithRetriesWithinItsBound) {
    stat_.SetStandingFault(ReplyFault::Drop());
    CCommonThread& thread = StartThread();
    thread.ReportAction(77, 42, 1, "busy");
    // Makes sure the thread is already inside the report when it is told to stop; otherwise the
    // stop could find it idle.
    ASSERT_TRUE(stat_.WaitForRequests(1, 10000));
    // The report would go on for about 18 s; the stop gives up waiting after 200 ms, tells the
    // retries to end, and the thread is joined.
    EXPECT_TRUE(thread.Stop(200));
    const size_t sent = stat_.Requests().size();
    // 18 s at 2 s a try would be nine sends, so fewer shows that the retries were cut short.
    EXPECT_LT(sent, 9u);
    thread_.reset();  // frees what the thread used; ASan would see a use after free
}

TEST_F(CommonThreadTest, DeletingARunningThreadStopsItFirst) {
    stat_.SetStandingFault(ReplyFault::Drop());
    // A thread of the test's own, not the fixture's, so that reset below destroys it while it is
    // still running.
    auto thread = std::make_unique<CCommonThread>(Settings());
    ASSERT_TRUE(thread->Start());
    thread->ReportAction(77, 42, 1, "busy");
    ASSERT_TRUE(stat_.WaitForRequests(1, 10000));
    thread.reset();
    // The destructor has returned by now, and the same bound shows that it did not sit through the
    // full series of retries.
    EXPECT_LT(stat_.Requests().size(), 9u);
}

}  // namespace
