#pragma once
// The command records of the engine's UDP protocol: every code the engine knows, and the fields
// of each record in wire order.  A record starts at datagram offset 11 with its command code and
// a status byte (0 as sent, never read); the structures below hold the fields after those two.
//
// Wire conventions: integers little-endian; ports 16-bit; client ids 64-bit; texts carry no NUL
// and stand behind a 16-bit length; an address block is 17 bytes (family 4, twelve zero bytes,
// the IPv4 address in network byte order), of which receivers read the family and the last 4.
//
// Several codes share one layout (the empty record, the one-byte result, the address-and-port
// reply, ...); CCommandSet packs and parses a layout only for the codes that use it.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrel {

enum CommandCode : uint8_t {
    CMD_REGISTER = 0,
    CMD_REGISTER_RESP = 1,
    CMD_GET_SERVER_LIST = 2,
    CMD_GET_SERVER_LIST_RESP = 3,
    CMD_LOGIN = 16,
    CMD_LOGIN_RESP = 17,
    CMD_RESERVED_18 = 18,
    CMD_RESERVED_19 = 19,
    CMD_KEEP_ALIVE = 20,
    CMD_KEEP_ALIVE_RESP = 21,
    CMD_NAT_UDP_TEST = 32,
    CMD_NAT_UDP_TEST_RESP = 33,
    CMD_NAT_OPEN_TEST = 34,
    CMD_NAT_OPEN_TEST_RESP = 35,
    CMD_NAT_OPEN_TEST_ADDR = 36,
    CMD_NAT_FULL_TEST = 38,
    CMD_NAT_FULL_TEST_RESP = 39,
    CMD_NAT_FULL_TEST_ADDR = 40,
    CMD_NAT_SYMMETRIC_TEST = 42,
    CMD_NAT_SYMMETRIC_TEST_RESP = 43,
    CMD_NAT_RESTRICTED_TEST = 44,
    CMD_NAT_RESTRICTED_TEST_RESP = 45,
    CMD_UPDATE_ADDRESS = 46,
    CMD_UPDATE_ADDRESS_RESP = 47,
    CMD_LOCAL_ADDRESS = 48,
    CMD_LOCAL_ADDRESS_RESP = 49,
    CMD_CALL_ME = 50,
    CMD_CALL_ME_RESP = 51,
    CMD_CALL_ME_NOTIFY = 52,
    CMD_REPORT_RES = 64,
    CMD_REPORT_RES_RESP = 65,
    CMD_RESERVED_66 = 66,
    CMD_RESERVED_67 = 67,
    CMD_RESERVED_68 = 68,
    CMD_RESERVED_69 = 69,
    CMD_RESERVED_70 = 70,
    CMD_RESERVED_71 = 71,
    CMD_SEARCH_PEER_SOURCE = 80,
    CMD_SEARCH_PEER_SOURCE_RESP = 81,
    CMD_SEARCH_URL_SOURCE = 84,
    CMD_SEARCH_URL_SOURCE_RESP = 85,
    CMD_GET_RES_INFO = 86,
    CMD_GET_RES_INFO_RESP = 87,
    CMD_GET_DATA = 96,
    CMD_DATA = 97,
    CMD_PEER_PROBE = 112,
    CMD_PEER_PROBE_RESP = 113,
    // Known to the protocol without a record of their own: nothing packs or parses them.
    CMD_RESERVED_82 = 82,
    CMD_RESERVED_83 = 83,
    CMD_ANY = 255,
};

// Most data bytes one CMD_DATA fragment carries.
constexpr uint16_t DEFAULT_DATA_PACKAGE_SIZE = 1300;

using FileHash = std::array<uint8_t, 16>;

// The 17-byte address block.
struct AddressBlock {
    uint8_t family = 4;
    std::array<uint8_t, 4> ipv4{};  // network byte order

    // The block for a dotted IPv4 text; all zero (family 4) when the text is not one.
    static AddressBlock FromText(const std::string& text);
    std::string ToText() const;
};

// 2, 32, 34, 35, 38, 39, 42, 44, 45, 51: nothing after command and status.
struct EmptyRecord {};

// 0 CMD_REGISTER.
struct RegisterRecord {
    uint16_t unionId = 0;
    std::array<uint8_t, 16> machineCode{};
};

