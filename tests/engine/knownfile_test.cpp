/*
 * Tests how the records in KnownFile.ini and the data files they describe are created, saved,
 * reloaded, renamed and removed. The fixture gives each test a folder and ini path of its own and
 * starts it without a manager; a test then calls Manager() to load the ini, adds files through
 * NewDownload, and calls Restart to see what comes back from disk. Expectations look at the
 * objects, the ini text and the files on disk, so the stored format is pinned along with the
 * behaviour. Tests of damaged records write sections by hand and load them into a CKnownFile
 * directly, without the manager.
 */
#include "engine/src/knownfile.h"
#include "engine/src/inifile.h"
#include "engine/src/knownfilemanager.h"
#include "engine/src/md4.h"
#include "engine/src/md5.h"
#include "engine/src/utility.h"

#include "platform/privateprofile.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace kestrel;
using testsupport::TempDir;

namespace {

// Wraps the array so that a hash can be returned by value. MakeHash(10).bytes points into a
// temporary that lives until the end of the full expression, which is long enough for a call
// argument but not for a stored pointer.
struct Hash {
    uint8_t bytes[16];
};

Hash MakeHash(int seed) {
    Hash h;
    // Seeds give different hashes as long as they differ modulo 256, because 31 is odd. Seed 1
    // starts 0x20, 0x27, 0x2E; seed 257 would give the same bytes, so the seeds within one test
    // must stay clear of that.
    for (int i = 0; i < 16; ++i) h.bytes[i] = static_cast<uint8_t>(seed * 31 + i * 7 + 1);
    return h;
}

uint64_t FileSize(const std::string& path) {
    struct stat st {};
    // A file that cannot be examined yields the largest uint64_t rather than 0, so a missing file
    // never passes for the empty one that the zero-size case expects.
    return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : ~uint64_t{0};
}

class KestrelKnownFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The manager is shared by the whole process, so one left by an earlier test would bring
        // its list along.
        CKnownFileManager::ReleaseInstance();
        ini_ = dir_.File("KnownFile.ini");
    }
    void TearDown() override {
        // Current() is null in tests that load a CKnownFile directly and never call Manager(),
        // hence the check.
        if (CKnownFileManager::Current()) CKnownFileManager::Current()->ReleaseAll();
        CKnownFileManager::ReleaseInstance();
    }
    CKnownFileManager* Manager(int32_t kind = kHashMd5) {
        // Loads whatever the ini holds at that moment: nothing in a fresh test, the earlier
        // downloads after a restart. `kind` selects the hash used for parts.
        CKnownFileManager* m = CKnownFileManager::Instance();
        m->Load(ini_, kind);
        return m;
    }
    // Creates, lists and saves a download; waits for its data file.
    CKnownFile* NewDownload(const std::string& name, const Hash& hash, uint64_t size) {
        // The name given here lacks the ".zef" suffix; the file on disk and GetName() carry it
        // until FinishName.
        auto file = CKnownFileManager::Current()->CreateNew(dir_.File(name), hash.bytes, size);
        if (!file) return nullptr;
        file->WaitAllocation();
        // Taken before Add, which takes ownership from `file` when it succeeds. The raw pointer is
        // then good only until the file is removed or the manager released; when Add refuses, the
        // file is destroyed on return here.
        CKnownFile* raw = file.get();
        if (!CKnownFileManager::Current()->Add(file, true)) return nullptr;
        return raw;
    }
    // Invalidates every CKnownFile pointer obtained before it, so tests look files up again by
    // hash afterwards.
    void Restart(int32_t kind = kHashMd5) {
        CKnownFileManager::Current()->ReleaseAll();
        CKnownFileManager::ReleaseInstance();
        Manager(kind);
    }

    // Members are destroyed after TearDown has run, so the manager is released before its folder
    // goes.
    TempDir dir_;
    std::string ini_;
};

