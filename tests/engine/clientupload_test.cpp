// Serving parts to other clients: a running engine against the stand-in of its servers, whose
// sockets play the requesting clients (each socket is one host and port).  The engine holds
// known files with real bytes; requests for data (96) are pushed to it and the data fragments
// (97) it sends back are read from what the stand-in received.

#include "engine/src/clientupload.h"
#include "engine/src/baselog.h"
#include "engine/src/clientcore.h"
#include "engine/src/clientserviceholder.h"
#include "engine/src/engineconst.h"
#include "engine/src/enginetuning.h"
#include "engine/src/knownfilemanager.h"
#include "engine/src/p2presreader.h"
#include "engine/src/p2puploadpeer.h"

#include "standin/engineservers.h"
#include "standinengine.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace kestrel;
using standin::EngineDatagram;
using standin::EngineRecord;
using standin::EngineServers;

namespace {

constexpr uint32_t kUnit = 1300;
// Offsets inside a CMD_DATA record.
constexpr size_t kDataLength = 27, kDataBytes = 29;

using enginetest::Eventually;

// Bytes that differ from file to file and from offset to offset.
std::string RandomBytes(uint64_t seed, size_t n) {
    std::string out(n, '\0');
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (size_t i = 0; i < n; i += 8) {
        x += 0x9E3779B97F4A7C15ull;  // splitmix64
        uint64_t z = x;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        std::memcpy(&out[i], &z, std::min<size_t>(8, n - i));
    }
    return out;
}

std::string HashOf(uint8_t seed) {
    std::string hash(16, '\0');
    for (size_t i = 0; i < 16; ++i) hash[i] = static_cast<char>(seed * 16 + i + 1);
    return hash;
}

const uint8_t* Raw(const std::string& hash) {
    return reinterpret_cast<const uint8_t*>(hash.data());
}

EngineRecord GetData(const std::string& hash, uint64_t offset, uint16_t length) {
    return EngineRecord(96).Bytes(hash).U64(offset).U16(length);
}

// A known file of the engine: its hash and the bytes its complete parts hold.
struct Shared {
    std::string hash;
    std::string content;
    CKnownFile* file = nullptr;
};

// One running engine with its data folder and the stand-in of its servers, and the files it
// serves.
class Engine : public enginetest::StandinEngine {
public:
    using StandinEngine::StandinEngine;

    // Lists a file of `size` bytes under the hash of `seed`; the parts named complete get real
    // bytes and state 4, the others stay as pre-allocated (zeros) in state 0.
    Shared AddFile(const std::string& name, uint8_t seed, uint64_t size,
                   const std::vector<bool>& complete) {
        Shared shared;
        shared.hash = HashOf(seed);
        shared.content = RandomBytes(seed, size);
        CKnownFileManager* manager = CKnownFileManager::Current();
        auto created = manager->CreateNew(data() + "/" + name, Raw(shared.hash), size);
        if (!created) return shared;
        created->WaitAllocation();
        CKnownFile* file = created.get();
        if (!manager->Add(created, true)) return shared;
        for (size_t i = 0; i < file->PartCount(); ++i) {
            if (i >= complete.size() || !complete[i]) {
                std::fill_n(shared.content.begin() + static_cast<std::ptrdiff_t>(i * kPartSize),
                            file->Part(i)->GetSize(), '\0');
                continue;
            }
            const uint64_t at = file->Part(i)->GetOffset();
            if (file->WriteData(at, shared.content.data() + at, file->Part(i)->GetSize()) !=
                file->Part(i)->GetSize())
                return shared;
            file->Part(i)->SetState(kPartComplete);
        }
        shared.file = file;
        return shared;
    }

