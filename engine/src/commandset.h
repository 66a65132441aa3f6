#pragma once
// CCommandSet: turns a command record into a datagram and a datagram back into a record, and
// hands out the process-wide request numbers.
//
// Pack builds the 11-byte header (all zero; the sender then sets sequence, fragments and
// address) and the whole record, or nothing: null when the code does not use the record's
// layout, when a count or text does not fit its 16-bit field, or when the datagram would be
// longer than a receiver accepts.  Parse copies a record out of a datagram only when the
// datagram carries a code of that layout and holds every byte the record and its announced
// entries need; a datagram longer than that parses (the rest is not read).  Both touch only
// their arguments and may run on any thread.

#include "basepackage.h"
#include "commandrecords.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace kestrel {

// Request numbers: one counter for the whole process, starting at a random value so that
// replies to an earlier run, or guessed ones, do not pair with this run's requests.
class SequenceCounter {
public:
    explicit SequenceCounter(uint32_t start) : next_(start) {}
    // The current value, then one more; one atomic step.  Wraps around after 2^32 requests.
    int32_t Next() { return static_cast<int32_t>(next_.fetch_add(1, std::memory_order_relaxed)); }
    static uint32_t RandomStart();

private:
    std::atomic<uint32_t> next_;
};

class CCommandSet {
public:
    // What the protocol fixes about a code: no record, a fixed size, or a fixed head followed by
    // counted entries.  Sizes count from offset 11 (command and status included).
    struct Shape {
        enum Kind { kNone, kFixed, kVariable } kind = kNone;
        uint16_t size = 0;  // the record (fixed) or its head (variable)
    };
    static Shape ShapeOf(uint8_t code);

    static std::unique_ptr<CBasePackage> Pack(uint8_t code, const EmptyRecord& record);
    static std::unique_ptr<CBasePackage> Pack(uint8_t code, const RegisterRecord& record);
    static std::unique_ptr<CBasePackage> Pack(uint8_t code, const ClientIdRecord& record);
    static std::unique_ptr<CBasePackage> Pack(uint8_t code, const LoginRecord& record);
    static std::unique_ptr<CBasePackage> Pack(uint8_t code, const ResultRecord& record);
    static std::unique_ptr<CBasePackage> Pack(uint8_t code, const KeepAliveRespRecord& record);
    static std::unique_ptr<CBasePackage> Pack(uint8_t code, const AddressPortRecord& record);
    static std::unique_ptr<CBasePackage> Pack(uint8_t code, const UpdateAddressRecord& record);
    static std::unique_ptr<CBasePackage> Pack(uint8_t code, const CallMeRecord& record);
    static std::unique_ptr<CBasePackage> Pack(uint8_t code, const CallMeNotifyRecord& record);
    static std::unique_ptr<CBasePackage> Pack(uint8_t code, const FileHashRecord& record);
    static std::unique_ptr<CBasePackage> Pack(uint8_t code, const GetDataRecord& record);
    static std::unique_ptr<CBasePackage> Pack(uint8_t code, const PeerProbeRecord& record);
    static std::unique_ptr<CBasePackage> Pack(uint8_t code, const PeerProbeRespRecord& record);
    static std::unique_ptr<CBasePackage> Pack(uint8_t code, const OpaqueRecord& record);
    static std::unique_ptr<CBasePackage> Pack(uint8_t code, const ServerListRecord& record);
    static std::unique_ptr<CBasePackage> Pack(uint8_t code, const ReportResRecord& record);
    static std::unique_ptr<CBasePackage> Pack(uint8_t code, const PeerSourceListRecord& record);
    static std::unique_ptr<CBasePackage> Pack(uint8_t code, const UrlSourceListRecord& record);
    static std::unique_ptr<CBasePackage> Pack(uint8_t code, const PartListRecord& record);
    static std::unique_ptr<CBasePackage> Pack(uint8_t code, const DataRecord& record);

    static bool Parse(const CBasePackage* package, EmptyRecord& record);
    static bool Parse(const CBasePackage* package, RegisterRecord& record);
    static bool Parse(const CBasePackage* package, ClientIdRecord& record);
    static bool Parse(const CBasePackage* package, LoginRecord& record);
    static bool Parse(const CBasePackage* package, ResultRecord& record);
    static bool Parse(const CBasePackage* package, KeepAliveRespRecord& record);
    static bool Parse(const CBasePackage* package, AddressPortRecord& record);
    static bool Parse(const CBasePackage* package, UpdateAddressRecord& record);
    static bool Parse(const CBasePackage* package, CallMeRecord& record);
    static bool Parse(const CBasePackage* package, CallMeNotifyRecord& record);
    static bool Parse(const CBasePackage* package, FileHashRecord& record);
    static bool Parse(const CBasePackage* package, GetDataRecord& record);
    static bool Parse(const CBasePackage* package, PeerProbeRecord& record);
    static bool Parse(const CBasePackage* package, PeerProbeRespRecord& record);
    static bool Parse(const CBasePackage* package, OpaqueRecord& record);
    // A short datagram also logs "command length is too short".
    static bool Parse(const CBasePackage* package, ServerListRecord& record);
    static bool Parse(const CBasePackage* package, ReportResRecord& record);
    static bool Parse(const CBasePackage* package, PeerSourceListRecord& record);
    static bool Parse(const CBasePackage* package, UrlSourceListRecord& record);
    static bool Parse(const CBasePackage* package, PartListRecord& record);
    // Also refuses a data length above DEFAULT_DATA_PACKAGE_SIZE.
    static bool Parse(const CBasePackage* package, DataRecord& record);

    // The process-wide request number.
    static int32_t NextSequence();

    // A request of one fragment to `to` with the next request number, ready to send; null when
    // the record does not pack.
    template <typename Record>
    static std::unique_ptr<CBasePackage> PackTo(uint8_t code, const Record& record,
                                                const CCommunicationAddr& to) {
        std::unique_ptr<CBasePackage> package = Pack(code, record);
        if (!package) return nullptr;
        package->SetSequence(NextSequence());
        package->SetFragmentCount(1);
        package->SetFragmentIndex(0);
        package->SetAddress(to);
        return package;
    }
};

}  // namespace kestrel