// Covers the edges of the part split: no bytes give no parts, exactly 9728000 bytes give one part
// and no empty tail, and one byte more opens a second part of size 1. Three full parts and 5 bytes
// put the last part at 3 * 9728000 = 29184000.
TEST_F(KestrelKnownFileTest, PartsFollowTheSize) {
    Manager();
    struct Case {
        uint64_t size;
        std::vector<std::pair<uint64_t, uint32_t>> parts;  // offset, size
    };
    const Case cases[] = {
        {0, {}},
        {1, {{0, 1}}},
        {9728000, {{0, 9728000}}},
        {9728001, {{0, 9728000}, {9728000, 1}}},
        {3 * 9728000 + 5, {{0, 9728000}, {9728000, 9728000}, {19456000, 9728000}, {29184000, 5}}},
    };
    // Each case needs its own name and hash, because all the files stay listed together and a
    // listed hash is refused.
    int seed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        CKnownFile* file = NewDownload("f" + std::to_string(seed), MakeHash(seed), c.size);
        ++seed;
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(file->PartCount(), c.parts.size());
        for (size_t i = 0; i < c.parts.size(); ++i) {
            EXPECT_EQ(file->Part(i)->GetOffset(), c.parts[i].first);
            EXPECT_EQ(file->Part(i)->GetSize(), c.parts[i].second);
            EXPECT_EQ(file->Part(i)->GetIndex(), i);
            EXPECT_EQ(file->Part(i)->GetState(), kPartEmpty);
        }
        EXPECT_EQ(file->GetStatus(), kStatusNew);
        EXPECT_EQ(file->GetAllocState(), kAllocReady);
        EXPECT_EQ(FileSize(file->GetName()), c.size);  // pre-allocated at full size
    }
}

// Pins the exact text of a new section, so a change in key order, number format or default values
// fails here even if the engine could still read its own output.
TEST_F(KestrelKnownFileTest, ANewDownloadWritesItsKeysInOrder) {
    Manager();
    const Hash hash = MakeHash(1);
    CKnownFile* file = NewDownload("game.rar", hash, 9728001);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetName(), dir_.File("game.rar.zef"));
    EXPECT_EQ(FileSize(dir_.File("game.rar.zef")), 9728001u);

    const std::string section = bytes_to_hex(hash.bytes, 16);
    const std::string zero(32, '0');
    // Binary values are stored as hex in little-endian order, followed by a checksum byte, the low
    // byte of the sum. 9728001 is 0x947001, so its bytes are 01 70 94 and five zeros, and 0x01 +
    // 0x70 + 0x94 = 0x105 leaves 05. A one-byte status is its own sum, which is why 2 reads 0202.
    EXPECT_EQ(testsupport::ReadFile(ini_), "[" + section + "]\n" +
                                               "part=2\n"
                                               "name=" +
                                               dir_.File("game.rar.zef") + "\n" +
                                               "size=017094000000000005\n"
                                               "hash=" +
                                               section + "\n" +
                                               "status=0202\n"
                                               "0_h=" +
                                               zero +
                                               "\n"
                                               "0_s=0\n"
                                               "0_o=0\n"
                                               "0_z=9728000\n"
                                               "1_h=" +
                                               zero +
                                               "\n"
                                               "1_s=0\n"
                                               "1_o=9728000\n"
                                               "1_z=1\n");

    // A part's state reaches the file at once; the rest is rewritten in place.
    uint8_t partHash[16];
    std::memset(partHash, 0xAB, 16);
    // No Save follows these two calls, yet both the hash and the state must be in the file when it
    // is read below.
    file->Part(1)->SetHash(partHash);
    file->Part(1)->SetState(kPartComplete);
    EXPECT_EQ(platform::GetPrivateProfileString(section, "1_s", "", ini_), "4");
    EXPECT_EQ(platform::GetPrivateProfileString(section, "1_h", "", ini_),
              bytes_to_hex(partHash, 16));
    file->SetStatus(kStatusComplete);
    ASSERT_TRUE(file->Save());
    EXPECT_EQ(platform::GetPrivateProfileString(section, "status", "", ini_), "0606");
    // Five keys for the file and four for each of the two parts make 13; more would mean that
    // saving again had added keys instead of replacing them.
    EXPECT_EQ(platform::GetPrivateProfileKeyNames(section, ini_).size(), 13u);
}