    // The data fragments answering the request `sequence`, in arrival order.
    std::vector<EngineDatagram> Fragments(EngineServers::Server to, int32_t sequence) const {
        std::vector<EngineDatagram> out;
        for (auto& d : servers().Received(to, 97))
            if (d.Sequence() == sequence) out.push_back(d);
        return out;
    }
    bool WaitForFragments(EngineServers::Server to, int32_t sequence, size_t n,
                          int timeoutMs = 10000) const {
        return servers().WaitUntil(
            [&](const std::vector<EngineDatagram>& all) {
                size_t got = 0;
                for (const auto& d : all)
                    if (d.server == to && d.Command() == 97 && d.Sequence() == sequence) ++got;
                return got >= n;
            },
            timeoutMs);
    }
};

// Checks the fragments of one answer against the file: count, indexes, sizes and bytes.
void ExpectAnswer(const std::vector<EngineDatagram>& fragments, const Shared& shared,
                  uint64_t offset, const std::vector<uint32_t>& sizes) {
    ASSERT_EQ(fragments.size(), sizes.size());
    for (size_t i = 0; i < fragments.size(); ++i) {
        SCOPED_TRACE("fragment " + std::to_string(i));
        const EngineDatagram& f = fragments[i];
        EXPECT_EQ(f.FragmentCount(), sizes.size());
        EXPECT_EQ(f.FragmentIndex(), i);
        EXPECT_EQ(f.U8(18), 0);  // not refused
        ASSERT_EQ(f.U16(kDataLength), sizes[i]);
        EXPECT_EQ(f.RecordSize(), kDataBytes + sizes[i]);
        EXPECT_TRUE(f.Bytes(kDataBytes, sizes[i]) ==
                    shared.content.substr(offset + i * kUnit, sizes[i]));
    }
}

class KestrelClientUpload : public ::testing::Test {
protected:
    void SetUp() override {
        CBaseLog::ReleaseLog();
        EngineTuning::SetSecond(std::chrono::milliseconds(50));
        EngineTuning::SetServicePort(0);
    }
    void TearDown() override { EngineTuning::Reset(); }

    // Replaces the upload manager's clock; every read of it is counted.
    void FakeClock(CClientUpload& upload, uint32_t start) {
        now_ = start;
        upload.SetClock([this] {
            ++clockReads_;
            return now_.load();
        });
    }
    // Moves the clock and returns once a whole sweep has run at the new time: the sweep reads
    // the clock once at its start, so the second read after the move begins a sweep that
    // follows one that saw the new time.
    bool SetTimeAndSweep(uint32_t time) {
        now_ = time;
        const int reads = clockReads_.load();
        return Eventually([&] { return clockReads_.load() >= reads + 2; });
    }

