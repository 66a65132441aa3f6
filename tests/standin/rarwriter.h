#pragma once
// Writes small RAR archives (formats 4 and 5, stored entries only) for tests, benchmarks and the
// stand-in's sample games, so that cases no sample archive holds can be built: names in a given
// code page, names that climb out of the destination, links, wrong checksums, program files, and
// large stored files.  Header-only so that a benchmark can include it without linking the tests.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rartest {

enum class Kind { File, Directory, Symlink, Hardlink };

struct Entry {
    std::string name;  // bytes exactly as stored in the header
    std::string data;  // file content, or the target of a link
    Kind kind = Kind::File;
    bool badCrc = false;       // store a wrong checksum for the data
    std::optional<uint32_t> storedCrc = std::nullopt;  // the checksum to store, when not the data's own
    bool unixHost = false;     // format 4: packed on Unix (links need it); otherwise on Windows
    bool unicodeName = false;  // format 4: the name is flagged as Unicode (stored as UTF-8)
    // Format 4: a two-form name, `name` as the plain form, then a zero byte and this Unicode
    // form in the format's own encoding (each character as two bytes).
    std::u16string unicodeForm = std::u16string();
    uint32_t unixMode = 0;     // permission bits on Unix (0755 for a program); 0: the usual ones
    bool encrypted = false;    // format 5: an encryption record, the data scrambled and padded
                               // to whole AES blocks as a cipher would leave it
    bool noCrc = false;        // format 5: no checksum stored
    int64_t statedSize = -1;   // the unpacked size the header states, when not the data's own
    // The packed size the header states, when not the data's own (format 4 marks the header
    // large when the size needs more than 32 bits).
    std::optional<uint64_t> statedPackedSize = std::nullopt;
    bool continued = false;  // the header says the data goes on from a previous volume
};