TEST_F(KestrelKnownFileTest, ReloadsStatusesAndPartsAsStored) {
    Manager();
    const Hash hash = MakeHash(2);
    CKnownFile* file = NewDownload("a.bin", hash, 9728001);
    ASSERT_NE(file, nullptr);
    uint8_t partHash[16];
    for (int i = 0; i < 16; ++i) partHash[i] = static_cast<uint8_t>(0xC0 + i);
    file->Part(0)->SetHash(partHash);
    file->Part(0)->SetState(kPartComplete);
    // One part is complete and the other under way, so the reload has to keep the two states
    // apart.
    file->Part(1)->SetState(kPartDownloading);
    file->SetStatus(kStatusRunning);
    ASSERT_TRUE(file->Save());
    // The engine stops without saving again (as on a crash): the file says 4.
    CKnownFileManager::ReleaseInstance();  // drops the objects, writes nothing
    const std::string section = bytes_to_hex(hash.bytes, 16);
    ASSERT_EQ(platform::GetPrivateProfileString(section, "status", "", ini_), "0404");

    Manager();
    CKnownFile* loaded = CKnownFileManager::Current()->Find(hash.bytes);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetStatus(), kStatusPaused);  // running comes back paused
    // The change to paused exists only in the loaded object; loading must not write it back to the
    // ini.
    EXPECT_EQ(platform::GetPrivateProfileString(section, "status", "", ini_), "0404");
    EXPECT_EQ(loaded->GetSize(), 9728001u);
    EXPECT_EQ(loaded->GetName(), dir_.File("a.bin.zef"));
    ASSERT_EQ(loaded->PartCount(), 2u);
    EXPECT_EQ(loaded->Part(0)->GetState(), kPartComplete);
    uint8_t back[16];
    loaded->Part(0)->GetHash(back);
    EXPECT_EQ(std::memcmp(back, partHash, 16), 0);
    EXPECT_EQ(loaded->Part(1)->GetState(), kPartDownloading);
    EXPECT_EQ(loaded->Part(1)->GetSize(), 1u);
    // A handle is given to loaded files too, not only to newly created ones, and leads back to the
    // same object.
    EXPECT_NE(loaded->Handle(), 0u);
    EXPECT_EQ(CKnownFileManager::Current()->FromHandle(loaded->Handle()), loaded);
}

// The count rules out extra or lost entries, and the lookup by hash with a size unique to each
// file rules out records mixed up with one another.
TEST_F(KestrelKnownFileTest, SixtyKnownFilesAllLoadAfterARestart) {
    Manager();
    for (int i = 0; i < 60; ++i)
        ASSERT_NE(NewDownload("file" + std::to_string(i), MakeHash(100 + i), 1000 + i), nullptr);
    Restart();
    std::vector<CKnownFile*> files;
    CKnownFileManager::Current()->CollectAll(files);
    ASSERT_EQ(files.size(), 60u);
    for (int i = 0; i < 60; ++i) {
        CKnownFile* file = CKnownFileManager::Current()->Find(MakeHash(100 + i).bytes);
        ASSERT_NE(file, nullptr) << i;
        EXPECT_EQ(file->GetSize(), 1000u + i);
    }
}