    testsupport::TempDir dir_;
    std::atomic<uint32_t> now_{0};
    std::atomic<int> clockReads_{0};
};

TEST_F(KestrelClientUpload, AnswersInFragmentsOfAtMost1300BytesCarryingTheWholeRange) {
    Engine engine(dir_.File("data"));
    ASSERT_TRUE(engine.Init());
    const uint64_t size = kPartSize + 400'000;  // two parts, both complete
    Shared game = engine.AddFile("game.bin", 1, size, {true, true});
    ASSERT_NE(game.file, nullptr);
    ASSERT_TRUE(engine.Run());

    struct Case {
        const char* name;
        uint64_t offset;
        uint16_t length;
        std::vector<uint32_t> sizes;
    };
    const std::vector<uint32_t> full(50, kUnit);
    std::vector<uint32_t> largest = full;
    largest.push_back(65535 - 50 * kUnit);
    const Case cases[] = {
        {"3000 bytes inside one block", 1000, 3000, {1300, 1300, 400}},
        {"1300 bytes from 100 before the end of the file", size - 100, 1300, {100}},
        {"slices across a block's end", kBlockSize - 650, 3000, {1300, 1300, 400}},
        {"slices across a part's end", kPartSize - 650, 2600, {1300, 1300}},
        {"the largest request", 2 * kBlockSize + 7, 65535, largest},
        {"the last block of a part", kPartSize - 1300, 1300, {1300}},
    };
    std::vector<int32_t> sequences;
    for (const auto& c : cases)
        sequences.push_back(
            engine.Push(EngineServers::kPeerSource, GetData(game.hash, c.offset, c.length)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_TRUE(engine.WaitForFragments(EngineServers::kPeerSource, sequences[i],
                                            cases[i].sizes.size()));
        ExpectAnswer(engine.Fragments(EngineServers::kPeerSource, sequences[i]), game,
                     cases[i].offset, cases[i].sizes);
    }
}

TEST_F(KestrelClientUpload, SendsNothingForDataItCannotServeWhole) {
    Engine engine(dir_.File("data"));
    ASSERT_TRUE(engine.Init());
    const uint64_t size = kPartSize + 400'000;
    Shared half = engine.AddFile("half.bin", 2, size, {true, false});  // part 1 not downloaded
    ASSERT_NE(half.file, nullptr);
    ASSERT_TRUE(engine.Run());

    struct Case {
        const char* name;
        EngineRecord request;
    };
    const Case cases[] = {
        {"a hash of no known file", GetData(HashOf(9), 0, 1300)},
        {"an offset 10 bytes below 2^64", GetData(half.hash, 0xFFFFFFFFFFFFFFF6ull, 1300)},
        {"an offset at the end of the file", GetData(half.hash, size, 1300)},
        {"a part not complete", GetData(half.hash, kPartSize + 5000, 1300)},
        {"a range from a complete part into one not complete",
         GetData(half.hash, kPartSize - 100, 1300)},
        {"0 bytes", GetData(half.hash, 0, 0)},
        {"a record too short", EngineRecord(96).Bytes(half.hash).U64(0)},
    };
    std::vector<int32_t> sequences;
    for (const auto& c : cases)
        sequences.push_back(engine.Push(EngineServers::kPeerSource, c.request));
    // Requests are answered in turn: once this one is, every one before it was handled.
    const int32_t valid = engine.Push(EngineServers::kPeerSource, GetData(half.hash, 500, 1300));
    ASSERT_TRUE(engine.WaitForFragments(EngineServers::kPeerSource, valid, 1));
    ExpectAnswer(engine.Fragments(EngineServers::kPeerSource, valid), half, 500, {1300});
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_TRUE(engine.Fragments(EngineServers::kPeerSource, sequences[i]).empty());
    }
    EXPECT_EQ(engine.servers().Received(EngineServers::kPeerSource, 97).size(), 1u);
}

TEST_F(KestrelClientUpload, FilesWithBlocksAtTheSameOffsetServeTheirOwnBytes) {
    Engine engine(dir_.File("data"));
    ASSERT_TRUE(engine.Init());
    Shared one = engine.AddFile("one.bin", 3, 300'000, {true});
    Shared two = engine.AddFile("two.bin", 4, 300'000, {true});
    ASSERT_TRUE(one.file && two.file);
    ASSERT_TRUE(engine.Run());

    // Two clients holding blocks at offset 0 of each file, then one client switching between
    // the files.
    struct Step {
        EngineServers::Server from;
        const Shared* shared;
        uint64_t offset;
    };
    const Step steps[] = {
        {EngineServers::kPeerSource, &one, 5000}, {EngineServers::kUrlSource, &two, 5000},
        {EngineServers::kPeerSource, &one, 6300}, {EngineServers::kUrlSource, &two, 6300},
        {EngineServers::kWitness, &two, 5000},    {EngineServers::kWitness, &one, 5000},
        {EngineServers::kWitness, &two, 6300},
    };
    std::vector<int32_t> sequences;
    for (const auto& s : steps)
        sequences.push_back(engine.Push(s.from, GetData(s.shared->hash, s.offset, 1300)));
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(engine.WaitForFragments(steps[i].from, sequences[i], 1));
        ExpectAnswer(engine.Fragments(steps[i].from, sequences[i]), *steps[i].shared,
                     steps[i].offset, {1300});
    }
}

TEST_F(KestrelClientUpload, ClientsAreKnownByHostAndPortUpToTheSetLimit) {
    Engine engine(dir_.File("data"));
    ASSERT_TRUE(engine.Init());
    ASSERT_TRUE(engine.core().SetOption(kOptionMaxUploadNum, 2));
    Shared game = engine.AddFile("game.bin", 5, 200'000, {true});
    ASSERT_NE(game.file, nullptr);
    ASSERT_TRUE(engine.Run());

    // A, A, B, C, A, B: the second request of A is the same client, so B still finds room; C,
    // a third port, does not.
    using S = EngineServers;
    struct Step {
        S::Server from;
        bool answered;
    };
    const Step steps[] = {{S::kPeerSource, true}, {S::kPeerSource, true}, {S::kUrlSource, true},
                          {S::kNatTest, false},   {S::kPeerSource, true}, {S::kUrlSource, true}};
    std::vector<int32_t> sequences;
    for (const auto& s : steps)
        sequences.push_back(engine.Push(s.from, GetData(game.hash, 0, 1300)));
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        if (steps[i].answered) {
            ASSERT_TRUE(engine.WaitForFragments(steps[i].from, sequences[i], 1));
        }
    }
    EXPECT_TRUE(engine.Fragments(S::kNatTest, sequences[3]).empty());

    // The limit is read when a new client comes: raised, C gets its answer.
    ASSERT_TRUE(engine.core().SetOption(kOptionMaxUploadNum, 3));
    const int32_t again = engine.Push(S::kNatTest, GetData(game.hash, 0, 1300));
    ASSERT_TRUE(engine.WaitForFragments(S::kNatTest, again, 1));
    ExpectAnswer(engine.Fragments(S::kNatTest, again), game, 0, {1300});
}

TEST_F(KestrelClientUpload, AClientIdleForMoreThanFifteenSecondsIsDropped) {
    Engine engine(dir_.File("data"));
    ASSERT_TRUE(engine.Init());
    FakeClock(*engine.core().Upload(), 1000);
    ASSERT_TRUE(engine.core().SetOption(kOptionMaxUploadNum, 1));
    Shared game = engine.AddFile("game.bin", 6, 200'000, {true});
    ASSERT_NE(game.file, nullptr);
    ASSERT_TRUE(engine.Run());
    using S = EngineServers;
    const S::Server a = S::kPeerSource, b = S::kUrlSource;
    auto request = [&](S::Server from) { return engine.Push(from, GetData(game.hash, 0, 1300)); };

    int32_t first = request(a);
    ASSERT_TRUE(engine.WaitForFragments(a, first, 1));

    // Idle 15 s: A keeps the only place, so B is not answered; A still is.
    ASSERT_TRUE(SetTimeAndSweep(1015));
    const int32_t refused = request(b);
    const int32_t kept = request(a);
    ASSERT_TRUE(engine.WaitForFragments(a, kept, 1));
    EXPECT_TRUE(engine.Fragments(b, refused).empty());

    // Idle 16 s since that request: A is dropped and B gets the place.
    ASSERT_TRUE(SetTimeAndSweep(1031));
    int32_t taken = 0;
    ASSERT_TRUE(Eventually([&] {
        taken = request(b);
        return engine.WaitForFragments(b, taken, 1, 200);
    }));

    // A clock that went back never makes a client idle: B keeps the place.
    ASSERT_TRUE(SetTimeAndSweep(900));
    const int32_t back = request(a);
    const int32_t stays = request(b);
    ASSERT_TRUE(engine.WaitForFragments(b, stays, 1));
    EXPECT_TRUE(engine.Fragments(a, back).empty());
}

// The block cache: each client reads from one block; a block goes when its last reader leaves.
TEST_F(KestrelClientUpload, ABlockIsKeptWhileAClientReadsFromIt) {
    Engine engine(dir_.File("data"));
    ASSERT_TRUE(engine.Init());
    Shared game = engine.AddFile("game.bin", 7, kPartSize + 1000, {true, false});
    ASSERT_NE(game.file, nullptr);
    CP2PResReader reader;
    CP2PUploadPeer p1(&reader, nullptr, CCommunicationAddr("127.0.0.1", 1), 0);
    CP2PUploadPeer p2(&reader, nullptr, CCommunicationAddr("127.0.0.1", 2), 0);
    uint8_t out[kUnit];
    const uint8_t* hash = Raw(game.hash);

    EXPECT_EQ(reader.Read(&p1, hash, 0, kUnit, out), kUnit);
    EXPECT_EQ(reader.Read(&p2, hash, kUnit, kUnit, out), kUnit);
    EXPECT_EQ(reader.BufferCount(), 1u);  // both in block 0
    // The end of a block: only what the block holds.
    EXPECT_EQ(reader.Read(&p1, hash, kBlockSize - 10, kUnit, out), 10);
    EXPECT_EQ(reader.Read(&p1, hash, kBlockSize, kUnit, out), kUnit);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), kUnit),
              game.content.substr(kBlockSize, kUnit));
    EXPECT_EQ(reader.BufferCount(), 2u);
    // p2 follows p1 into block 1: block 0 has no reader left.
    EXPECT_EQ(reader.Read(&p2, hash, kBlockSize + kUnit, kUnit, out), kUnit);
    EXPECT_EQ(reader.BufferCount(), 1u);
    // p1 goes back to block 0 while p2 stays in block 1.
    EXPECT_EQ(reader.Read(&p1, hash, 0, kUnit, out), kUnit);
    EXPECT_EQ(reader.BufferCount(), 2u);
    // A part not complete is never read, and a failed read keeps the block held.
    EXPECT_EQ(reader.Read(&p1, hash, kPartSize, 100, out), -1);
    EXPECT_EQ(reader.BufferCount(), 2u);
    reader.ReleasePeer(&p1);
    reader.ReleasePeer(&p2);
    EXPECT_EQ(reader.BufferCount(), 0u);
}

