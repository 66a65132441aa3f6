// Request pairing: which replies an exchange takes, fragments, time-outs and re-sends, and the
// sender over a real UDP service against the stand-in's login server.

#include "engine/src/baselog.h"
#include "engine/src/clientudpservice.h"
#include "engine/src/commandset.h"
#include "engine/src/enginetuning.h"
#include "engine/src/localclientcommandaction.h"
#include "engine/src/logicpackagepair.h"

#include "standin/engineservers.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

using namespace kestrel;
using standin::EngineHeader;
using standin::EngineRecord;
using standin::EngineServers;

namespace {

// Only compared, never contacted: the tests that use this address hand their replies straight to
// MatchReply, without a socket.
const CCommunicationAddr kServer("127.0.0.1", 6000);

// Builds a request of one fragment. Only CMD_GET_DATA gets a data record as its body; the other
// codes go out with an empty one, since pairing looks at the header and the address.
std::unique_ptr<CBasePackage> Request(uint8_t code, int32_t sequence,
                                      const CCommunicationAddr& to = kServer) {
    auto package = code == CMD_GET_DATA ? CCommandSet::Pack(code, GetDataRecord{})
                                        : CCommandSet::Pack(code, EmptyRecord{});
    package->SetSequence(sequence);
    package->SetFragmentCount(1);
    package->SetAddress(to);
    return package;
}

// Builds one fragment of a reply, as if it had arrived from `from`. Count and index are not
// checked here, so a test can make an impossible pair of them, such as index 2 of 2.
std::unique_ptr<CBasePackage> Reply(uint8_t code, int32_t sequence, uint8_t count, uint8_t index,
                                    const CCommunicationAddr& from = kServer) {
    DataRecord data;
    // Ten bytes that each hold the fragment's index, so fragments of one reply differ in content
    // too. Codes other than CMD_DATA leave this record unused.
    data.data.assign(10, index);
    auto package =
        code == CMD_DATA ? CCommandSet::Pack(code, data) : CCommandSet::Pack(code, EmptyRecord{});
    package->SetSequence(sequence);
    package->SetFragmentCount(count);
    package->SetFragmentIndex(index);
    package->SetAddress(from);
    return package;
}

// A pair waiting on the sender's list as it does once its request went to kServer.
struct Pending {
    explicit Pending(CLocalClientCommandAction& sender, uint8_t code = CMD_GET_DATA,
                     int32_t sequence = 1000)
        : sender(sender), pair(Request(code, sequence), 1, 10) {
        // These two calls stand in for a real send: the address is noted so that a reply's sender
        // can be compared with it, and the state is set to pending by hand. kKeep then puts the
        // pair on the list without sending anything.
        pair.NoteSentTo(kServer);
        pair.SetState(CLogicPackagePair::kPending);
        sender.Send(&pair, CLocalClientCommandAction::kKeep);
    }
    // The sender was given a pointer to `pair`, so the pair has to leave the list before it is
    // destroyed. For the same reason a test declares its sender before its Pending, which is then
    // destroyed first.
    ~Pending() { sender.Send(&pair, CLocalClientCommandAction::kWithdraw); }
    CLocalClientCommandAction& sender;
    CLogicPackagePair pair;
};

TEST(KestrelRequestPairing, FragmentsInAnyOrderCompleteTheExchange) {
    CLocalClientCommandAction sender;
    Pending p(sender);
    EXPECT_TRUE(sender.MatchReply(Reply(CMD_DATA, 1000, 3, 2)));
    EXPECT_TRUE(sender.MatchReply(Reply(CMD_DATA, 1000, 3, 0)));
    // Fragments 2 and 0 of three are in, so index 1 is still missing. Having received the highest
    // index does not complete the exchange.
    EXPECT_EQ(p.pair.UpdateState(), CLogicPackagePair::kPending);
    EXPECT_TRUE(sender.MatchReply(Reply(CMD_DATA, 1000, 3, 1)));
    EXPECT_EQ(p.pair.UpdateState(), CLogicPackagePair::kComplete);
    ASSERT_EQ(p.pair.GetReplyCount(), 3u);
    EXPECT_EQ(p.pair.GetReply(0)->GetFragmentIndex(), 2);  // in arrival order
    EXPECT_EQ(p.pair.GetReply(2)->GetFragmentIndex(), 1);
    // Asking for a reply beyond the last one answers null.
    EXPECT_EQ(p.pair.GetReply(3), nullptr);
    // A complete exchange takes nothing more.
    EXPECT_FALSE(sender.MatchReply(Reply(CMD_DATA, 1000, 3, 1)));
}

TEST(KestrelRequestPairing, RepliesThatDoNotBelongAreNotTaken) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<CBasePackage>()> reply;
        bool taken;
    };
    // Each refused row differs from the right reply in one property only: sequence, code, port,
    // host or index. With a count of 2 the valid indexes are 0 and 1, so index 2 is the first one
    // out of range.
    const Case cases[] = {
        {"the right reply", [] { return Reply(CMD_DATA, 1000, 2, 0); }, true},
        {"another sequence", [] { return Reply(CMD_DATA, 1001, 2, 0); }, false},
        {"another reply code", [] { return Reply(CMD_CALL_ME_RESP, 1000, 2, 0); }, false},
        {"the right host, another port",
         [] { return Reply(CMD_DATA, 1000, 2, 0, CCommunicationAddr("127.0.0.1", 6001)); }, false},
        {"another host, the right port",
         [] { return Reply(CMD_DATA, 1000, 2, 0, CCommunicationAddr("127.0.0.2", 6000)); }, false},
        {"an index beyond the announced count", [] { return Reply(CMD_DATA, 1000, 2, 2); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh sender and pair for each row, so that a reply taken in one row cannot change the
        // count in the next.
        CLocalClientCommandAction sender;
        Pending p(sender);
        sender.MatchReply(c.reply());
        EXPECT_EQ(p.pair.GetReplyCount(), c.taken ? 1u : 0u);
    }

    // A duplicate fragment is dropped; the exchange still needs its other fragment.
    CLocalClientCommandAction sender;
    Pending p(sender);
    sender.MatchReply(Reply(CMD_DATA, 1000, 2, 0));
    // The same index again: counting arrivals alone would make two of two and complete the
    // exchange without fragment 1.
    sender.MatchReply(Reply(CMD_DATA, 1000, 2, 0));
    EXPECT_EQ(p.pair.GetReplyCount(), 1u);
    EXPECT_EQ(p.pair.UpdateState(), CLogicPackagePair::kPending);
}

// AcceptAnySender lifts the address check but not the others: the reply still has to carry the
// request's sequence and the code that follows the request's. The request names port 6000 and the
// answer comes from port 6999, which an ordinary pair refuses.
TEST(KestrelRequestPairing, NatTestsOfUnsolicitedArrivalTakeRepliesFromAnywhere) {
    CLocalClientCommandAction sender;
    for (uint8_t code : {CMD_NAT_OPEN_TEST, CMD_NAT_FULL_TEST, CMD_NAT_RESTRICTED_TEST}) {
        CLogicPackagePair pair(Request(code, 7, kServer), 1, 10);
        pair.AcceptAnySender();
        sender.Send(&pair, CLocalClientCommandAction::kKeep);
        sender.MatchReply(Reply(code + 1, 7, 1, 0, CCommunicationAddr("127.0.0.1", 6999)));
        EXPECT_EQ(pair.UpdateState(), CLogicPackagePair::kComplete) << int(code);
        // The pair ends with this round of the loop, so it is withdrawn first, though it is
        // already complete. The check before it is an EXPECT, which lets this line run after a
        // failure too.
        sender.Send(&pair, CLocalClientCommandAction::kWithdraw);
    }
    EXPECT_EQ(sender.PendingCount(), 0u);
}

TEST(KestrelRequestPairing, TimeOutCountsMoreThanItsSecondsOnTheMonotonicClock) {
    // Static, so that the lambda given to SetClock can read it without a capture. The clock is
    // replaced before the pair is made, so the pair's start time comes from it as well.
    static EngineTuning::Clock::time_point now;
    now = EngineTuning::Clock::time_point(std::chrono::hours(1));
    EngineTuning::SetClock([] { return now; });
    CLogicPackagePair pair(Request(CMD_NAT_UDP_TEST, 1), 1, 10);
    pair.SetState(CLogicPackagePair::kPending);
    // The limit itself still counts as in time: at exactly 10 s the pair is pending, and at 10.001
    // s it has timed out.
    now += std::chrono::seconds(10);
    EXPECT_EQ(pair.UpdateState(), CLogicPackagePair::kPending);
    now += std::chrono::milliseconds(1);
    EXPECT_EQ(pair.UpdateState(), CLogicPackagePair::kTimedOut);
    pair.Touch();  // a re-send starts the time anew
    pair.SetState(CLogicPackagePair::kPending);
    EXPECT_EQ(pair.UpdateState(), CLogicPackagePair::kPending);
    // Takes the test's clock out again, so that later tests do not run on a time that stands
    // still.
    EngineTuning::Reset();
}

// The sender over a real UDP service, with the stand-in's login server on the other side.
class KestrelRequestSender : public ::testing::Test {
protected:
    void SetUp() override {
        CBaseLog::ReleaseLog();
        CBaseLog::Instance()->Open(dir_.File("kestrel.log"));
        EngineTuning::SetServicePort(0);
        ASSERT_TRUE(servers_.Start());
        ASSERT_TRUE(service_.Create());
        ASSERT_TRUE(service_.Start());
        sender_ = service_.GetSender();
        login_ = CCommunicationAddr("127.0.0.1", servers_.Port(EngineServers::kLogin));
    }
    void TearDown() override {
        // The service is closed first, while the tuning and the log it works with are still in
        // place.
        service_.Close();
        EngineTuning::Reset();
        CBaseLog::ReleaseLog();
    }
    // A keep-alive request to the login server.
    std::unique_ptr<CBasePackage> KeepAlive(int32_t sequence) {
        auto package = CCommandSet::Pack(CMD_KEEP_ALIVE, ClientIdRecord{42});
        package->SetSequence(sequence);
        package->SetFragmentCount(1);
        package->SetAddress(login_);
        return package;
    }

    // Members are destroyed in reverse order, so the folder outlives the service and the servers.
    testsupport::TempDir dir_;
    EngineServers servers_;
    CClientUdpService service_;
    CLocalClientCommandAction* sender_ = nullptr;
    CCommunicationAddr login_;
};

TEST_F(KestrelRequestSender, AnAnsweredRequestCompletesAndLeavesTheList) {
    CLogicPackagePair pair(KeepAlive(500), 1, 10);
    // With kSend and kWait the call blocks until the exchange is over, and the sender takes the
    // pair off its list itself; no kWithdraw is needed as after kKeep.
    ASSERT_TRUE(
        sender_->Send(&pair, CLocalClientCommandAction::kSend | CLocalClientCommandAction::kWait));
    KeepAliveRespRecord reply;
    ASSERT_TRUE(CCommandSet::Parse(pair.GetReply(0), reply));
    EXPECT_EQ(sender_->PendingCount(), 0u);
    auto got = servers_.Received(EngineServers::kLogin, CMD_KEEP_ALIVE);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Sequence(), 500);
    EXPECT_EQ(got[0].U64(2), 42u);
}