// A record with some bad part entries still loads: entries that don't fit the file's size go back
// to state 0 and the others keep theirs. Only a size that cannot be used makes Load refuse the
// record.
TEST_F(KestrelKnownFileTest, DamagedSectionsLoadWhatCanBeTrusted) {
    // Data files of the right sizes for every section.
    const uint64_t size = 2 * 9728000 + 10;
    testsupport::WriteFile(dir_.File("d.zef"), "");
    // Extends the empty file to 19456010 bytes without writing them. The cases can share it
    // because they test the record, not the content.
    ASSERT_EQ(::truncate(dir_.File("d.zef").c_str(), static_cast<off_t>(size)), 0);
    uint8_t sizeBytes[8];
    for (int i = 0; i < 8; ++i) sizeBytes[i] = static_cast<uint8_t>(size >> (8 * i));
    const std::string sizeText = IniFile::StructText(sizeBytes, 8);
    const std::string good(32, 'a');
    struct Case {
        const char* what;
        IniFile::KeyValues keys;
        std::vector<uint8_t> states;  // expected states of the three parts; empty: not loaded
    };
    // Keys common to the cases that should load; the loop below adds the hash, which differs from
    // case to case.
    auto base = [&](IniFile::KeyValues extra) {
        IniFile::KeyValues keys = {
            {"name", dir_.File("d.zef")}, {"size", sizeText}, {"status", "0505"}};
        keys.insert(keys.end(), extra.begin(), extra.end());
        return keys;
    };
    // In the second case part 1 claims offset 5 and part 2 a size of 99999999, so only part 0
    // keeps its 4. In "undefined state", 9 and a missing state both become 0 while the valid 2
    // stays. The last size has a correct checksum but is 2^48 - 1 bytes, about 28.9 million parts,
    // so it is refused for its value and not for its encoding.
    const Case cases[] = {
        {"good",
         base({{"part", "3"},
               {"0_s", "4"},
               {"0_o", "0"},
               {"0_z", "9728000"},
               {"1_s", "4"},
               {"1_o", "9728000"},
               {"1_z", "9728000"},
               {"2_s", "4"},
               {"2_o", "19456000"},
               {"2_z", "10"}}),
         {4, 4, 4}},
        {"wrong offset and size",
         base({{"part", "3"},
               {"0_s", "4"},
               {"0_o", "0"},
               {"0_z", "9728000"},
               {"1_s", "4"},
               {"1_o", "5"},
               {"1_z", "9728000"},
               {"2_s", "4"},
               {"2_o", "19456000"},
               {"2_z", "99999999"}}),
         {4, 0, 0}},
        {"no part key", base({}), {0, 0, 0}},
        {"part count too small",
         base({{"part", "1"}, {"0_s", "4"}, {"0_o", "0"}, {"0_z", "9728000"}}),
         {4, 0, 0}},
        {"undefined state",
         base({{"part", "3"},
               {"0_s", "9"},
               {"0_o", "0"},
               {"0_z", "9728000"},
               {"1_o", "9728000"},
               {"1_z", "9728000"},
               {"2_s", "2"},
               {"2_o", "19456000"},
               {"2_z", "10"}}),
         {0, 0, 2}},
        {"damaged size", {{"name", dir_.File("d.zef")}, {"size", "00"}, {"part", "0"}}, {}},
        {"size beyond what a part number holds",
         {{"name", dir_.File("d.zef")},
          {"part", "0"},
          {"size",
           IniFile::StructText(std::string("\xFF\xFF\xFF\xFF\xFF\xFF\x00\x00", 8).data(), 8)}},
         {}},
    };
    int seed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Hash hash = MakeHash(300 + seed++);
        const std::string section = bytes_to_hex(hash.bytes, 16);
        IniFile::KeyValues keys = c.keys;
        keys.push_back({"hash", section});
        ASSERT_TRUE(IniFile(ini_).WriteStrings(section, keys));

        CKnownFile file;
        bool loaded = file.Load(section, ini_, kHashMd5);
        ASSERT_EQ(loaded, !c.states.empty());
        if (!loaded) {
            // A refused size must not cost the user the record, unlike a section without a name,
            // which Load deletes.
            auto names = IniFile(ini_).SectionNames();  // left alone
            EXPECT_NE(std::find(names.begin(), names.end(), section), names.end());
            continue;
        }
        ASSERT_EQ(file.PartCount(), c.states.size());
        for (size_t i = 0; i < c.states.size(); ++i) {
            EXPECT_EQ(file.Part(i)->GetState(), c.states[i]) << i;
            // Offsets follow from the part's index, so the stored 5 must not survive in the
            // object.
            EXPECT_EQ(file.Part(i)->GetOffset(), i * 9728000);
        }
        // The last part's size is likewise worked out from the file size: 19456010 - 19456000 =
        // 10, even where the ini says 99999999.
        EXPECT_EQ(file.Part(2)->GetSize(), 10u);
    }
}