// 1 CMD_REGISTER_RESP (0 = refused), 20 CMD_KEEP_ALIVE, 48 CMD_LOCAL_ADDRESS.
struct ClientIdRecord {
    uint64_t clientId = 0;
};

// 16 CMD_LOGIN.
struct LoginRecord {
    AddressBlock address;  // the engine's local IPv4
    uint16_t port = 0;     // the engine's UDP port
    uint64_t clientId = 0;
    uint16_t unionId = 0;
    std::array<uint8_t, 16> machineCode{};
    uint8_t reason = 1;  // 1 first login, 2 login again
};

// 17 CMD_LOGIN_RESP (0 = accepted), 47 CMD_UPDATE_ADDRESS_RESP, 65 CMD_REPORT_RES_RESP, and the
// undefined three-byte records 19, 67, 68, 69, 70 and 71.
struct ResultRecord {
    uint8_t result = 0;
};

// 21 CMD_KEEP_ALIVE_RESP.
struct KeepAliveRespRecord {
    uint8_t loginState = 0;  // 2: log in again
    std::array<uint8_t, 8> unread{};
};

// 33, 36, 40, 43 (where the server saw the engine) and 49 CMD_LOCAL_ADDRESS_RESP.
struct AddressPortRecord {
    AddressBlock address;
    uint16_t port = 0;
};

// 46 CMD_UPDATE_ADDRESS.
struct UpdateAddressRecord {
    uint64_t clientId = 0;
    uint8_t natClass = 0;
};

// 50 CMD_CALL_ME.
struct CallMeRecord {
    uint64_t callerId = 0;
    uint64_t calledId = 0;
};

// 52 CMD_CALL_ME_NOTIFY.
struct CallMeNotifyRecord {
    uint64_t callerId = 0;
    AddressBlock address;  // where the caller waits
    uint16_t port = 0;
};

// 80 CMD_SEARCH_PEER_SOURCE, 84 CMD_SEARCH_URL_SOURCE, 86 CMD_GET_RES_INFO.
struct FileHashRecord {
    FileHash hash{};
};

// 96 CMD_GET_DATA.
struct GetDataRecord {
    FileHash hash{};
    uint64_t offset = 0;
    uint16_t length = 0;
};

// 112 CMD_PEER_PROBE.
struct PeerProbeRecord {
    FileHash hash{};
    uint16_t partIndex = 0;
};

// 113 CMD_PEER_PROBE_RESP.
struct PeerProbeRespRecord {
    uint8_t result = 0;  // 0 complete (hash follows), 1 no such file or part, 2 not complete
    FileHash partHash{};
};

// 18 and 66, whose contents no one defines: the bytes after the command byte (status
// included), as many as the record's size leaves (9 for 18, none for 66).
struct OpaqueRecord {
    std::vector<uint8_t> bytes;
};

// 3 CMD_GET_SERVER_LIST_RESP.
struct ServerListRecord {
    struct Entry {
        uint8_t type = 0;
        uint16_t port = 0;
        std::string host;  // a name or a dotted IPv4 address
    };
    std::vector<Entry> entries;
};

// 64 CMD_REPORT_RES.
struct ReportResRecord {
    uint64_t clientId = 0;
    std::vector<FileHash> hashes;
};

// 81 CMD_SEARCH_PEER_SOURCE_RESP.
struct PeerSourceListRecord {
    struct Entry {
        uint64_t clientId = 0;
        uint8_t natClass = 0;
        AddressBlock address;
        uint16_t port = 0;
    };
    std::vector<Entry> entries;
};

// 85 CMD_SEARCH_URL_SOURCE_RESP.
struct UrlSourceListRecord {
    struct Entry {
        std::string url;
        std::string second;  // not used by the engine
    };
    std::vector<Entry> entries;
};

// 87 CMD_GET_RES_INFO_RESP: the indexes of the parts held complete.
struct PartListRecord {
    std::vector<uint16_t> parts;
};

// 97 CMD_DATA, one fragment of a data reply.
struct DataRecord {
    uint8_t result = 0;  // 3: the request is refused
    std::vector<uint8_t> data;
};

}  // namespace kestrel