TEST_F(KestrelRequestSender, AnUnansweredRequestIsSentAgainThenFails) {
    // One engine second now lasts 20 ms, so the pair's time-out of 2 seconds is over after about
    // 40 ms and both tries fit in a short test.
    EngineTuning::SetSecond(std::chrono::milliseconds(20));
    servers_.SetMode(EngineServers::kLogin, CMD_KEEP_ALIVE, EngineServers::Mode::kSilent);
    CLogicPackagePair pair(KeepAlive(0x0A0B0C0D), 1, 2);
    EXPECT_FALSE(
        sender_->Send(&pair, CLocalClientCommandAction::kSend | CLocalClientCommandAction::kWait));
    EXPECT_EQ(pair.GetState(), CLogicPackagePair::kTimedOut);
    EXPECT_EQ(sender_->PendingCount(), 0u);
    ASSERT_TRUE(servers_.WaitFor(EngineServers::kLogin, CMD_KEEP_ALIVE, 2, 5000));
    // The re-send keeps the sequence of the first try, so an answer to either one would match the
    // pair.
    for (const auto& d : servers_.Received(EngineServers::kLogin, CMD_KEEP_ALIVE))
        EXPECT_EQ(d.Sequence(), 0x0A0B0C0D);
    EXPECT_EQ(servers_.Received(EngineServers::kLogin, CMD_KEEP_ALIVE).size(), 2u);
    // The log is released before its file is read. The text looked for holds the sequence in
    // decimal: 0x0A0B0C0D is 168496141.
    CBaseLog::ReleaseLog();
    EXPECT_NE(testsupport::ReadFile(dir_.File("kestrel.log")).find(" 168496141  20 "),
              std::string::npos);
}