// Hash text in upper case is not accepted. The file's own hash can then be recovered from the
// section name, but a part's hash has no such second source and stays zero.
TEST_F(KestrelKnownFileTest, HashFallsBackToTheSectionNameAndUpperCasePartHashesStayZero) {
    testsupport::WriteFile(dir_.File("x.zef"), "12345");
    const Hash hash = MakeHash(9);
    const std::string section = bytes_to_hex(hash.bytes, 16);
    std::string upper = section;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(ch));
    // The remaining seven bytes are zero-initialized, which makes this the little-endian form of
    // 5, the length of "12345".
    uint8_t five[8] = {5};
    ASSERT_TRUE(IniFile(ini_).WriteStrings(section, {{"part", "1"},
                                                     {"name", dir_.File("x.zef")},
                                                     {"size", IniFile::StructText(five, 8)},
                                                     {"hash", upper},
                                                     {"status", "0606"},
                                                     {"0_h", upper},
                                                     {"0_s", "4"},
                                                     {"0_o", "0"},
                                                     {"0_z", "5"}}));
    CKnownFile file;
    ASSERT_TRUE(file.Load(section, ini_, kHashMd5));
    EXPECT_EQ(std::memcmp(file.GetHash(), hash.bytes, 16), 0);
    uint8_t partHash[16];
    file.Part(0)->GetHash(partHash);
    EXPECT_EQ(bytes_to_hex(partHash, 16), std::string(32, '0'));
    EXPECT_EQ(file.GetStatus(), kStatusComplete);
}

TEST_F(KestrelKnownFileTest, AMissingOrDamagedStatusLoadsAsPaused) {
    testsupport::WriteFile(dir_.File("s.zef"), "1");
    uint8_t one[8] = {1};
    // 0607 fails its checksum, since the sum of 06 is 06. 0909 passes it but names no status, and
    // 0101 is intact and known, so it comes back as deleted instead of paused.
    const std::pair<const char*, const char*> cases[] = {{"missing", nullptr},
                                                         {"bad checksum", "0607"},
                                                         {"no such status", "0909"},
                                                         {"deleted", "0101"}};
    int seed = 0;
    for (const auto& [what, status] : cases) {
        SCOPED_TRACE(what);
        const std::string section = bytes_to_hex(MakeHash(900 + seed++).bytes, 16);
        IniFile::KeyValues keys = {{"part", "1"},
                                   {"name", dir_.File("s.zef")},
                                   {"size", IniFile::StructText(one, 8)},
                                   {"hash", section}};
        if (status) keys.push_back({"status", status});
        ASSERT_TRUE(IniFile(ini_).WriteStrings(section, keys));
        CKnownFile file;
        ASSERT_TRUE(file.Load(section, ini_, kHashMd5));
        // Compared as std::string, because == on two char pointers would compare addresses.
        EXPECT_EQ(file.GetStatus(),
                  std::string(what) == "deleted" ? kStatusDeleted : kStatusPaused);
    }
}

// Without a name there is no data file to look for, so Load fails and also removes the section.
TEST_F(KestrelKnownFileTest, ASectionWithoutNameIsDropped) {
    const std::string section = bytes_to_hex(MakeHash(950).bytes, 16);
    uint8_t one[8] = {1};
    ASSERT_TRUE(IniFile(ini_).WriteStrings(
        section, {{"part", "1"}, {"size", IniFile::StructText(one, 8)}, {"hash", section}}));
    CKnownFile file;
    EXPECT_FALSE(file.Load(section, ini_, kHashMd5));
    EXPECT_EQ(file.GetAllocState(), kAllocFailed);
    EXPECT_TRUE(IniFile(ini_).SectionNames().empty());
}

// The two failures are treated differently: a record whose data file is gone is deleted, while one
// whose file has another size, here 5 bytes instead of 100, is not loaded but stays in the ini.
TEST_F(KestrelKnownFileTest, MissingDataFileDropsTheSectionAndAnotherSizeKeepsIt) {
    Manager();
    CKnownFile* gone = NewDownload("gone", MakeHash(20), 100);
    CKnownFile* other = NewDownload("other", MakeHash(21), 100);
    ASSERT_TRUE(gone && other);
    ASSERT_TRUE(remove_file(gone->GetName()));
    testsupport::WriteFile(other->GetName(), "short");
    Restart();
    EXPECT_EQ(CKnownFileManager::Current()->Find(MakeHash(20).bytes), nullptr);
    EXPECT_EQ(CKnownFileManager::Current()->Find(MakeHash(21).bytes), nullptr);
    auto sections = IniFile(ini_).SectionNames();
    EXPECT_EQ(sections, std::vector<std::string>{bytes_to_hex(MakeHash(21).bytes, 16)});
}