inline uint32_t Crc32(const std::string& bytes, uint32_t crc = 0) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (unsigned char b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

namespace detail {
inline void Le(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
inline void Vint(std::string& out, uint64_t value) {
    do {
        uint8_t b = value & 0x7F;
        value >>= 7;
        if (value) b |= 0x80;
        out.push_back(static_cast<char>(b));
    } while (value);
}
inline uint32_t DataCrc(const Entry& e) {
    if (e.storedCrc) return *e.storedCrc;
    uint32_t crc = Crc32(e.kind == Kind::File ? e.data : std::string());
    return e.badCrc ? crc ^ 0x5A5A5A5Au : crc;
}
}  // namespace detail

// ---- format 4 ----

// mainFlags: 0x0001 a volume of a set, 0x0010 volumes named "x.partN.rar", 0x0100 the first one.
inline std::string Rar4Begin(uint32_t mainFlags = 0) {
    std::string out("Rar!\x1a\x07\x00", 7);
    std::string main;
    main.push_back('\x73');
    detail::Le(main, mainFlags, 2);
    detail::Le(main, 13, 2);  // header size
    detail::Le(main, 0, 6);   // reserved
    detail::Le(out, Crc32(main) & 0xFFFF, 2);
    return out + main;
}

// The name field of a format-4 header: the name, or both forms of a two-form name.
namespace detail {
inline std::string Rar4NameField(const Entry& e) {
    if (e.unicodeForm.empty()) return e.name;
    std::string field = e.name;
    field.push_back('\0');
    field.push_back('\0');  // the high byte, unused by two-byte characters
    for (size_t i = 0; i < e.unicodeForm.size(); ++i) {
        if (i % 4 == 0) field.push_back('\xAA');  // four codes of "two bytes follow"
        Le(field, e.unicodeForm[i], 2);
    }
    return field;
}
}  // namespace detail

// The piece of an entry's data in one volume: splitFlags 0x01 continued from the previous
// volume, 0x02 continued in the next; unpackedSize and crc describe the whole entry.
namespace detail {
inline std::string Rar4Header(const Entry& e, const std::string& data, uint32_t splitFlags,
                              uint64_t unpackedSize, uint32_t crc) {
    const uint64_t packedSize = e.statedPackedSize.value_or(data.size());
    const bool large = packedSize > 0xFFFFFFFFu || unpackedSize > 0xFFFFFFFFu;
    uint32_t flags = 0x8000 | splitFlags;
    if (e.kind == Kind::Directory) flags |= 0xE0;
    if (e.unicodeName || !e.unicodeForm.empty()) flags |= 0x200;
    const std::string name = Rar4NameField(e);
    if (large) flags |= 0x100;
    uint32_t attr;
    if (e.unixHost) {
        attr = e.kind == Kind::Directory ? 040755 : e.kind == Kind::Symlink ? 0120777 : 0100644;
        if (e.unixMode != 0) attr = (attr & ~0777u) | (e.unixMode & 0777);
    } else {
        attr = e.kind == Kind::Directory ? 0x10 : 0x20;
    }
    std::string h;
    h.push_back('\x74');
    Le(h, flags, 2);
    Le(h, (large ? 40 : 32) + name.size(), 2);
    Le(h, packedSize, 4);
    Le(h, unpackedSize, 4);
    h.push_back(e.unixHost ? 3 : 2);
    Le(h, crc, 4);
    Le(h, (40u << 25) | (1u << 21) | (2u << 16) | (3u << 11) | (4u << 5) | 3u, 4);
    h.push_back(29);      // version needed to unpack
    h.push_back('\x30');  // stored
    Le(h, name.size(), 2);
    Le(h, attr, 4);
    if (large) {
        Le(h, packedSize >> 32, 4);
        Le(h, unpackedSize >> 32, 4);
    }
    h += name;
    std::string out;
    Le(out, Crc32(h) & 0xFFFF, 2);
    return out + h + data;
}
}  // namespace detail

inline std::string Rar4Entry(const Entry& e) {
    const std::string data = (e.kind == Kind::Directory) ? std::string() : e.data;
    return detail::Rar4Header(e, data, e.continued ? 0x01 : 0,
                              e.statedSize >= 0 ? static_cast<uint64_t>(e.statedSize) : data.size(),
                              e.kind == Kind::Symlink ? Crc32(data) : detail::DataCrc(e));
}

// endFlags: 0x0001 another volume follows.
inline std::string Rar4End(uint32_t endFlags = 0) {
    std::string end;
    end.push_back('\x7b');
    detail::Le(end, 0x4000 | endFlags, 2);
    detail::Le(end, 7, 2);
    std::string out;
    detail::Le(out, Crc32(end) & 0xFFFF, 2);
    return out + end;
}

inline std::string Rar4(const std::vector<Entry>& entries) {
    std::string out = Rar4Begin();
    for (const Entry& e : entries) out += Rar4Entry(e);
    return out + Rar4End();
}

// A single-file archive whose second entry says it goes on from a previous volume.  Its names
// have two forms, and sizes and checksums would let each entry pass for the one before it:
// "a.txt" holds "AAAA" but states the size and checksum of "AAAABBBB", the continued "b.txt"
// holds "BBBB" with that checksum too, then come "c.txt" with "CCCC" and "d.txt" with "DDDD".
inline std::string Rar4WithAContinuedEntryInside() {
    auto entry = [](const char* name, const char16_t* wide, std::string data) {
        Entry e{name, std::move(data)};
        e.unicodeForm = wide;
        return e;
    };
    Entry a = entry("a.txt", u"a.txt", "AAAA");
    a.statedSize = 8;
    a.storedCrc = Crc32("AAAABBBB");
    Entry b = entry("b.txt", u"b.txt", "BBBB");
    b.continued = true;
    b.storedCrc = a.storedCrc;  // a piece's checksum covers the whole entry
    return Rar4({a, b, entry("c.txt", u"c.txt", "CCCC"), entry("d.txt", u"d.txt", "DDDD")});
}

// One file entry split over `count` volumes (the contents of each volume file, first first).
inline std::vector<std::string> Rar4Volumes(const Entry& e, size_t count, bool partNames) {
    std::vector<std::string> volumes;
    size_t piece = (e.data.size() + count - 1) / count;
    for (size_t i = 0; i < count; ++i) {
        std::string data = e.data.substr(std::min(i * piece, e.data.size()), piece);
        uint32_t split = (i > 0 ? 0x01 : 0) | (i + 1 < count ? 0x02 : 0);
        // Pieces before the last carry their own checksum, the last one the whole file's.
        uint32_t crc = i + 1 < count ? Crc32(data) : detail::DataCrc(e);
        uint32_t mainFlags = 0x0001 | (partNames ? 0x0010 : 0) | (i == 0 ? 0x0100 : 0);
        volumes.push_back(Rar4Begin(mainFlags) +
                          detail::Rar4Header(e, data, split, e.data.size(), crc) +
                          Rar4End(i + 1 < count ? 0x0001 : 0));
    }
    return volumes;
}

// ---- format 5 ----

namespace detail {
inline std::string Rar5Block(const std::string& body) {
    std::string sized;
    Vint(sized, body.size());
    sized += body;
    std::string out;
    Le(out, Crc32(sized), 4);
    return out + sized;
}
}  // namespace detail

// archiveFlags: 0x1 a volume of a set, 0x2 the volume's number (from 0 for the first) follows.
inline std::string Rar5Begin(uint64_t archiveFlags = 0, uint64_t volumeNumber = 0) {
    std::string main;
    detail::Vint(main, 1);  // main header
    detail::Vint(main, 0);  // header flags
    detail::Vint(main, archiveFlags);
    if (archiveFlags & 0x2) detail::Vint(main, volumeNumber);
    return std::string("Rar!\x1a\x07\x01\x00", 8) + detail::Rar5Block(main);
}

namespace detail {
// Bytes that stand in for ciphertext: the data scrambled, padded with zeros to 16 bytes.
inline std::string Rar5Scrambled(const std::string& data) {
    std::string out = data;
    out.resize((data.size() + 15) / 16 * 16, '\0');
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ (0xA5 + i * 7));
    return out;
}
}  // namespace detail

inline std::string Rar5Entry(const Entry& e) {
    bool link = e.kind == Kind::Symlink || e.kind == Kind::Hardlink;
    const std::string plain = (e.kind == Kind::File) ? e.data : std::string();
    const std::string data = e.encrypted ? detail::Rar5Scrambled(plain) : plain;
    const uint64_t unpacked =
        e.statedSize >= 0 ? static_cast<uint64_t>(e.statedSize) : plain.size();
    std::string extra;
    if (e.encrypted) {
        std::string rec;
        detail::Vint(rec, 1);            // file encryption record
        detail::Vint(rec, 0);            // AES-256
        detail::Vint(rec, 1);            // password check value present
        rec.push_back(15);               // key derivation: 2^15 rounds
        rec += std::string(16, '\x11');  // salt
        rec += std::string(16, '\x22');  // initialisation vector
        rec += std::string(12, '\x33');  // password check value
        detail::Vint(extra, rec.size());
        extra += rec;
    }
    if (link) {
        std::string rec;
        detail::Vint(rec, 5);                                // redirection record
        detail::Vint(rec, e.kind == Kind::Symlink ? 1 : 4);  // Unix link or hard link
        detail::Vint(rec, 0);
        detail::Vint(rec, e.data.size());
        rec += e.data;
        detail::Vint(extra, rec.size());
        extra += rec;
    }
    std::string h;
    detail::Vint(h, 2);  // file header
    detail::Vint(h, (extra.empty() ? 0 : 0x1) | 0x2 | (e.continued ? 0x8 : 0));
    if (!extra.empty()) detail::Vint(h, extra.size());
    detail::Vint(h, e.statedPackedSize.value_or(data.size()));
    detail::Vint(h, (e.kind == Kind::Directory ? 0x1 : 0) | (e.noCrc ? 0 : 0x4));
    detail::Vint(h, unpacked);
    uint32_t mode = e.kind == Kind::Directory ? 040755
                    : e.kind == Kind::Symlink ? 0120777
                                              : 0100644;
    if (e.unixMode != 0) mode = (mode & ~0777u) | (e.unixMode & 0777);
    detail::Vint(h, mode);
    if (!e.noCrc) detail::Le(h, detail::DataCrc(e), 4);
    detail::Vint(h, 0);  // version 0, stored
    detail::Vint(h, 1);  // packed on Unix
    detail::Vint(h, e.name.size());
    h += e.name;
    h += extra;
    return detail::Rar5Block(h) + data;
}

inline std::string Rar5End() {
    std::string end;
    detail::Vint(end, 5);
    detail::Vint(end, 0);
    detail::Vint(end, 0);
    return detail::Rar5Block(end);
}

inline std::string Rar5(const std::vector<Entry>& entries) {
    std::string out = Rar5Begin();
    for (const Entry& e : entries) out += Rar5Entry(e);
    return out + Rar5End();
}

}  // namespace rartest