TEST_F(KestrelRequestSender, AStopFlagEndsTheWaitBeforeAnyResend) {
    // The protocol's own time-outs: a re-send would come after ten seconds.
    servers_.SetMode(EngineServers::kLogin, CMD_KEEP_ALIVE, EngineServers::Mode::kSilent);
    std::atomic<bool> stop{false};
    CLogicPackagePair pair(KeepAlive(77), 1, 10);
    // Starts as true, so the false expected below can only come from Send. The waiter writes it
    // and the test reads it after join, so it needs no atomic.
    bool result = true;
    std::thread waiter([&] {
        result = sender_->Send(
            &pair, CLocalClientCommandAction::kSend | CLocalClientCommandAction::kWait, &stop);
    });
    // Waits until the first datagram has arrived, so that the flag ends a wait under way and not a
    // request still unsent. A failed ASSERT would return with the thread still joinable, and its
    // destructor would end the whole program.
    EXPECT_TRUE(servers_.WaitFor(EngineServers::kLogin, CMD_KEEP_ALIVE, 1, 30000));
    stop = true;
    waiter.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(servers_.Received(EngineServers::kLogin, CMD_KEEP_ALIVE).size(), 1u);
    EXPECT_EQ(sender_->PendingCount(), 0u);
}

TEST_F(KestrelRequestSender, ADatagramLongerThanTheMaximumIsDroppedWhole) {
    servers_.SetMode(EngineServers::kLogin, CMD_KEEP_ALIVE, EngineServers::Mode::kSilent);
    CLogicPackagePair pair(KeepAlive(900), 1, 10);
    bool result = false;
    std::thread waiter([&] {
        result = sender_->Send(&pair,
                               CLocalClientCommandAction::kSend | CLocalClientCommandAction::kWait);
    });
    // EXPECT, not ASSERT, while the waiter runs: it gives up by itself after its time-out.
    EXPECT_TRUE(servers_.WaitFor(EngineServers::kLogin, CMD_KEEP_ALIVE, 1, 30000));
    // Two answers that differ in a marker byte: one byte too long, then of the largest size.
    auto answer = [](size_t size, char marker) {
        // A well-formed answer to sequence 900, filled up with the marker to the wanted size. It
        // has to match the pair in all but its length, or it would be refused for another reason.
        std::string bytes = EngineRecord(CMD_KEEP_ALIVE_RESP).U8(0).U64(0).Datagram(900);
        bytes.resize(size, marker);
        return bytes;
    };
    const uint16_t port = service_.GetLocalPort();
    // The long one goes first. Were it cut to 1500 bytes and taken, it would complete the exchange
    // with 'A' as its last byte, at index 1499; finding 'B' there shows it was dropped.
    EXPECT_TRUE(servers_.SendRaw(EngineServers::kLogin, "127.0.0.1", port, answer(1501, 'A')));
    EXPECT_TRUE(servers_.SendRaw(EngineServers::kLogin, "127.0.0.1", port, answer(1500, 'B')));
    waiter.join();
    ASSERT_TRUE(result);
    ASSERT_EQ(pair.GetReplyCount(), 1u);
    EXPECT_EQ(pair.GetReply(0)->GetLength(), 1500u);
    EXPECT_EQ(*pair.GetReply(0)->GetData(1499), 'B');
}

TEST_F(KestrelRequestSender, SendAllSendsEveryStoredPackageWithoutPairing) {
    // The way data replies go out: fragments stored in a pair, sent back to back.
    CLogicPackagePair pair(nullptr, 1, 10);
    // The pair has no request and serves only as a store. Reply's last argument is the destination
    // here, because SendAll sends each package to the address it carries.
    for (uint8_t i = 0; i < 3; ++i) {
        auto fragment = Reply(CMD_DATA, 321, 3, i, login_);
        ASSERT_TRUE(pair.AddReply(fragment));
    }
    EXPECT_TRUE(sender_->SendAll(&pair));
    ASSERT_TRUE(servers_.WaitFor(EngineServers::kLogin, CMD_DATA, 3, 5000));
    auto got = servers_.Received(EngineServers::kLogin, CMD_DATA);
    // The fragments are expected in the order they were stored, indexes 0, 1 and 2. The wait above
    // is an ASSERT because this loop reads three entries without checking the size.
    for (uint8_t i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i].Sequence(), 321);
        EXPECT_EQ(got[i].FragmentIndex(), i);
        EXPECT_EQ(got[i].FragmentCount(), 3);
    }
    EXPECT_EQ(sender_->PendingCount(), 0u);
}

}  // namespace