TEST_F(KestrelClientUpload, FilesRemovedWhileTheyAreServedAreNeverTouchedAgain) {
    Engine engine(dir_.File("data"));
    ASSERT_TRUE(engine.Init());
    std::vector<Shared> files;
    for (uint8_t i = 0; i < 16; ++i) {
        files.push_back(engine.AddFile("f" + std::to_string(i), 20 + i, 400'000, {true}));
        ASSERT_NE(files.back().file, nullptr);
    }
    ASSERT_TRUE(engine.Run());

    // A client asking for data, part lists and part hashes of all files without pause.
    std::mutex asked;
    std::map<int32_t, std::pair<size_t, uint64_t>> requests;  // sequence -> file, offset
    std::atomic<bool> done{false};
    std::thread client([&] {
        for (uint64_t n = 0; !done; ++n) {
            const size_t f = n % files.size();
            const uint64_t offset = (n * 7919) % 390'000;
            const int32_t seq =
                engine.Push(EngineServers::kWitness, GetData(files[f].hash, offset, 3000));
            {
                std::lock_guard<std::mutex> guard(asked);
                requests[seq] = {f, offset};
            }
            engine.Push(EngineServers::kWitness, EngineRecord(86).Bytes(files[f].hash));
            engine.Push(EngineServers::kWitness, EngineRecord(112).Bytes(files[f].hash).U16(0));
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    auto answered = [&] { return engine.servers().Received(EngineServers::kWitness, 97).size(); };
    CKnownFileManager* manager = CKnownFileManager::Current();
    for (size_t i = 0; i < files.size(); ++i) {
        const size_t before = answered();
        EXPECT_TRUE(Eventually([&] { return answered() > before + 10; }));
        EXPECT_TRUE(manager->Remove(Raw(files[i].hash), i % 2 == 0));
    }
    done = true;
    client.join();

    // Every fragment that did arrive carries the file's own bytes.
    std::lock_guard<std::mutex> guard(asked);
    const auto fragments = engine.servers().Received(EngineServers::kWitness, 97);
    EXPECT_GT(fragments.size(), 100u);
    for (const auto& f : fragments) {
        auto it = requests.find(f.Sequence());
        ASSERT_NE(it, requests.end());
        const Shared& shared = files[it->second.first];
        const uint16_t n = f.U16(kDataLength);
        ASSERT_EQ(f.Bytes(kDataBytes, n),
                  shared.content.substr(it->second.second + f.FragmentIndex() * kUnit, n));
    }

    // Gone: no data, no parts, no hash.
    const int32_t data = engine.Push(EngineServers::kPeerSource, GetData(files[0].hash, 0, 1300));
    const int32_t list =
        engine.Push(EngineServers::kPeerSource, EngineRecord(86).Bytes(files[0].hash));
    ASSERT_TRUE(engine.servers().WaitUntil(
        [&](const std::vector<EngineDatagram>& all) {
            return std::any_of(all.begin(), all.end(), [&](const EngineDatagram& d) {
                return d.server == EngineServers::kPeerSource && d.Sequence() == list;
            });
        },
        10000));
    EXPECT_TRUE(engine.Fragments(EngineServers::kPeerSource, data).empty());
}

TEST_F(KestrelClientUpload, AFileWhoseDataCannotBeDeletedStaysListedUnderItsHandle) {
    Engine engine(dir_.File("data"));
    ASSERT_TRUE(engine.Init());
    Shared stuck = engine.AddFile("stuck.bin", 8, 1000, {true});
    ASSERT_NE(stuck.file, nullptr);
    Shared after = engine.AddFile("after.bin", 9, 1000, {true});
    ASSERT_NE(after.file, nullptr);
    const uint32_t handle = stuck.file->Handle();
    // A folder in place of the data file: it exists and cannot be deleted as a file.
    const std::string name = stuck.file->GetName();
    std::filesystem::remove(name);
    std::filesystem::create_directories(name + "/inside");

    CKnownFileManager* manager = CKnownFileManager::Current();
    EXPECT_FALSE(manager->Remove(Raw(stuck.hash), true));
    EXPECT_EQ(manager->FromHandle(handle), stuck.file);
    EXPECT_EQ(manager->Find(Raw(stuck.hash)), stuck.file);
    EXPECT_EQ(stuck.file->PartCount(), 0u);
    std::vector<CKnownFile*> all;
    manager->CollectAll(all);
    EXPECT_EQ(all, (std::vector<CKnownFile*>{stuck.file, after.file}));  // in its place
}

}  // namespace
