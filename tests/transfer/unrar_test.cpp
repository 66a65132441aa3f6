#include "platform/unrar.h"

#include "foldertree.h"
#include "platform/codepage.h"
#include "standin/rarwriter.h"
#include "tempdir.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

using namespace platform;
using rartest::Entry;
using rartest::File;
using rartest::Kind;
using rartest::Tree;
namespace fs = std::filesystem;

namespace {

const std::string kFixtures = TOVI_FIXTURE_DIR "/rar/";

struct Header {
    std::string name;  // as reported (CP936)
    unsigned flags;
    uint64_t packed;
    uint64_t unpacked;
    bool operator==(const Header&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Header& h) {
    return out << "{" << Utf8FromCp936(h.name) << ", " << h.flags << ", " << h.packed << ", "
               << h.unpacked << "}";
}

// Opens an archive (UTF-8 path); null on failure.
RarHandle Open(const std::string& path, unsigned* result = nullptr) {
    const std::string narrow = Cp936FromUtf8(path);
    RarOpenArchiveData data{};
    data.archiveName = narrow.c_str();
    data.openMode = kRarOpenExtract;
    RarHandle h = RAROpenArchiveEx(&data);
    if (result) *result = data.openResult;
    return h;
}

// Reads every header, extracting each entry into dest when it is not empty.
std::vector<Header> ReadAll(const std::string& archive, const std::string& dest = "",
                            std::vector<int>* codes = nullptr) {
    RarHandle h = Open(archive);
    EXPECT_NE(h, nullptr);
    if (!h) return {};
    std::vector<Header> headers;
    RarHeaderData data;
    int r;
    while ((r = RARReadHeader(h, &data)) == kRarSuccess) {
        headers.push_back({data.fileName, data.flags,
                           (uint64_t{data.packSizeHigh} << 32) | data.packSize,
                           (uint64_t{data.unpSizeHigh} << 32) | data.unpSize});
        const std::string narrowDest = Cp936FromUtf8(dest);
        int code =
            RARProcessFile(h, dest.empty() ? kRarSkip : kRarExtract, narrowDest.c_str(), nullptr);
        if (codes) codes->push_back(code);
    }
    EXPECT_EQ(r, kRarEndArchive);
    EXPECT_EQ(RARCloseArchive(h), kRarSuccess);
    return headers;
}

std::string Write(const testsupport::TempDir& tmp, const std::string& name,
                  const std::string& bytes) {
    testsupport::WriteFile(tmp.File(name), bytes);
    return tmp.File(name);
}

}  // namespace

// Plain names packed on Windows are CP936, even where a character's second byte is '\'; Unicode
// names and Unix names are UTF-8.  Files get their Unicode names, headers report CP936.
TEST(Unrar, NamesAreDecodedByHowTheyWereStored) {
    testsupport::TempDir tmp;
    Entry unicode{"中文/名字.txt", "3"};
    unicode.unicodeName = true;
    Entry unixName{"ユニ한.txt", "4"};  // CP936 has kana but no hangul
    unixName.unixHost = true;
    const std::string archive =
        Write(tmp, "names.rar",
              rartest::Rar4({{Cp936FromUtf8("游戏\\说明.txt"), "1"},
                             {Cp936FromUtf8("遊戲\\淺灘.txt"), "2"},  // 淺 is 9C 5C in CP936
                             unicode,
                             unixName}));
    std::vector<int> codes;
    auto headers = ReadAll(archive, tmp.File("out"), &codes);
    EXPECT_EQ(headers, (std::vector<Header>{{Cp936FromUtf8("游戏/说明.txt"), 0, 1, 1},
                                            {Cp936FromUtf8("遊戲/淺灘.txt"), 0, 1, 1},
                                            {Cp936FromUtf8("中文/名字.txt"), 0, 1, 1},
                                            {Cp936FromUtf8("ユニ") + "?.txt", 0, 1, 1}}));
    EXPECT_EQ(codes, (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(rartest::FolderTree(tmp.File("out")), (Tree{{"游戏", "dir"},
                                                          {"游戏/说明.txt", File("1")},
                                                          {"遊戲", "dir"},
                                                          {"遊戲/淺灘.txt", File("2")},
                                                          {"中文", "dir"},
                                                          {"中文/名字.txt", File("3")},
                                                          {"ユニ한.txt", File("4")}}));
}

// Sizes come from the headers (a link's unpacked size is its target's length): a stored entry
// packs to its own size, a compressed one to less, and an entry split over volumes counts every
// piece (6893 + 6893 + 6325 bytes here).
TEST(Unrar, HeadersReportSizesAndFlags) {
    struct Case {
        std::string archive;
        std::vector<Header> headers;
    };
    const std::vector<Case> cases = {
        {"rar5_stored.rar", {{"helloworld.txt", 0, 29, 29}}},
        {"rar5_compressed.rar", {{"test.bin", 0, 361, 1200}}},
        {"rar4_multivolume.part1.rar", {{"LibarchiveAddingTest.html", 0, 20111, 20111}}},
        {"rar4_basic.rar",
         {{"test.txt", 0, 20, 20},
          {"testlink", 0, 8, 8},
          {"testdir/test.txt", 0, 20, 20},
          {"testdir", kRarEntryDirectory, 0, 0},
          {"testemptydir", kRarEntryDirectory, 0, 0}}},
        {"rar4_encrypted.rar",
         {{"a.txt", 0, 18, 18},
          {"b.txt", kRarEntryEncrypted, 32, 18},
          {"c.txt", 0, 18, 18},
          {"d.txt", kRarEntryEncrypted, 32, 18}}},
        {"rar5_symlink.rar",
         {{"file.txt", 0, 5, 5},
          {"symlink.txt", 0, 0, 8},
          {"dirlink", 0, 0, 3},
          {"dir", kRarEntryDirectory, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        EXPECT_EQ(ReadAll(kFixtures + c.archive), c.headers);
    }
}

// A volume set is opened from its first volume under either naming; a missing volume makes the
// split entry fail without leaving a file.
TEST(Unrar, VolumeSets) {
    std::string data;
    for (int i = 0; data.size() < 10000; ++i) data += "line " + std::to_string(i) + "\n";
    const Entry entry{"game.dat", data};
    struct Case {
        std::vector<std::string> names;  // the volumes, first first
        size_t present;                  // how many of them are on disk
        std::vector<int> codes;
        Tree tree;
    };
    const std::vector<Case> cases = {
        {{"g.part1.rar", "g.part2.rar", "g.part3.rar"}, 3, {0}, {{"game.dat", File(data)}}},
        {{"g.part01.rar", "g.part02.rar"}, 2, {0}, {{"game.dat", File(data)}}},
        {{"g.rar", "g.r00", "g.r01"}, 3, {0}, {{"game.dat", File(data)}}},
        {{"G.RAR", "G.R00"}, 2, {0}, {{"game.dat", File(data)}}},
        {{"g.part1.rar", "g.part2.rar", "g.part3.rar"}, 2, {kRarBadData}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.front() + " with " + std::to_string(c.present));
        testsupport::TempDir tmp;
        bool partNames = c.names.front().find(".part") != std::string::npos;
        auto volumes = rartest::Rar4Volumes(entry, c.names.size(), partNames);
        for (size_t i = 0; i < c.present; ++i) Write(tmp, c.names[i], volumes[i]);
        std::vector<int> codes;
        auto headers = ReadAll(tmp.File(c.names.front()), tmp.File("out"), &codes);
        ASSERT_EQ(headers.size(), 1u);
        EXPECT_EQ(headers[0].unpacked, data.size());
        EXPECT_EQ(codes, c.codes);
        EXPECT_EQ(rartest::FolderTree(tmp.File("out")), c.tree);
    }
}

// A write that fails (here: the file size limit, as a full disk would) leaves nothing behind and
// reports kRarWriteFailed; extracting the entry again once there is room reads its data anew.
TEST(Unrar, WriteFailureLeavesNothingAndTheEntryCanBeExtractedAgain) {
    testsupport::TempDir tmp;
    const std::string data(200000, 'x');
    const std::string archive =
        Write(tmp, "big.rar", rartest::Rar5({{"big.bin", data}, {"next.txt", "next"}}));
    const std::string dest = Cp936FromUtf8(tmp.File("out"));
    RarHandle h = Open(archive);
    ASSERT_NE(h, nullptr);
    RarHeaderData header;
    ASSERT_EQ(RARReadHeader(h, &header), kRarSuccess);

    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 50000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_EQ(RARProcessFile(h, kRarExtract, dest.c_str(), nullptr), kRarWriteFailed);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    EXPECT_EQ(rartest::FolderTree(tmp.File("out")), Tree{});

    EXPECT_EQ(RARProcessFile(h, kRarExtract, dest.c_str(), nullptr), kRarSuccess);
    ASSERT_EQ(RARReadHeader(h, &header), kRarSuccess);
    EXPECT_STREQ(header.fileName, "next.txt");
    EXPECT_EQ(RARProcessFile(h, kRarExtract, dest.c_str(), nullptr), kRarSuccess);
    EXPECT_EQ(RARReadHeader(h, &header), kRarEndArchive);
    RARCloseArchive(h);
    EXPECT_EQ(rartest::FolderTree(tmp.File("out")),
              (Tree{{"big.bin", File(data)}, {"next.txt", File("next")}}));
}

// An existing file is replaced only by a complete, checked entry: a damaged one leaves it as it
// was.
TEST(Unrar, DamagedEntryKeepsTheOlderFile) {
    testsupport::TempDir tmp;
    fs::create_directories(tmp.File("out"));
    testsupport::WriteFile(tmp.File("out/a.txt"), "old contents");
    Entry damaged{"a.txt", "new contents"};
    damaged.badCrc = true;
    std::vector<int> codes;
    ReadAll(Write(tmp, "x.rar", rartest::Rar4({damaged, {"b.txt", "b"}})), tmp.File("out"), &codes);
    EXPECT_EQ(codes, (std::vector<int>{kRarBadData, kRarSuccess}));
    EXPECT_EQ(rartest::FolderTree(tmp.File("out")),
              (Tree{{"a.txt", File("old contents")}, {"b.txt", File("b")}}));
}

// Format-5 entries with an encryption record are reported as encrypted and never written, with a
// checksum or without one, whatever their size.
TEST(Unrar, EncryptedEntriesOfFormat5AreReportedAndNotWritten) {
    testsupport::TempDir tmp;
    auto encrypted = [](std::string name, std::string data, bool crc) {
        Entry e{std::move(name), std::move(data)};
        e.encrypted = true;
        e.noCrc = !crc;
        return e;
    };
    const std::string archive =
        Write(tmp, "locked.rar",
              rartest::Rar5({encrypted("with-crc.txt", "secret data 1", true),
                             encrypted("whole-blocks.bin", std::string(32, 's'), false),
                             encrypted("no-crc.txt", "secret data 3", false),
                             {"open.txt", "open"}}));
    std::vector<int> codes;
    auto headers = ReadAll(archive, tmp.File("out"), &codes);
    EXPECT_EQ(headers, (std::vector<Header>{{"with-crc.txt", kRarEntryEncrypted, 16, 13},
                                            {"whole-blocks.bin", kRarEntryEncrypted, 32, 32},
                                            {"no-crc.txt", kRarEntryEncrypted, 16, 13},
                                            {"open.txt", 0, 4, 4}}));
    EXPECT_EQ(codes, (std::vector<int>{kRarUnknownFormat, kRarUnknownFormat, kRarUnknownFormat,
                                       kRarSuccess}));
    EXPECT_EQ(rartest::FolderTree(tmp.File("out")), (Tree{{"open.txt", File("open")}}));
}

// An entry is accepted only when exactly the unpacked size its header states was written, also
// where the checksum matches the bytes that came or where there is none.
TEST(Unrar, EntryWhoseDataDiffersFromItsStatedSizeIsDamaged) {
    struct Case {
        const char* what;
        int format;
        int64_t statedSize;
        bool crc;
    };
    const std::string data = "hello world";
    const std::vector<Case> cases = {
        {"format 4, states more", 4, 16, true},
        {"format 4, states less", 4, 5, true},
        {"format 5, states more", 5, 16, true},
        {"format 5, states less", 5, 5, true},
        {"format 5, states more, no checksum", 5, 16, false},
        {"format 5, states less, no checksum", 5, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir tmp;
        Entry e{"short.txt", data};
        e.statedSize = c.statedSize;
        e.noCrc = !c.crc;
        const std::vector<Entry> entries = {e, {"fine.txt", "fine"}};
        std::vector<int> codes;
        auto headers = ReadAll(
            Write(tmp, "x.rar", c.format == 4 ? rartest::Rar4(entries) : rartest::Rar5(entries)),
            tmp.File("out"), &codes);
        ASSERT_EQ(headers.size(), 2u);
        EXPECT_EQ(headers[0].unpacked, static_cast<uint64_t>(c.statedSize));
        EXPECT_EQ(codes, (std::vector<int>{kRarBadData, kRarSuccess}));
        EXPECT_EQ(rartest::FolderTree(tmp.File("out")), (Tree{{"fine.txt", File("fine")}}));
    }
}

// An archive cut off inside an entry's data is damaged and does not open; one cut off after it
// was opened makes the entry damaged, and nothing of it is written.
TEST(Unrar, StoredDataCutShortIsDamaged) {
    for (int format : {4, 5}) {
        SCOPED_TRACE(format);
        testsupport::TempDir tmp;
        const std::vector<Entry> entries = {{"big.bin", std::string(300000, 'b')}};
        const std::string bytes = format == 4 ? rartest::Rar4(entries) : rartest::Rar5(entries);
        unsigned result = kRarSuccess;
        EXPECT_EQ(Open(Write(tmp, "cut.rar", bytes.substr(0, bytes.size() / 2)), &result), nullptr);
        EXPECT_EQ(result, kRarBadArchive);

        const std::string archive = Write(tmp, "whole.rar", bytes);
        RarHandle h = Open(archive);
        ASSERT_NE(h, nullptr);
        fs::resize_file(archive, bytes.size() / 2);
        RarHeaderData header;
        ASSERT_EQ(RARReadHeader(h, &header), kRarSuccess);
        const std::string dest = Cp936FromUtf8(tmp.File("out"));
        EXPECT_EQ(RARProcessFile(h, kRarExtract, dest.c_str(), nullptr), kRarBadData);
        RARCloseArchive(h);
        EXPECT_EQ(rartest::FolderTree(tmp.File("out")), Tree{});
    }
}

// A stored checksum of 0 is a checksum like any other (libarchive takes it for "none").
TEST(Unrar, ZeroChecksumIsCompared) {
    for (int format : {4, 5}) {
        SCOPED_TRACE(format);
        testsupport::TempDir tmp;
        Entry zero{"zero.txt", "hello"};
        zero.storedCrc = 0;
        const std::vector<Entry> entries = {zero, {"fine.txt", "fine"}};
        std::vector<int> codes;
        ReadAll(Write(tmp, "x.rar", format == 4 ? rartest::Rar4(entries) : rartest::Rar5(entries)),
                tmp.File("out"), &codes);
        EXPECT_EQ(codes, (std::vector<int>{kRarBadData, kRarSuccess}));
        EXPECT_EQ(rartest::FolderTree(tmp.File("out")), (Tree{{"fine.txt", File("fine")}}));
    }
}

namespace {

uint64_t ReadVint(const std::string& b, size_t& at) {
    uint64_t value = 0;
    for (int shift = 0; at < b.size(); shift += 7) {
        auto byte = static_cast<unsigned char>(b[at++]);
        value |= uint64_t{byte & 0x7Fu} << shift;
        if (!(byte & 0x80)) break;
    }
    return value;
}

void PutLe32(std::string& b, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(value >> (8 * i));
}

// The archive with the data checksum of its entry number `target` changed and the header's own
// checksum made to fit again, so that only the data check can notice.
std::string WithWrongDataCrc(std::string b, size_t target) {
    size_t entry = 0;
    if (b.compare(0, 8, std::string("Rar!\x1a\x07\x01\x00", 8)) == 0) {
        for (size_t pos = 8; pos < b.size();) {
            size_t at = pos + 4;
            const uint64_t size = ReadVint(b, at);
            const size_t headerAt = at;
            const uint64_t type = ReadVint(b, at), flags = ReadVint(b, at);
            if (flags & 0x1) ReadVint(b, at);
            const uint64_t dataSize = flags & 0x2 ? ReadVint(b, at) : 0;
            if (type == 2 && entry++ == target) {
                const uint64_t fileFlags = ReadVint(b, at);
                ReadVint(b, at);  // unpacked size
                ReadVint(b, at);  // attributes
                if (fileFlags & 0x2) at += 4;
                b[at] = static_cast<char>(b[at] ^ 0x5A);
                PutLe32(b, pos, rartest::Crc32(b.substr(pos + 4, headerAt + size - pos - 4)));
                return b;
            }
            pos = headerAt + size + dataSize;
        }
    } else {
        for (size_t pos = 7; pos + 7 <= b.size();) {
            const auto type = static_cast<unsigned char>(b[pos + 2]);
            const uint32_t flags = static_cast<unsigned char>(b[pos + 3]) |
                                   static_cast<unsigned char>(b[pos + 4]) << 8;
            const uint32_t size = static_cast<unsigned char>(b[pos + 5]) |
                                  static_cast<unsigned char>(b[pos + 6]) << 8;
            uint64_t dataSize = 0;
            if (type == 0x74 || flags & 0x8000) {
                for (int i = 0; i < 4; ++i)
                    dataSize |= uint64_t{static_cast<unsigned char>(b[pos + 7 + i])} << (8 * i);
            }
            if (type == 0x74 && entry++ == target) {
                b[pos + 16] = static_cast<char>(b[pos + 16] ^ 0x5A);
                const uint32_t crc = rartest::Crc32(b.substr(pos + 2, size - 2));
                b[pos] = static_cast<char>(crc & 0xFF);
                b[pos + 1] = static_cast<char>((crc >> 8) & 0xFF);
                return b;
            }
            pos += size + dataSize;
        }
    }
    ADD_FAILURE() << "no entry " << target;
    return b;
}

// A format-5 archive whose file entry number `target` says it goes on from a previous volume, its
// header's checksum made to fit again.
std::string WithContinuedFlag5(std::string b, size_t target) {
    size_t entry = 0;
    for (size_t pos = 8; pos < b.size();) {
        size_t at = pos + 4;
        const uint64_t size = ReadVint(b, at);
        const size_t headerAt = at;
        const uint64_t type = ReadVint(b, at);
        const size_t flagsAt = at;
        const uint64_t flags = ReadVint(b, at);
        if (flags & 0x1) ReadVint(b, at);
        const uint64_t dataSize = flags & 0x2 ? ReadVint(b, at) : 0;
        if (type == 2 && entry++ == target) {
            b[flagsAt] = static_cast<char>(b[flagsAt] | 0x8);  // one byte before and after
            PutLe32(b, pos, rartest::Crc32(b.substr(pos + 4, headerAt + size - pos - 4)));
            return b;
        }
        pos = headerAt + size + dataSize;
    }
    ADD_FAILURE() << "no entry " << target;
    return b;
}

}  // namespace

// Compressed entries are checked against their checksums as stored ones are.
TEST(Unrar, CompressedEntryWithAWrongChecksumIsDamaged) {
    struct Case {
        std::string archive;
        size_t target;
        std::vector<int> codes;
    };
    const std::vector<Case> cases = {
        {"rar5_compressed.rar", 0, {kRarBadData}},
        {"rar4_unicode.rar", 5, {0, 0, 0, 0, 0, kRarBadData}},
        {"rar4_unicode.rar", 0, {kRarBadData, 0, 0, 0, 0, 0}},  // a stored one for comparison
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive + " entry " + std::to_string(c.target));
        testsupport::TempDir tmp;
        const std::string archive = Write(
            tmp, "x.rar", WithWrongDataCrc(testsupport::ReadFile(kFixtures + c.archive), c.target));
        std::vector<int> codes;
        ReadAll(archive, tmp.File("out"), &codes);
        EXPECT_EQ(codes, c.codes);
    }
}

// A header that says it goes on from a previous volume where there is none: no data of the
// continued entry (encrypted, or with a wrong checksum) is written.  In both formats it is an
// entry of its own, which fails, and the entries around it keep their own data.
TEST(Unrar, AContinuedEntryWithoutAVolumeBeforeIsNeverWrittenUnchecked) {
    struct Case {
        int format;
        std::vector<int> codes;
        Tree tree;
    };
    const std::vector<Case> cases = {
        {4,
         {kRarSuccess, kRarBadData, kRarSuccess},
         {{"a.txt", File("alpha")}, {"c.txt", File("charlie")}}},
        {5,
         {kRarSuccess, kRarBadData, kRarSuccess},
         {{"a.txt", File("alpha")}, {"c.txt", File("charlie")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        testsupport::TempDir tmp;
        Entry b{"b.txt", "bravo, continued"};
        b.continued = true;
        b.encrypted = c.format == 5;
        b.noCrc = c.format == 5;
        b.badCrc = c.format == 4;
        const std::vector<Entry> entries = {{"a.txt", "alpha"}, b, {"c.txt", "charlie"}};
        std::vector<int> codes;
        ReadAll(
            Write(tmp, "x.rar", c.format == 4 ? rartest::Rar4(entries) : rartest::Rar5(entries)),
            tmp.File("out"), &codes);
        EXPECT_EQ(codes, c.codes);
        EXPECT_EQ(rartest::FolderTree(tmp.File("out")), c.tree);
    }
}

// In a single-file archive an entry that says it goes on from a previous volume continues
// nothing: it fails, the entry before it keeps only its own data (and so fails its stated size
// and checksum) and every entry after it is written with its own data.  Two-form names are
// compared in their Unicode form; one whose Unicode form cannot be read leaves its entry
// unpaired, and so unwritten, and the pairs after it stay right.
TEST(Unrar, NoEntryIsWrittenWithAnotherEntrysData) {
    Entry chinese{"??.txt", "zhong"};
    chinese.unicodeForm = u"中文.txt";
    Entry cutShort{std::string("x.txt\0\0\xAA\x78", 9), "XXXX"};  // a character cut in half
    cutShort.unicodeName = true;
    Entry last{"z.txt", "ZZZZ"};
    last.unicodeForm = u"z.txt";
    struct Case {
        const char* what;
        std::string archive;
        std::vector<int> codes;
        Tree tree;
    };
    const std::vector<Case> cases = {
        {"continued entry inside",
         rartest::Rar4WithAContinuedEntryInside(),
         {kRarBadData, kRarBadData, kRarSuccess, kRarSuccess},
         {{"c.txt", File("CCCC")}, {"d.txt", File("DDDD")}}},
        {"Unicode forms",
         rartest::Rar4({chinese, cutShort, last}),
         {kRarSuccess, kRarBadData, kRarSuccess},
         {{"中文.txt", File("zhong")}, {"z.txt", File("ZZZZ")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir tmp;
        std::vector<int> codes;
        ReadAll(Write(tmp, "x.rar", c.archive), tmp.File("out"), &codes);
        EXPECT_EQ(codes, c.codes);
        EXPECT_EQ(rartest::FolderTree(tmp.File("out")), c.tree);
    }
}

// Format 5: one header that says it goes on from a previous volume, first, in the middle or
// last, or at the start of a second volume opened alone.  Only that entry fails; every other
// one is written with its own data.
TEST(Unrar, AContinuedFormat5EntryFailsAloneWhereverItStands) {
    const std::vector<Entry> plain = {{"a.txt", "alpha"}, {"b.txt", "bravo"}, {"c.txt", "charlie"}};
    // The tail of a file split over two volumes: its checksum and size are the whole file's.
    Entry tail{"split.bin", "second half"};
    tail.continued = true;
    tail.statedSize = 22;
    tail.storedCrc = rartest::Crc32("first half, second half");
    const std::string secondVolume = rartest::Rar5Begin(0x1 | 0x2, 1) + rartest::Rar5Entry(tail) +
                                     rartest::Rar5Entry(plain[0]) + rartest::Rar5Entry(plain[1]) +
                                     rartest::Rar5End();
    struct Case {
        const char* what;
        std::string archive;
        std::vector<std::string> names;  // as the headers report them
        std::vector<int> codes;
        Tree tree;
    };
    std::vector<Case> cases;
    for (size_t odd = 0; odd < plain.size(); ++odd) {
        std::vector<Entry> entries = plain;
        entries[odd].continued = true;
        const char* const where[] = {"first", "middle", "last"};
        Case c{where[odd],
               rartest::Rar5(entries),
               {"a.txt", "b.txt", "c.txt"},
               {kRarSuccess, kRarSuccess, kRarSuccess},
               {}};
        c.codes[odd] = kRarBadData;
        for (size_t i = 0; i < plain.size(); ++i)
            if (i != odd) c.tree[plain[i].name] = File(plain[i].data);
        cases.push_back(c);
    }
    // Compressed entries around it, as a packer wrote them.
    cases.push_back(
        {"packed entries",
         WithContinuedFlag5(testsupport::ReadFile(kFixtures + "rar5_multiple_files.rar"), 1),
         {"test1.bin", "test2.bin", "test3.bin", "test4.bin"},
         {kRarSuccess, kRarBadData, kRarSuccess, kRarSuccess},
         {{"test1.bin", "file 7d89f86f9f69d744ffff3fc043e15bf89fc3ffc134ffcbb31d164a99bb8b67b0"},
          {"test3.bin", "file 5e621f2b6ce8fed758c3df8221f994eda55d1e432c7cc4349c34a30ec2e1c43d"},
          {"test4.bin", "file 2627f40180217252956edb9a426e8d3e344adaf89019d3bccbe04f6c3416dcdd"}}});
    cases.push_back({"second volume alone",
                     secondVolume,
                     {"split.bin", "a.txt", "b.txt"},
                     {kRarBadData, kRarSuccess, kRarSuccess},
                     {{"a.txt", File("alpha")}, {"b.txt", File("bravo")}}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir tmp;
        std::vector<int> codes;
        const auto headers = ReadAll(Write(tmp, "x.part2.rar", c.archive), tmp.File("out"), &codes);
        std::vector<std::string> names;
        for (const Header& h : headers) names.push_back(h.name);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(codes, c.codes);
        EXPECT_EQ(rartest::FolderTree(tmp.File("out")), c.tree);
    }
}
