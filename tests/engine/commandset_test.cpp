// Command records: exact bytes on the wire, bounds-checked parsing, request numbers.

#include "engine/src/commandset.h"
#include "engine/src/baselog.h"

#include "standin/enginedatagram.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace kestrel;
using standin::EngineHeader;
using standin::EngineRecord;

namespace {

// A package holding exactly these bytes, in storage of exactly that size, so that a read past
// the end is caught by the address sanitizer.
std::unique_ptr<CBasePackage> Received(const std::string& bytes) {
    auto package = std::make_unique<CBasePackage>(static_cast<uint32_t>(bytes.size()));
    package->Append(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return package;
}

// The length is passed explicitly because wire bytes contain zeros, at which a C string would end.
// Offset 0 makes the result start at the header, so a test can compare a whole datagram.
std::string Bytes(const CBasePackage& package) {
    return std::string(reinterpret_cast<const char*>(package.GetData(0)), package.GetLength());
}

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The bytes are read as unsigned because they index `digits`: a signed char of 0xe0 would be
    // negative. Here 0xe0 gives 14 and 0, hence "e0".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Pins layout and byte order, which a round trip cannot do, since an error made alike in packing
// and parsing cancels out there. The values have differing bytes so that a swap shows: port 7136
// is 0x1BE0 and goes out low byte first, as e0 1b.
TEST(KestrelCommandSet, LoginDatagramByteForByte) {
    LoginRecord login;
    login.address = AddressBlock::FromText("192.168.1.20");
    login.port = 7136;
    login.clientId = 0x0102030405060708ull;
    login.unionId = 0x0309;
    // Sixteen different bytes make a shifted, reversed or shortened copy of the machine code
    // visible.
    for (uint8_t i = 0; i < 16; ++i) login.machineCode[i] = i;
    login.reason = 1;
    // Pack fills in the record only. Sequence and fragment fields are set on the finished package,
    // and without those calls the header would stay zero.
    auto package = CCommandSet::Pack(CMD_LOGIN, login);
    ASSERT_TRUE(package);
    package->SetSequence(0x11223344);
    package->SetFragmentCount(1);
    package->SetFragmentIndex(0);

    const std::string expected =
        "0044332211010000000000"              // header: sequence 0x11223344, fragment 0 of 1
        "1000"                                // CMD_LOGIN, status
        "04000000000000000000000000c0a80114"  // address block of 192.168.1.20
        "e01b"                                // port 7136
        "0807060504030201"                    // client id
        "0903"                                // union id
        "000102030405060708090a0b0c0d0e0f"    // machine code
        "01";                                 // first login
    EXPECT_EQ(Hex(Bytes(*package)), expected);
    // 11 header bytes and 48 of record: command and status 2, address 17, port 2, client id 8,
    // union id 2, machine code 16, reason 1.
    EXPECT_EQ(package->GetLength(), 59u);
}

// Tries all 256 codes against every layout listed in `pack`, so a code that gains, loses or
// changes its record shows up here. A new fixed-size record needs an entry in `sizes`, and a new
// layout needs a line in `pack`.
TEST(KestrelCommandSet, EveryRecordHasItsSizeOnTheWire) {
    // Record sizes from offset 11, as the protocol fixes them.
    const std::map<uint8_t, uint32_t> sizes = {
        {0, 20},  {1, 10},  {2, 2},   {16, 48},  {17, 3},   {18, 10}, {19, 3},  {20, 10}, {21, 11},
        {32, 2},  {33, 21}, {34, 2},  {35, 2},   {36, 21},  {38, 2},  {39, 2},  {40, 21}, {42, 2},
        {43, 21}, {44, 2},  {45, 2},  {46, 11},  {47, 3},   {48, 10}, {49, 21}, {50, 18}, {51, 2},
        {52, 29}, {65, 3},  {66, 1},  {67, 3},   {68, 3},   {69, 3},  {70, 3},  {71, 3},  {80, 18},
        {84, 18}, {86, 18}, {96, 28}, {112, 20}, {113, 19},
    };
    auto pack = [](uint8_t code) -> std::unique_ptr<CBasePackage> {
        // The one layout that takes the code; the others refuse it.
        std::unique_ptr<CBasePackage> found;
        // Counts the layouts that accepted the code, since `found` alone would hide that a later
        // one replaced an earlier one.
        int layouts = 0;
        auto take = [&](std::unique_ptr<CBasePackage> p) {
            if (p) {
                ++layouts;
                found = std::move(p);
            }
        };
        // Each record is passed in its default state, so the lists and data in the variable ones
        // are empty and what gets packed is the head alone.
        take(CCommandSet::Pack(code, EmptyRecord{}));
        take(CCommandSet::Pack(code, RegisterRecord{}));
        take(CCommandSet::Pack(code, ClientIdRecord{}));
        take(CCommandSet::Pack(code, LoginRecord{}));
        take(CCommandSet::Pack(code, ResultRecord{}));
        take(CCommandSet::Pack(code, KeepAliveRespRecord{}));
        take(CCommandSet::Pack(code, AddressPortRecord{}));
        take(CCommandSet::Pack(code, UpdateAddressRecord{}));
        take(CCommandSet::Pack(code, CallMeRecord{}));
        take(CCommandSet::Pack(code, CallMeNotifyRecord{}));
        take(CCommandSet::Pack(code, FileHashRecord{}));
        take(CCommandSet::Pack(code, GetDataRecord{}));
        take(CCommandSet::Pack(code, PeerProbeRecord{}));
        take(CCommandSet::Pack(code, PeerProbeRespRecord{}));
        take(CCommandSet::Pack(code, OpaqueRecord{}));
        take(CCommandSet::Pack(code, ServerListRecord{}));
        take(CCommandSet::Pack(code, ReportResRecord{}));
        take(CCommandSet::Pack(code, PeerSourceListRecord{}));
        take(CCommandSet::Pack(code, UrlSourceListRecord{}));
        take(CCommandSet::Pack(code, PartListRecord{}));
        take(CCommandSet::Pack(code, DataRecord{}));
        // Null stands for no layout and for several alike, so a known code claimed by two layouts
        // fails the ASSERT_TRUE below. The explicit move is needed because a local inside a
        // conditional expression is not moved by itself, and a unique_ptr cannot be copied.
        return layouts == 1 ? std::move(found) : nullptr;
    };
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end.
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        auto package = pack(static_cast<uint8_t>(code));
        auto size = sizes.find(static_cast<uint8_t>(code));
        if (size != sizes.end()) {
            ASSERT_TRUE(package);
            // The table counts from the command byte, so the header comes on top: code 0 gives 11
            // + 20 = 31 bytes.
            EXPECT_EQ(package->GetLength(), 11 + size->second);
            EXPECT_EQ(package->GetCommand(), code);
            // A freshly packed record has an all-zero header; numbering it is left to the caller.
            EXPECT_EQ(Bytes(*package).substr(0, 11), std::string(11, '\0'));
            // ShapeOf must agree with what Pack really wrote. For the variable records below, it
            // gives the size of the head without entries.
            EXPECT_EQ(CCommandSet::ShapeOf(static_cast<uint8_t>(code)).size, size->second);
        } else if (code == 3 || code == 64 || code == 81 || code == 85 || code == 87 ||
                   code == 97) {
            ASSERT_TRUE(package);  // the empty variable record: its head alone
            EXPECT_EQ(package->GetLength(),
                      11 + CCommandSet::ShapeOf(static_cast<uint8_t>(code)).size);
        } else {
            EXPECT_FALSE(package) << "no record for this code";  // 82, 83, 255 and the rest
        }
    }
}

TEST(KestrelCommandSet, VariableRecordsRoundTrip) {
    ServerListRecord list;
    // The two hosts differ in length, so the second entry comes back right only if the parser
    // steps over the first by its own text length.
    list.entries = {{0, 7000, "127.0.0.1"}, {3, 7003, "sources.example"}};
    ServerListRecord listBack;
    ASSERT_TRUE(
        CCommandSet::Parse(CCommandSet::Pack(CMD_GET_SERVER_LIST_RESP, list).get(), listBack));
    // The size is asserted, not just expected, because the lines after it index into the vector.
    ASSERT_EQ(listBack.entries.size(), 2u);
    EXPECT_EQ(listBack.entries[1].host, "sources.example");
    EXPECT_EQ(listBack.entries[1].port, 7003);

    PeerSourceListRecord peers;
    // The id uses all 64 bits, including the top one, so a cut to 32 bits anywhere on the way
    // would change it.
    peers.entries.push_back({0xFEDCBA9876543210ull, 5, AddressBlock::FromText("10.1.2.3"), 4321});
    PeerSourceListRecord peersBack;
    ASSERT_TRUE(
        CCommandSet::Parse(CCommandSet::Pack(CMD_SEARCH_PEER_SOURCE_RESP, peers).get(), peersBack));
    ASSERT_EQ(peersBack.entries.size(), 1u);
    EXPECT_EQ(peersBack.entries[0].clientId, 0xFEDCBA9876543210ull);
    EXPECT_EQ(peersBack.entries[0].natClass, 5);
    EXPECT_EQ(peersBack.entries[0].address.ToText(), "10.1.2.3");
    EXPECT_EQ(peersBack.entries[0].port, 4321);

    DataRecord data;
    data.result = 3;
    // 1300 bytes is the most a data record may carry; the next test shows 1301 being refused.
    data.data.assign(1300, 0x5A);
    DataRecord dataBack;
    auto packed = CCommandSet::Pack(CMD_DATA, data);
    ASSERT_TRUE(packed);
    EXPECT_EQ(packed->GetLength(), 11u + 29u + 1300u);
    ASSERT_TRUE(CCommandSet::Parse(packed.get(), dataBack));
    EXPECT_EQ(dataBack.result, 3);
    EXPECT_EQ(dataBack.data, data.data);
}

// Pack answers null rather than a shortened datagram, both for content over the limit and for a
// code that does not belong to the record's layout. Callers must therefore check the result before
// using it.
TEST(KestrelCommandSet, PackingRefusesWhatCannotBeSent) {
    DataRecord tooMuchData;
    tooMuchData.data.assign(1301, 0);
    EXPECT_FALSE(CCommandSet::Pack(CMD_DATA, tooMuchData));
    ReportResRecord tooManyHashes;  // 11 + 12 + 93 * 16 = 1511 bytes: more than a receiver takes
    tooManyHashes.hashes.assign(93, FileHash{});
    EXPECT_FALSE(CCommandSet::Pack(CMD_REPORT_RES, tooManyHashes));
    // One hash fewer gives 11 + 12 + 92 * 16 = 1495 bytes, which fits. Together with the refusal
    // at 1511 this brackets the limit from both sides.
    tooManyHashes.hashes.resize(92);
    EXPECT_TRUE(CCommandSet::Pack(CMD_REPORT_RES, tooManyHashes));
    EXPECT_FALSE(CCommandSet::Pack(CMD_LOGIN, EmptyRecord{}));  // the code of another layout
    EXPECT_FALSE(CCommandSet::Pack(82, EmptyRecord{}));
    EXPECT_FALSE(CCommandSet::Pack(255, ResultRecord{}));
}

// Each case: datagram bytes and whether the record of its code parses.
struct ParseCase {
    const char* name;
    // A std::string keeps its length apart from its content, so datagrams with zero bytes stay
    // whole.
    std::string datagram;
    bool parses;
};

template <typename Record>
bool ParsesAs(const CBasePackage& package) {
    // The record is thrown away; only the verdict of Parse counts here.
    Record record;
    return CCommandSet::Parse(&package, record);
}

// Parses the datagram as the record its command code uses.
bool Parses(const CBasePackage& package) {
    // The switch covers the codes that the case table below uses. A case for a further code needs
    // a branch here, or it falls to the default and is tried against the wrong layouts.
    switch (package.GetCommand()) {
        case 1:
            return ParsesAs<ClientIdRecord>(package);
        case 3:
            return ParsesAs<ServerListRecord>(package);
        case 16:
            return ParsesAs<LoginRecord>(package);
        case 17:
            return ParsesAs<ResultRecord>(package);
        case 33:
            return ParsesAs<AddressPortRecord>(package);
        case 52:
            return ParsesAs<CallMeNotifyRecord>(package);
        case 64:
            return ParsesAs<ReportResRecord>(package);
        case 66:
            return ParsesAs<OpaqueRecord>(package);
        case 81:
            return ParsesAs<PeerSourceListRecord>(package);
        case 85:
            return ParsesAs<UrlSourceListRecord>(package);
        case 87:
            return ParsesAs<PartListRecord>(package);
        case 97:
            return ParsesAs<DataRecord>(package);
        default:  // a code without a record: no layout takes it
            // One acceptance is enough for true, so a false result means that all three of these
            // layouts refused the code.
            return ParsesAs<EmptyRecord>(package) || ParsesAs<ResultRecord>(package) ||
                   ParsesAs<ClientIdRecord>(package);
    }
}

// Most cases come in pairs around a limit: the shortest datagram that parses, and the same one a
// byte or an entry short. Extra bytes at the end are accepted, so the length check is a minimum
// and not an equality.
TEST(KestrelCommandSet, ParsingTakesOnlyWhatTheDatagramHolds) {
    // `n` must not exceed the length: the subtraction would wrap to a huge count and substr would
    // return the text uncut.
    auto cut = [](std::string s, size_t n) { return s.substr(0, s.size() - n); };
    const std::string reg = EngineRecord(1).U64(77).Datagram(9);  // 21 bytes
    // 59 bytes, the same length as in the byte-for-byte test, so cutting one leaves 58 and must
    // fail.
    const std::string login = EngineRecord(16)
                                  .Address("10.0.0.1")
                                  .U16(1)
                                  .U64(2)
                                  .U16(3)
                                  .Bytes(std::string(16, 'm'))
                                  .U8(1)
                                  .Datagram(1);
    // The announced count and the entries really written are separate arguments, so that the count
    // can lie about what follows.
    auto serverList = [](int announced, int held) {
        EngineRecord r(3);
        r.U16(static_cast<uint16_t>(announced));
        for (int i = 0; i < held; ++i) r.U8(0).U16(7000).Text("127.0.0.1");
        return r.Datagram(1);
    };
    // An entry takes 8 + 1 + 17 + 2 = 28 bytes after a 15-byte start. Announcing 2 needs 71 bytes,
    // but holding 1 gives only 43.
    auto peers = [](int announced, int held) {
        EngineRecord r(81);
        r.U16(static_cast<uint16_t>(announced));
        for (int i = 0; i < held; ++i) r.U64(5).U8(1).Address("10.0.0.2").U16(9);
        return r.Datagram(1);
    };
    // The fields before the data make up the 29-byte head. With 1301 announced and held, the
    // lengths agree, so only the limit of 1300 can cause the refusal.
    auto data = [](uint16_t announced, size_t held) {
        return EngineRecord(97)
            .Bytes(std::string(16, '\0'))
            .U8(0)
            .Bytes(std::string(8, '\0'))
            .U16(announced)
            .Bytes(std::string(held, 'd'))
            .Datagram(1);
    };
    // Twelve bytes are too few for command 17 ("\x11"), which needs a status, yet enough for
    // command 66 ("\x42"), whose record is the command byte alone. The minimum thus depends on the
    // code.
    const ParseCase cases[] = {
        {"register reply of 11 + 9 bytes", cut(reg, 1), false},
        {"register reply of 11 + 10 bytes", reg, true},
        {"register reply with bytes to spare", reg + "xyz", true},
        {"12 bytes: a command but no status", EngineHeader(1) + "\x11", false},
        {"11 bytes: no command at all", EngineHeader(1), false},
        {"login one byte short", cut(login, 1), false},
        {"login exact", login, true},
        {"address reply one byte short",
         cut(EngineRecord(33).Address("1.2.3.4").U16(5).Datagram(1), 1), false},
        {"server list announcing 3, holding 2", serverList(3, 2), false},
        {"server list announcing 2, holding 2", serverList(2, 2), true},
        {"server list whose last text is cut", cut(serverList(2, 2), 1), false},
        {"server list without its count", EngineRecord(3).Datagram(1), false},
        {"peer list: count 0 in 15 bytes", peers(0, 0), true},
        {"peer list announcing 2, holding 1", peers(2, 1), false},
        {"peer list announcing 1, holding 1", peers(1, 1), true},
        {"report announcing 2 hashes, holding 1",
         EngineRecord(64).U64(1).U16(2).Bytes(std::string(16, 'h')).Datagram(1), false},
        {"url list with both texts",
         EngineRecord(85).U16(1).Text("http://a/b").Text("").Datagram(1), true},
        {"url list without its second text", EngineRecord(85).U16(1).Text("http://a/b").Datagram(1),
         false},
        {"url list whose text over-announces",
         EngineRecord(85).U16(1).U16(200).Bytes("http://a/b").Datagram(1), false},
        {"part list announcing 3, holding 2", EngineRecord(87).U16(3).U16(0).U16(1).Datagram(1),
         false},
        {"data of 10 bytes, all there", data(10, 10), true},
        {"data announcing 11 bytes, holding 10", data(11, 10), false},
        {"data announcing more than a fragment carries", data(1301, 1301), false},
        {"notify one byte short",
         cut(EngineRecord(52).U64(1).Address("1.2.3.4").U16(5).Datagram(1), 1), false},
        {"the one-byte record 66", EngineHeader(1) + "\x42", true},
        {"command 255 has no record", EngineRecord(255).U8(0).Datagram(1), false},
        {"command 82 has no record", EngineRecord(82).U8(0).Datagram(1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh package per case keeps its storage cut to that datagram, so an overread is
        // caught even where the verdict is right.
        auto package = Received(c.datagram);
        EXPECT_EQ(Parses(*package), c.parses);
    }
}

// A failed parse must do two things: leave the caller's record as it was and write a line to the
// log.
TEST(KestrelCommandSet, AShortServerListIsLogged) {
    testsupport::TempDir dir;
    CBaseLog::ReleaseLog();
    ASSERT_TRUE(CBaseLog::Instance()->Open(dir.File("kestrel.log")));
    EngineRecord r(3);
    // Announces three entries while the loop writes two. Both are complete, so the parser has good
    // entries in hand before it finds the third missing.
    r.U16(3);
    for (int i = 0; i < 2; ++i) r.U8(1).U16(7001).Text("127.0.0.1");
    ServerListRecord list;
    // This entry reveals a partial result: appending to the list would leave three entries, and
    // replacing it would leave two.
    list.entries.push_back({9, 9, "kept"});
    EXPECT_FALSE(CCommandSet::Parse(Received(r.Datagram(5)).get(), list));
    ASSERT_EQ(list.entries.size(), 1u);  // untouched
    CBaseLog::ReleaseLog();
    EXPECT_NE(testsupport::ReadFile(dir.File("kestrel.log")).find("command length is too short\n"),
              std::string::npos);
}

TEST(KestrelCommandSet, RequestNumbersNeverRepeatAcrossThreads) {
    constexpr int kThreads = 8;
    constexpr int kEach = 100000;
    // Sized before the threads start, so the outer vector never moves while they run. Each thread
    // appends only to its own element and needs no lock.
    std::vector<std::vector<int32_t>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value because the loop changes it while the threads are running.
        threads.emplace_back([&drawn, t] {
            drawn[t].reserve(kEach);
            for (int i = 0; i < kEach; ++i) drawn[t].push_back(CCommandSet::NextSequence());
        });
    }
    // Joining comes before reading `drawn`: it makes the threads' writes visible here and ends all
    // access to the vectors.
    for (auto& thread : threads) thread.join();
    std::vector<int32_t> all;
    for (const auto& d : drawn) all.insert(all.end(), d.begin(), d.end());
    std::sort(all.begin(), all.end());
    // Sorting brings equal numbers side by side, so one pass over neighbours finds a repeat
    // between any two threads. The 800,000 draws are far fewer than 2^32, so a wrapped counter
    // cannot excuse one.
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
}

TEST(KestrelCommandSet, EachRunNumbersFromARandomStart) {
    // Counters of separate runs start apart, so stale or guessed replies do not pair.
    std::vector<uint32_t> starts;
    for (int i = 0; i < 4; ++i) starts.push_back(SequenceCounter::RandomStart());
    std::sort(starts.begin(), starts.end());
    // After sorting, first and last are equal only if all four draws are, so a chance match
    // between two of them does not fail the test.
    EXPECT_NE(starts.front(), starts.back());
    // Next returns the current number and then advances, so the start value itself is handed out
    // first. As an int32_t, 0xFFFFFFFF reads as -1, and the step after it gives 0.
    SequenceCounter counter(0xFFFFFFFFu);
    EXPECT_EQ(counter.Next(), -1);
    EXPECT_EQ(counter.Next(), 0);  // wraps
}

}  // namespace