TEST_F(KestrelKnownFileTest, FinishNameNeverReplacesAnExistingFile) {
    Manager();
    // Four bytes, so that the single write below fills the whole file and its content can be
    // compared in full.
    CKnownFile* file = NewDownload("game.rar", MakeHash(3), 4);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->WriteData(0, "data", 4), 4);
    testsupport::WriteFile(dir_.File("game.rar"), "the user's own file");

    // A refused rename must change nothing: neither file's content nor the name the object
    // reports. The same call can then succeed once the name is free.
    EXPECT_FALSE(file->FinishName());
    EXPECT_EQ(testsupport::ReadFile(dir_.File("game.rar")), "the user's own file");
    EXPECT_EQ(file->GetName(), dir_.File("game.rar.zef"));
    EXPECT_EQ(testsupport::ReadFile(dir_.File("game.rar.zef")), "data");

    ASSERT_TRUE(remove_file(dir_.File("game.rar")));
    EXPECT_TRUE(file->FinishName());
    EXPECT_EQ(file->GetName(), dir_.File("game.rar"));
    EXPECT_EQ(testsupport::ReadFile(dir_.File("game.rar")), "data");
    EXPECT_FALSE(file->FinishName());  // nothing left to take off

    // A name with the suffix in upper case is left as it is.
    CKnownFile loaded;
    testsupport::WriteFile(dir_.File("y.ZEF"), "1234");
    uint8_t four[8] = {4};
    // The section is named "s", which is no hash, so this record's hash has to come from its key.
    // Part and status keys are left out, which Load tolerates.
    ASSERT_TRUE(IniFile(ini_).WriteStrings("s", {{"name", dir_.File("y.ZEF")},
                                                 {"size", IniFile::StructText(four, 8)},
                                                 {"hash", bytes_to_hex(MakeHash(5).bytes, 16)}}));
    ASSERT_TRUE(loaded.Load("s", ini_, kHashMd5));
    EXPECT_FALSE(loaded.FinishName());
    EXPECT_EQ(loaded.GetName(), dir_.File("y.ZEF"));
}

