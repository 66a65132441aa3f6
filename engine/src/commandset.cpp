/*
 * Converts between the typed command records and the bytes of a UDP datagram, one overload pair
 * for each record layout. On the way out, Pack checks the code, a Writer collects the fields in
 * wire order, and Finish puts a zeroed header, the command and the status in front of them. On the
 * way in, Parse checks the code and the length, then a Reader takes the same fields in the same
 * order. The two sides agree only through that order and the shared code lists, so a layout change
 * has to be made in both and in the size table of ShapeOf. Apart from the request counter, nothing
 * here keeps state between calls.
 */
#include "commandset.h"

#include "baselog.h"
#include "communicationaddr.h"

#include "platform/byteorder.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>

namespace kestrel {

namespace {

// The local static is built on the first call, and the language makes that step thread-safe, so
// concurrent first callers share one counter and one random start.
SequenceCounter& ProcessCounter() {
    static SequenceCounter counter(SequenceCounter::RandomStart());
    return counter;
}

bool OneOf(uint8_t code, std::initializer_list<uint8_t> codes) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Little-endian writer of a record's fields after command and status.
class Writer {
public:
    // The writers return *this so that a Pack body can chain the fields in the order they go on
    // the wire.
    Writer& U8(uint8_t v) {
        bytes_.push_back(v);
        return *this;
    }
    Writer& U16(uint16_t v) {
        uint8_t bytes[2];
        platform::PutLe(bytes, v);
        bytes_.insert(bytes_.end(), bytes, bytes + 2);
        return *this;
    }
    Writer& U64(uint64_t v) {
        uint8_t bytes[8];
        platform::PutLe(bytes, v);
        bytes_.insert(bytes_.end(), bytes, bytes + 8);
        return *this;
    }
    // Copies n raw bytes without a length in front; the reader must know n from the layout or from
    // a count written earlier. With n zero nothing is added.
    Writer& Bytes(const uint8_t* p, size_t n) {
        bytes_.insert(bytes_.end(), p, p + n);
        return *this;
    }
    // Writes the 17-byte block: 1 family byte, 12 zero bytes and 4 address bytes. The address
    // bytes are copied as they stand, since they are already in network order and must not pass
    // through the little-endian writers.
    Writer& Address(const AddressBlock& a) {
        U8(a.family);
        bytes_.insert(bytes_.end(), 12, 0);
        return Bytes(a.ipv4.data(), 4);
    }
    // A 16-bit length and the text; false when the length does not fit.
    bool Text(const std::string& text) {
        // The check comes before the cast, which would otherwise cut the length: a text of 65536
        // bytes would announce 0 and the reader would take its bytes for the next field. Nothing
        // has been written when this returns false.
        if (text.size() > std::numeric_limits<uint16_t>::max()) return false;
        U16(static_cast<uint16_t>(text.size()));
        Bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        return true;
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// Header, command, status (unless the record is the command byte alone) and the fields; null
// when the datagram would exceed what receivers accept.
std::unique_ptr<CBasePackage> Finish(uint8_t code, const Writer& fields, bool withStatus = true) {
    // Counts the whole datagram before anything is allocated. A login has 46 field bytes, so 11 +
    // 1 + 1 + 46 = 59.
    const size_t length =
        CBasePackage::kHeaderSize + 1 + (withStatus ? 1 : 0) + fields.bytes().size();
    if (length > CBasePackage::kMaxDatagramSize) return nullptr;
    auto package = std::make_unique<CBasePackage>(CBasePackage::kDefaultCapacity);
    // The zeroed array supplies both the empty header and a status of 0; only the command byte is
    // filled in. Without a status, 12 of its 13 bytes are used.
    uint8_t head[CBasePackage::kHeaderSize + 2] = {};
    head[CBasePackage::kHeaderSize] = code;
    uint32_t headLength = CBasePackage::kHeaderSize + (withStatus ? 2 : 1);
    // An Append that takes fewer bytes than it was given discards the package, so a caller gets a
    // whole record or null.
    if (package->Append(head, headLength) != headLength) return nullptr;
    const auto& bytes = fields.bytes();
    const uint32_t n = static_cast<uint32_t>(bytes.size());
    if (n && package->Append(bytes.data(), n) != n) return nullptr;
    return package;
}

// Bounds-checked little-endian reader over a received datagram, starting behind command and
// status.  Every read fails once the datagram has ended, and the failure sticks.
class Reader {
public:
    // Keeps a pointer to the package's bytes, not a copy, so the package must outlive the reader
    // and stay unchanged meanwhile. Reading starts at offset 13, behind the 11 header bytes, the
    // command and the status.
    explicit Reader(const CBasePackage& package)
        : data_(package.GetData(0)),
          length_(package.GetLength()),
          at_(CBasePackage::kHeaderSize + 2) {}

    // Tests whether n more bytes can be read, without marking a failure itself. The test at_ <=
    // length_ must come before the subtraction: a 12-byte datagram with at_ at 13 would otherwise
    // wrap to a huge unsigned remainder. After an earlier failed read the answer is false even for
    // n = 0.
    bool Has(size_t n) const { return ok_ && data_ && at_ <= length_ && length_ - at_ >= n; }
    bool ok() const { return ok_; }

    // A failed read returns 0 and does not move the position. That 0 looks like a real value, so
    // callers must ask ok() before they rely on what they read.
    uint8_t U8() {
        if (!Need(1)) return 0;
        return data_[at_++];
    }
    uint16_t U16() {
        if (!Need(2)) return 0;
        const auto v = platform::GetLe<uint16_t>(data_ + at_);
        at_ += 2;
        return v;
    }
    uint64_t U64() {
        if (!Need(8)) return 0;
        const auto v = platform::GetLe<uint64_t>(data_ + at_);
        at_ += 8;
        return v;
    }
    // The size of the array decides how much is read: 16 bytes for a hash or machine code, 4 for
    // an IPv4 address. On failure the array keeps its old contents.
    template <size_t N>
    void Bytes(std::array<uint8_t, N>& out) {
        if (!Need(N)) return;
        std::memcpy(out.data(), data_ + at_, N);
        at_ += N;
    }
    void Bytes(std::vector<uint8_t>& out, size_t n) {
        if (!Need(n)) return;
        out.assign(data_ + at_, data_ + at_ + n);
        at_ += n;
    }
    void Skip(size_t n) { Need(n) ? void(at_ += n) : void(); }
    // Mirrors Writer::Address. The twelve bytes in the middle are passed over without a look at
    // their values, and the family is handed on as received.
    AddressBlock Address() {
        AddressBlock a;
        a.family = U8();
        Skip(12);
        Bytes(a.ipv4);
        return a;
    }
    std::string Text() {
        // If the length itself cannot be read, n is 0 and the Need below still fails because the
        // failure sticks; a genuine length of 0 passes and gives an empty text.
        uint16_t n = U16();
        if (!Need(n)) return {};
        std::string text(reinterpret_cast<const char*>(data_ + at_), n);
        at_ += n;
        return text;
    }

private:
    // The one place where ok_ is cleared. Nothing sets it again, so a parser can read a run of
    // fields and check ok() once at the end.
    bool Need(size_t n) {
        if (!Has(n)) ok_ = false;
        return ok_;
    }

    const uint8_t* data_;
    size_t length_;
    size_t at_;
    bool ok_ = true;
};

// The package carries one of the codes and at least `size` record bytes.
bool Fits(const CBasePackage* package, std::initializer_list<uint8_t> codes, uint16_t size) {
    // The size counts from offset 11, command and status included, as in ShapeOf. For a size of 20
    // the datagram must have at least 31 bytes; a longer one is accepted too.
    return package && OneOf(package->GetCommand(), codes) &&
           package->GetLength() >= CBasePackage::kHeaderSize + size;
}

// Each list names the codes that share one layout and is used by both Pack and Parse, so adding a
// code opens both directions at once. All codes in a list have the same size in ShapeOf except the
// two opaque ones.
constexpr std::initializer_list<uint8_t> kEmptyCodes = {2, 32, 34, 35, 38, 39, 42, 44, 45, 51};
constexpr std::initializer_list<uint8_t> kClientIdCodes = {1, 20, 48};
constexpr std::initializer_list<uint8_t> kResultCodes = {17, 47, 65, 19, 67, 68, 69, 70, 71};
constexpr std::initializer_list<uint8_t> kAddressPortCodes = {33, 36, 40, 43, 49};
constexpr std::initializer_list<uint8_t> kFileHashCodes = {80, 84, 86};
constexpr std::initializer_list<uint8_t> kOpaqueCodes = {18, 66};

}  // namespace

AddressBlock AddressBlock::FromText(const std::string& text) {
    AddressBlock block;
    // On a text that does not parse, the bytes are cleared again, so the result does not depend on
    // what ParseIpv4 may have left in them.
    if (!ParseIpv4(text, block.ipv4.data())) block.ipv4.fill(0);
    return block;
}

std::string AddressBlock::ToText() const {
    // Only the four address bytes are turned into text; the family plays no part.
    return Ipv4Text(ipv4.data());
}

uint32_t SequenceCounter::RandomStart() {
    std::random_device device;
    return static_cast<uint32_t>(device());
}

int32_t CCommandSet::NextSequence() {
    return ProcessCounter().Next();
}

// Looks the code up in a table of record sizes. The fixed-size parsers repeat these sizes as
// literals, so the two must be kept equal. CMD_LOGIN shows how a size adds up: 2 for command and
// status, 17 address, 2 port, 8 client id, 2 union id, 16 machine code and 1 reason make 48.
CCommandSet::Shape CCommandSet::ShapeOf(uint8_t code) {
    struct Entry {
        uint8_t code;
        Shape::Kind kind;
        uint16_t size;
    };
    using K = Shape::Kind;
    static constexpr Entry kShapes[] = {
        {0, K::kFixed, 20},     {1, K::kFixed, 10},     {2, K::kFixed, 2},     {3, K::kVariable, 4},
        {16, K::kFixed, 48},    {17, K::kFixed, 3},     {18, K::kFixed, 10},   {19, K::kFixed, 3},
        {20, K::kFixed, 10},    {21, K::kFixed, 11},    {32, K::kFixed, 2},    {33, K::kFixed, 21},
        {34, K::kFixed, 2},     {35, K::kFixed, 2},     {36, K::kFixed, 21},   {38, K::kFixed, 2},
        {39, K::kFixed, 2},     {40, K::kFixed, 21},    {42, K::kFixed, 2},    {43, K::kFixed, 21},
        {44, K::kFixed, 2},     {45, K::kFixed, 2},     {46, K::kFixed, 11},   {47, K::kFixed, 3},
        {48, K::kFixed, 10},    {49, K::kFixed, 21},    {50, K::kFixed, 18},   {51, K::kFixed, 2},
        {52, K::kFixed, 29},    {64, K::kVariable, 12}, {65, K::kFixed, 3},    {66, K::kFixed, 1},
        {67, K::kFixed, 3},     {68, K::kFixed, 3},     {69, K::kFixed, 3},    {70, K::kFixed, 3},
        {71, K::kFixed, 3},     {80, K::kFixed, 18},    {81, K::kVariable, 4}, {84, K::kFixed, 18},
        {85, K::kVariable, 4},  {86, K::kFixed, 18},    {87, K::kVariable, 4}, {96, K::kFixed, 28},
        {97, K::kVariable, 29}, {112, K::kFixed, 20},   {113, K::kFixed, 19},
    };
    for (const Entry& e : kShapes)
        if (e.code == code) return {e.kind, e.size};
    // A code missing from the table, such as 82 or 255, gets the default shape: kNone with size 0.
    return {};
}

// ---- packing ----

std::unique_ptr<CBasePackage> CCommandSet::Pack(uint8_t code, const EmptyRecord&) {
    // The record holds nothing, so an empty Writer is enough and Finish produces just the 13 bytes
    // of header, command and status.
    return OneOf(code, kEmptyCodes) ? Finish(code, Writer()) : nullptr;
}

std::unique_ptr<CBasePackage> CCommandSet::Pack(uint8_t code, const RegisterRecord& r) {
    if (code != CMD_REGISTER) return nullptr;
    Writer w;
    w.U16(r.unionId).Bytes(r.machineCode.data(), r.machineCode.size());
    return Finish(code, w);
}

std::unique_ptr<CBasePackage> CCommandSet::Pack(uint8_t code, const ClientIdRecord& r) {
    if (!OneOf(code, kClientIdCodes)) return nullptr;
    Writer w;
    w.U64(r.clientId);
    return Finish(code, w);
}

std::unique_ptr<CBasePackage> CCommandSet::Pack(uint8_t code, const LoginRecord& r) {
    if (code != CMD_LOGIN) return nullptr;
    Writer w;
    w.Address(r.address).U16(r.port).U64(r.clientId).U16(r.unionId);
    w.Bytes(r.machineCode.data(), r.machineCode.size()).U8(r.reason);
    return Finish(code, w);
}

std::unique_ptr<CBasePackage> CCommandSet::Pack(uint8_t code, const ResultRecord& r) {
    if (!OneOf(code, kResultCodes)) return nullptr;
    Writer w;
    w.U8(r.result);
    return Finish(code, w);
}

std::unique_ptr<CBasePackage> CCommandSet::Pack(uint8_t code, const KeepAliveRespRecord& r) {
    if (code != CMD_KEEP_ALIVE_RESP) return nullptr;
    Writer w;
    // The eight unread bytes are sent as well, because receivers check for the full 11-byte
    // record.
    w.U8(r.loginState).Bytes(r.unread.data(), r.unread.size());
    return Finish(code, w);
}

std::unique_ptr<CBasePackage> CCommandSet::Pack(uint8_t code, const AddressPortRecord& r) {
    if (!OneOf(code, kAddressPortCodes)) return nullptr;
    Writer w;
    w.Address(r.address).U16(r.port);
    return Finish(code, w);
}

std::unique_ptr<CBasePackage> CCommandSet::Pack(uint8_t code, const UpdateAddressRecord& r) {
    if (code != CMD_UPDATE_ADDRESS) return nullptr;
    Writer w;
    w.U64(r.clientId).U8(r.natClass);
    return Finish(code, w);
}

std::unique_ptr<CBasePackage> CCommandSet::Pack(uint8_t code, const CallMeRecord& r) {
    if (code != CMD_CALL_ME) return nullptr;
    Writer w;
    w.U64(r.callerId).U64(r.calledId);
    return Finish(code, w);
}

std::unique_ptr<CBasePackage> CCommandSet::Pack(uint8_t code, const CallMeNotifyRecord& r) {
    if (code != CMD_CALL_ME_NOTIFY) return nullptr;
    Writer w;
    w.U64(r.callerId).Address(r.address).U16(r.port);
    return Finish(code, w);
}

std::unique_ptr<CBasePackage> CCommandSet::Pack(uint8_t code, const FileHashRecord& r) {
    if (!OneOf(code, kFileHashCodes)) return nullptr;
    Writer w;
    w.Bytes(r.hash.data(), r.hash.size());
    return Finish(code, w);
}

std::unique_ptr<CBasePackage> CCommandSet::Pack(uint8_t code, const GetDataRecord& r) {
    if (code != CMD_GET_DATA) return nullptr;
    Writer w;
    w.Bytes(r.hash.data(), r.hash.size()).U64(r.offset).U16(r.length);
    return Finish(code, w);
}

std::unique_ptr<CBasePackage> CCommandSet::Pack(uint8_t code, const PeerProbeRecord& r) {
    if (code != CMD_PEER_PROBE) return nullptr;
    Writer w;
    w.Bytes(r.hash.data(), r.hash.size()).U16(r.partIndex);
    return Finish(code, w);
}

std::unique_ptr<CBasePackage> CCommandSet::Pack(uint8_t code, const PeerProbeRespRecord& r) {
    if (code != CMD_PEER_PROBE_RESP) return nullptr;
    Writer w;
    // The part hash is written whatever the result is: the record has a fixed 19 bytes, and
    // leaving the hash out would make Parse refuse it.
    w.U8(r.result).Bytes(r.partHash.data(), r.partHash.size());
    return Finish(code, w);
}

std::unique_ptr<CBasePackage> CCommandSet::Pack(uint8_t code, const OpaqueRecord& r) {
    // This check also protects the subtraction below, since both opaque codes have a size of at
    // least 1.
    if (!OneOf(code, kOpaqueCodes)) return nullptr;
    // The bytes after the command byte, cut or zero-filled to the record's size.
    std::vector<uint8_t> rest(ShapeOf(code).size - 1u, 0);
    // Copies only as many bytes as both sides have. For code 18 the target is 9 bytes: 12 given
    // bytes lose the last 3, and 4 given bytes are followed by 5 zeros.
    std::copy_n(r.bytes.begin(), std::min(rest.size(), r.bytes.size()), rest.begin());
    // Code 66 has size 1, the command byte alone, so nothing remains and even the status byte is
    // left out.
    if (rest.empty()) return Finish(code, Writer(), false);
    Writer w;
    // The first of the remaining bytes stands where the status goes, and Finish writes that as 0.
    // So only the bytes after it go in as fields, and SetStatus puts the first one in place
    // afterwards.
    w.Bytes(rest.data() + 1, rest.size() - 1);
    auto package = Finish(code, w);
    if (package) package->SetStatus(rest[0]);
    return package;
}

std::unique_ptr<CBasePackage> CCommandSet::Pack(uint8_t code, const ServerListRecord& r) {
    // The count is checked before it is cast to its 16-bit field. Passing here does not mean that
    // the list fits a datagram; Finish decides that from the bytes actually written.
    if (code != CMD_GET_SERVER_LIST_RESP || r.entries.size() > 0xFFFF) return nullptr;
    Writer w;
    w.U16(static_cast<uint16_t>(r.entries.size()));
    for (const auto& e : r.entries) {
        w.U8(e.type).U16(e.port);
        // One host too long for its length field drops the whole list, not just that entry.
        if (!w.Text(e.host)) return nullptr;
    }
    return Finish(code, w);
}

std::unique_ptr<CBasePackage> CCommandSet::Pack(uint8_t code, const ReportResRecord& r) {
    if (code != CMD_REPORT_RES || r.hashes.size() > 0xFFFF) return nullptr;
    Writer w;
    // The count must precede the hashes, because the parser uses it to work out how many 16-byte
    // entries follow. Two hashes give a record of 12 + 32 = 44 bytes.
    w.U64(r.clientId).U16(static_cast<uint16_t>(r.hashes.size()));
    for (const auto& h : r.hashes) w.Bytes(h.data(), h.size());
    return Finish(code, w);
}

std::unique_ptr<CBasePackage> CCommandSet::Pack(uint8_t code, const PeerSourceListRecord& r) {
    if (code != CMD_SEARCH_PEER_SOURCE_RESP || r.entries.size() > 0xFFFF) return nullptr;
    Writer w;
    w.U16(static_cast<uint16_t>(r.entries.size()));
    // Each entry takes 8 + 1 + 17 + 2 = 28 bytes, the figure the parser multiplies by the count.
    for (const auto& e : r.entries) w.U64(e.clientId).U8(e.natClass).Address(e.address).U16(e.port);
    return Finish(code, w);
}

std::unique_ptr<CBasePackage> CCommandSet::Pack(uint8_t code, const UrlSourceListRecord& r) {
    if (code != CMD_SEARCH_URL_SOURCE_RESP || r.entries.size() > 0xFFFF) return nullptr;
    Writer w;
    w.U16(static_cast<uint16_t>(r.entries.size()));
    for (const auto& e : r.entries)
        if (!w.Text(e.url) || !w.Text(e.second)) return nullptr;
    return Finish(code, w);
}

std::unique_ptr<CBasePackage> CCommandSet::Pack(uint8_t code, const PartListRecord& r) {
    if (code != CMD_GET_RES_INFO_RESP || r.parts.size() > 0xFFFF) return nullptr;
    Writer w;
    w.U16(static_cast<uint16_t>(r.parts.size()));
    for (uint16_t part : r.parts) w.U16(part);
    return Finish(code, w);
}

std::unique_ptr<CBasePackage> CCommandSet::Pack(uint8_t code, const DataRecord& r) {
    if (code != CMD_DATA || r.data.size() > DEFAULT_DATA_PACKAGE_SIZE) return nullptr;
    static constexpr uint8_t kZero[16] = {};
    Writer w;
    // The two zero runs fill 16 and 8 bytes that Parse skips; they keep the result and the length
    // at their places. With command and status the head is 2 + 16 + 1 + 8 + 2 = 29 bytes, so a
    // full fragment of 1300 data bytes makes a datagram of 11 + 29 + 1300 = 1340. Empty data is
    // allowed and leaves the head alone.
    w.Bytes(kZero, 16).U8(r.result).Bytes(kZero, 8).U16(static_cast<uint16_t>(r.data.size()));
    w.Bytes(r.data.data(), r.data.size());
    return Finish(code, w);
}

// ---- parsing ----

bool CCommandSet::Parse(const CBasePackage* p, EmptyRecord&) {
    return Fits(p, kEmptyCodes, 2);
}

bool CCommandSet::Parse(const CBasePackage* p, RegisterRecord& r) {
    // The fixed-size parsers share this pattern: Fits has already required every byte that is read
    // below, so the fields can go straight into the caller's record, which stays untouched when
    // Fits refuses.
    if (!Fits(p, {CMD_REGISTER}, 20)) return false;
    Reader in(*p);
    r.unionId = in.U16();
    in.Bytes(r.machineCode);
    return in.ok();
}

bool CCommandSet::Parse(const CBasePackage* p, ClientIdRecord& r) {
    if (!Fits(p, kClientIdCodes, 10)) return false;
    Reader in(*p);
    r.clientId = in.U64();
    return in.ok();
}

bool CCommandSet::Parse(const CBasePackage* p, LoginRecord& r) {
    if (!Fits(p, {CMD_LOGIN}, 48)) return false;
    Reader in(*p);
    // The fields must be read in exactly the order in which Pack wrote them; the bytes carry no
    // tags, so a swapped pair would still parse and give wrong values.
    r.address = in.Address();
    r.port = in.U16();
    r.clientId = in.U64();
    r.unionId = in.U16();
    in.Bytes(r.machineCode);
    r.reason = in.U8();
    return in.ok();
}

bool CCommandSet::Parse(const CBasePackage* p, ResultRecord& r) {
    if (!Fits(p, kResultCodes, 3)) return false;
    Reader in(*p);
    r.result = in.U8();
    return in.ok();
}

bool CCommandSet::Parse(const CBasePackage* p, KeepAliveRespRecord& r) {
    if (!Fits(p, {CMD_KEEP_ALIVE_RESP}, 11)) return false;
    Reader in(*p);
    r.loginState = in.U8();
    in.Bytes(r.unread);
    return in.ok();
}

bool CCommandSet::Parse(const CBasePackage* p, AddressPortRecord& r) {
    if (!Fits(p, kAddressPortCodes, 21)) return false;
    Reader in(*p);
    r.address = in.Address();
    r.port = in.U16();
    return in.ok();
}

bool CCommandSet::Parse(const CBasePackage* p, UpdateAddressRecord& r) {
    if (!Fits(p, {CMD_UPDATE_ADDRESS}, 11)) return false;
    Reader in(*p);
    r.clientId = in.U64();
    r.natClass = in.U8();
    return in.ok();
}

bool CCommandSet::Parse(const CBasePackage* p, CallMeRecord& r) {
    if (!Fits(p, {CMD_CALL_ME}, 18)) return false;
    Reader in(*p);
    r.callerId = in.U64();
    r.calledId = in.U64();
    return in.ok();
}

bool CCommandSet::Parse(const CBasePackage* p, CallMeNotifyRecord& r) {
    if (!Fits(p, {CMD_CALL_ME_NOTIFY}, 29)) return false;
    Reader in(*p);
    r.callerId = in.U64();
    r.address = in.Address();
    r.port = in.U16();
    return in.ok();
}

bool CCommandSet::Parse(const CBasePackage* p, FileHashRecord& r) {
    if (!Fits(p, kFileHashCodes, 18)) return false;
    Reader in(*p);
    in.Bytes(r.hash);
    return in.ok();
}

bool CCommandSet::Parse(const CBasePackage* p, GetDataRecord& r) {
    if (!Fits(p, {CMD_GET_DATA}, 28)) return false;
    Reader in(*p);
    in.Bytes(r.hash);
    r.offset = in.U64();
    r.length = in.U16();
    return in.ok();
}

bool CCommandSet::Parse(const CBasePackage* p, PeerProbeRecord& r) {
    if (!Fits(p, {CMD_PEER_PROBE}, 20)) return false;
    Reader in(*p);
    in.Bytes(r.hash);
    r.partIndex = in.U16();
    return in.ok();
}

bool CCommandSet::Parse(const CBasePackage* p, PeerProbeRespRecord& r) {
    if (!Fits(p, {CMD_PEER_PROBE_RESP}, 19)) return false;
    Reader in(*p);
    r.result = in.U8();
    in.Bytes(r.partHash);
    return in.ok();
}

bool CCommandSet::Parse(const CBasePackage* p, OpaqueRecord& r) {
    if (!p || !OneOf(p->GetCommand(), kOpaqueCodes)) return false;
    // The two opaque codes differ in size, so it comes from the table instead of a literal.
    const uint16_t size = ShapeOf(p->GetCommand()).size;
    if (p->GetLength() < CBasePackage::kHeaderSize + size) return false;
    // Starts at the status byte, which a Reader would skip but which belongs to these bytes. Code
    // 18 yields 9 bytes and code 66 none; a null pointer gives an empty range and so an empty
    // vector.
    const uint8_t* first = p->GetData(CBasePackage::kHeaderSize + 1);
    r.bytes.assign(first, first ? first + (size - 1) : first);
    return true;
}

bool CCommandSet::Parse(const CBasePackage* p, ServerListRecord& r) {
    if (!p || p->GetCommand() != CMD_GET_SERVER_LIST_RESP) return false;
    Reader in(*p);
    uint16_t count = in.U16();
    // Entries are gathered in a local vector and moved over only at the end, so a list that breaks
    // off halfway leaves the caller's record as it was.
    std::vector<ServerListRecord::Entry> entries;
    // Host names vary in length, so the bytes needed cannot be computed from the count beforehand.
    // The loop stops at the first failed read instead: a count of 65535 in a short datagram costs
    // no more entries than its bytes can hold.
    for (uint16_t i = 0; i < count && in.ok(); ++i) {
        ServerListRecord::Entry e;
        e.type = in.U8();
        e.port = in.U16();
        e.host = in.Text();
        // Skips an entry whose fields ran past the end, as its values would be partly zeros.
        if (in.ok()) entries.push_back(std::move(e));
    }
    if (!in.ok() || p->GetLength() < CBasePackage::kHeaderSize + 4) {
        LogPrint("command length is too short\n");
        return false;
    }
    r.entries = std::move(entries);
    return true;
}

bool CCommandSet::Parse(const CBasePackage* p, ReportResRecord& r) {
    if (!p || p->GetCommand() != CMD_REPORT_RES) return false;
    Reader in(*p);
    uint64_t clientId = in.U64();
    uint16_t count = in.U16();
    // Tests the announced size before anything is allocated: a count of 65535 would need 1,048,560
    // bytes. If the id or the count could not be read, the count is 0 but Has is still false, so a
    // cut-off head does not pass for an empty list.
    if (!in.Has(static_cast<size_t>(count) * 16)) return false;
    r.clientId = clientId;
    r.hashes.assign(count, FileHash{});
    for (auto& h : r.hashes) in.Bytes(h);
    return in.ok();
}

bool CCommandSet::Parse(const CBasePackage* p, PeerSourceListRecord& r) {
    if (!p || p->GetCommand() != CMD_SEARCH_PEER_SOURCE_RESP) return false;
    Reader in(*p);
    uint16_t count = in.U16();
    // Entries have a fixed 28 bytes here, so one test covers them all: two entries need 56 bytes
    // behind the 15 of header, command, status and count.
    if (!in.Has(static_cast<size_t>(count) * 28)) return false;
    r.entries.assign(count, {});
    for (auto& e : r.entries) {
        e.clientId = in.U64();
        e.natClass = in.U8();
        e.address = in.Address();
        e.port = in.U16();
    }
    return in.ok();
}

bool CCommandSet::Parse(const CBasePackage* p, UrlSourceListRecord& r) {
    if (!p || p->GetCommand() != CMD_SEARCH_URL_SOURCE_RESP) return false;
    Reader in(*p);
    uint16_t count = in.U16();
    std::vector<UrlSourceListRecord::Entry> entries;
    // Works like the server list: two texts of unknown length per entry, read until the count is
    // reached or a read fails, and handed over only when all were read.
    for (uint16_t i = 0; i < count && in.ok(); ++i) {
        UrlSourceListRecord::Entry e;
        e.url = in.Text();
        e.second = in.Text();
        if (in.ok()) entries.push_back(std::move(e));
    }
    if (!in.ok()) return false;
    r.entries = std::move(entries);
    return true;
}

bool CCommandSet::Parse(const CBasePackage* p, PartListRecord& r) {
    if (!p || p->GetCommand() != CMD_GET_RES_INFO_RESP) return false;
    Reader in(*p);
    uint16_t count = in.U16();
    // Each part index takes 2 bytes. A count of 0 is valid and leaves an empty list.
    if (!in.Has(static_cast<size_t>(count) * 2)) return false;
    r.parts.assign(count, 0);
    for (auto& part : r.parts) part = in.U16();
    return in.ok();
}

bool CCommandSet::Parse(const CBasePackage* p, DataRecord& r) {
    if (!p || p->GetCommand() != CMD_DATA) return false;
    Reader in(*p);
    in.Skip(16);
    uint8_t result = in.U8();
    in.Skip(8);
    uint16_t length = in.U16();
    // All three tests come before the record is changed. The length has to match the bytes really
    // present: an announced 100 with 80 left is refused, while with 120 left the last 20 are
    // ignored.
    if (!in.ok() || length > DEFAULT_DATA_PACKAGE_SIZE || !in.Has(length)) return false;
    r.result = result;
    // Replaces the old contents of r.data, so a record can be reused from one fragment to the
    // next.
    in.Bytes(r.data, length);
    return in.ok();
}

}  // namespace kestrel