TEST_F(KestrelKnownFileTest, ReadAndWriteDataAtOffsets) {
    Manager();
    CKnownFile* file = NewDownload("d", MakeHash(6), 9728001);
    ASSERT_NE(file, nullptr);
    // Offset 9728000 is the last byte of the file and the only byte of its second part.
    EXPECT_EQ(file->WriteData(9728000, "Z", 1), 1);
    EXPECT_EQ(file->WriteData(5, "hello", 5), 5);
    char buf[8] = {};
    EXPECT_EQ(file->ReadData(5, buf, 5), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    // Eight bytes are asked for but one remains, so the count returned is 1. Callers can tell the
    // end of the file, 0, from bad arguments such as a null buffer or a zero length, -1.
    EXPECT_EQ(file->ReadData(9728000, buf, 8), 1);
    EXPECT_EQ(buf[0], 'Z');
    EXPECT_EQ(file->ReadData(9728001, buf, 8), 0);  // beyond the end
    EXPECT_EQ(file->ReadData(0, buf, 0), -1);
    EXPECT_EQ(file->ReadData(0, nullptr, 4), -1);
    EXPECT_EQ(file->WriteData(0, nullptr, 4), -1);
    // None of the writes may have changed the pre-allocated length, which a reload compares with
    // the record.
    EXPECT_EQ(FileSize(file->GetName()), 9728001u);
}

TEST_F(KestrelKnownFileTest, PartHashesUseTheKindTheEngineWasGiven) {
    for (int32_t kind : {kHashMd4, kHashMd5}) {
        SCOPED_TRACE(kind);
        // Called by hand to drop the manager of the previous round, so that the next one loads
        // with the other kind. In the first round there is none yet, which TearDown allows for.
        TearDown();
        Manager(kind);
        // The ini still lists the first round's file, so name and hash depend on `kind`. The size
        // leaves a second part of exactly 3 bytes, which makes the expected digests those of
        // "abc".
        CKnownFile* file = NewDownload("h" + std::to_string(kind), MakeHash(40 + kind), 9728003);
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(file->WriteData(9728000, "abc", 3), 3);
        uint8_t digest[16];
        ASSERT_TRUE(file->Part(1)->ComputeHash(digest));
        EXPECT_EQ(bytes_to_hex(digest, 16), kind == kHashMd4 ? "a448017aaf21d8525fc10ae87aa6729d"
                                                             : "900150983cd24fb0d6963f7d28e17f72");
    }
}

TEST_F(KestrelKnownFileTest, CreateRefusesWhatTheDiskCannotHold) {
    Manager();
    // Larger than the free space: refused before anything is listed or written.  (Far larger,
    // as other programs change the free space meanwhile.)
    struct statvfs st {};
    ASSERT_EQ(::statvfs(dir_.path().c_str(), &st), 0);
    // The cast comes before the multiplication so that the product is computed in 64 bits.
    const uint64_t freeBytes = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
    // On a disk with more free space than this, the refusal for lack of space is not tested; the
    // check of the size limit below runs in either case.
    if (freeBytes < kMaxFileSize / 2) {
        auto tooBig = CKnownFileManager::Current()->CreateNew(dir_.File("big"), MakeHash(7).bytes,
                                                              kMaxFileSize);
        EXPECT_EQ(tooBig, nullptr);
        EXPECT_FALSE(file_exists(dir_.File("big.zef")));
    }
    // Beyond what 16-bit part numbers can describe.
    EXPECT_EQ(CKnownFileManager::Current()->CreateNew(dir_.File("huge"), MakeHash(8).bytes,
                                                      kMaxFileSize + 1),
              nullptr);
}

TEST_F(KestrelKnownFileTest, FailedPreAllocationIsReportedNotHidden) {
    Manager();
    // A file size limit stands in for a full disk: the allocation cannot be made.
    struct sigaction ignore {
    }, old{};
    // By default SIGXFSZ ends the process. Ignored, it lets the write over the limit fail with an
    // error the engine can report.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limit = saved;
    // Only the soft limit is lowered, to 1 MiB against a file of 8 MiB. The hard limit stays, so
    // the process may raise the soft one again without privileges.
    limit.rlim_cur = 1 << 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    auto file =
        CKnownFileManager::Current()->CreateNew(dir_.File("full"), MakeHash(9).bytes, 8 << 20);
    ASSERT_NE(file, nullptr);
    // CreateNew succeeds even though the space cannot be had; the failure shows only once the
    // allocation has ended. Waiting must come before the limit is lifted, or the allocation might
    // still go through.
    file->WaitAllocation();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_EQ(file->GetAllocState(), kAllocFailed);
}

TEST_F(KestrelKnownFileTest, RemoveDeletesTheSectionAndOptionallyTheData) {
    Manager();
    CKnownFile* keep = NewDownload("keep", MakeHash(10), 10);
    CKnownFile* drop = NewDownload("drop", MakeHash(11), 10);
    ASSERT_TRUE(keep && drop);
    // Copied now, because `keep` must not be used once Remove has dropped the file.
    uint32_t keepHandle = keep->Handle();
    EXPECT_TRUE(CKnownFileManager::Current()->Remove(MakeHash(10).bytes, false));
    EXPECT_TRUE(file_exists(dir_.File("keep.zef")));
    EXPECT_EQ(CKnownFileManager::Current()->FromHandle(keepHandle), nullptr);
    EXPECT_TRUE(CKnownFileManager::Current()->Remove(MakeHash(11).bytes, true));
    EXPECT_FALSE(file_exists(dir_.File("drop.zef")));
    // The hash is no longer listed, so removing it a second time reports false.
    EXPECT_FALSE(CKnownFileManager::Current()->Remove(MakeHash(11).bytes, true));
    EXPECT_TRUE(IniFile(ini_).SectionNames().empty());
}

TEST_F(KestrelKnownFileTest, AddingAListedHashIsRefusedAndWritesNothing) {
    Manager();
    ASSERT_NE(NewDownload("one", MakeHash(12), 10), nullptr);
    const std::string before = testsupport::ReadFile(ini_);
    // Creating a file with a listed hash is allowed; the duplicate is caught only when it is
    // added.
    auto twin = CKnownFileManager::Current()->CreateNew(dir_.File("two"), MakeHash(12).bytes, 20);
    ASSERT_NE(twin, nullptr);
    twin->WaitAllocation();
    EXPECT_FALSE(CKnownFileManager::Current()->Add(twin, true));
    EXPECT_NE(twin, nullptr);  // still the caller's
    // Handle 0 marks a file that is in no list, so a refused file must not have been given one.
    EXPECT_EQ(twin->Handle(), 0u);
    EXPECT_EQ(testsupport::ReadFile(ini_), before);
}

TEST_F(KestrelKnownFileTest, HandlesAreNeverReused) {
    Manager();
    CKnownFile* a = NewDownload("a", MakeHash(13), 10);
    ASSERT_NE(a, nullptr);
    // Kept as a number, since `a` is gone after the Remove below.
    uint32_t first = a->Handle();
    ASSERT_TRUE(CKnownFileManager::Current()->Remove(MakeHash(13).bytes, true));
    CKnownFile* again = NewDownload("a", MakeHash(13), 10);
    ASSERT_NE(again, nullptr);
    EXPECT_GT(again->Handle(), first);
    Restart();
    CKnownFile* reloaded = CKnownFileManager::Current()->Find(MakeHash(13).bytes);
    ASSERT_NE(reloaded, nullptr);
    // `again` received at least first + 1, so a larger value here shows that numbering goes on
    // after the manager was released and did not start over.
    EXPECT_GT(reloaded->Handle(), first + 1);
    // A caller still holding the old handle gets nothing, not the new download with the same hash
    // and name.
    EXPECT_EQ(CKnownFileManager::Current()->FromHandle(first), nullptr);
    EXPECT_EQ(CKnownFileManager::Current()->FromHandle(0), nullptr);
}

TEST_F(KestrelKnownFileTest, EnumerationsKeepTheirOwnCursorsWhileOthersChangeTheList) {
    Manager();
    for (int i = 0; i < 10; ++i)
        ASSERT_NE(NewDownload("e" + std::to_string(i), MakeHash(500 + i), 1), nullptr);
    CKnownFileList* list = CKnownFileManager::Current()->List();
    size_t outer = 0, inner = 0;
    CKnownFile* file = nullptr;
    int pairs = 0;
    while (list->Next(outer, file)) {
        // The position belongs to the caller, so the inner walk can start over for each outer step
        // without moving the outer one: 10 * 10 = 100 pairs. Both walks write to `file`, which is
        // harmless as only the cursors carry on.
        inner = 0;
        while (list->Next(inner, file)) ++pairs;
    }
    EXPECT_EQ(pairs, 100);

    // Lookups and enumerations from other threads while files join and leave the list.
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            // The readers use the pointers only for a null check and never look inside, since the
            // main thread may remove that file at any moment. The hash they look up belongs to one
            // of the ten files that stay.
            while (!done) {
                size_t cursor = 0;
                CKnownFile* f = nullptr;
                while (list->Next(cursor, f)) ASSERT_NE(f, nullptr);
                list->Find(MakeHash(500).bytes);
            }
        });
    // No ASSERT here: returning early would leave the readers running.
    for (int i = 0; i < 30; ++i) {
        // Goes to the list directly and not through the manager, so the hash kind is passed to
        // Create here.
        auto extra = std::make_unique<CKnownFile>();
        const bool created =
            extra->Create(dir_.File("t" + std::to_string(i)), MakeHash(700 + i).bytes, 1, kHashMd5);
        EXPECT_TRUE(created) << i;
        if (!created) break;
        extra->WaitAllocation();
        // Once added, the file belongs to the list and `extra` must not be used; the removal goes
        // by hash for that reason.
        EXPECT_TRUE(list->Add(extra, true)) << i;
        EXPECT_TRUE(list->RemoveByHash(MakeHash(700 + i).bytes)) << i;
    }
    // Must come before the joins, as the readers loop until they see it.
    done = true;
    for (auto& t : readers) t.join();
    // Each added file was removed again, so only the first ten are left.
    EXPECT_EQ(list->Size(), 10u);
}

}  // namespace
