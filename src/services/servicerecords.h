#pragma once
// The request and reply records of the platform's datagram services (game information,
// statistics, analysis).  Records are packed and little-endian; every request begins with its
// command code and the value 1000, every reply with its reply code.  Text replies carry a result
// byte at +8 (1 = success), a 16-bit length at +9 and a NUL-ended system-code-page text at +11.
//
// Builders return the request bytes.  Parsers read only the bytes a reply really brought: a field
// that lies beyond them is missing, a text ends at its NUL or at the end of the bytes, and a count
// is cut to the entries present.

#include "services/userhabit.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum ServiceCommand : uint16_t {
    kCmdGetGameInfo = 1011,
    kCmdGameInfoReply = 1012,
    kCmdDownGame = 1015,
    kCmdRunReport = 1016,
    kCmdGameNews = 1018,
    kCmdClientState = 1019,
    kCmdGameTools = 1020,
    kCmdUserStat = 1022,
    kCmdUserStatReply = 1023,
    kCmdUploadSlot = 1024,
    kCmdUploadSlotReply = 1025,
    kCmdUploadDone = 1026,
    kCmdGetAd = 1028,
    kCmdAdReply = 1029,
    kCmdOnline = 1030,
    kCmdDownGameList = 1031,
    kCmdGameUpdate = 1035,
    kCmdGameUpdateNote = 1036,
    kCmdCheckPoints = 1037,
    kCmdActionReport = 1038,
    kCmdUsageEvents = 1500,
};

inline constexpr uint16_t kRecordMark = 1000;  // the second field of every request
inline constexpr int kMaxUsageEventsPerBatch = 30;
inline constexpr size_t kDigestSize = 16;

// --- Requests ----------------------------------------------------------------------------------
std::string BuildGetGameInfo(uint32_t gameId);                                          // 12 B
std::string BuildDownGame(uint32_t engineUserId, uint32_t userId, uint32_t gameId);     // 16 B
std::string BuildRunReport(uint32_t engineUserId, uint32_t userId, uint32_t gameId);    // 16 B
std::string BuildGameNews(uint32_t userId, uint32_t gameId);                            // 12 B
std::string BuildClientState(uint32_t engineUserId, uint32_t userId, uint32_t gameId);  // 16 B
std::string BuildGameTools(uint32_t gameId);                                            // 12 B
std::string BuildUserStat(uint32_t userId);                                             // 8 B
// 33 B and the four texts, each as a 16-bit count and its bytes.
std::string BuildUploadSlot(const unsigned char* digest, uint64_t fileSize,
                            const std::string (&texts)[4]);
std::string BuildUploadDone(const unsigned char* digest);           // 20 B
std::string BuildGetAd();                                           // 12 B
std::string BuildOnline(uint32_t userId);                           // 14 B
std::string BuildDownGameList(uint32_t userId);                     // 8 B
std::string BuildGameUpdate(uint32_t userId, uint32_t gameId);      // 12 B
std::string BuildGameUpdateNote(uint32_t userId, uint32_t gameId);  // 12 B
std::string BuildCheckPoints(uint32_t userId, uint32_t gameId);     // 12 B
// kind 1 a download started, 2 an installation failed; time in seconds since 1970 (UTC); the
// text (system code page) is followed by one zero byte: 24 B + the text.
std::string BuildActionReport(uint32_t engineUserId, uint32_t gameId, uint8_t kind, int64_t time,
                              std::string_view text);
// 5 B + 28 B per event; at most 30 events.
std::string BuildUsageEvents(const USERHABIT_DATA* events, int n);

// --- Replies -----------------------------------------------------------------------------------
// The bytes of one received reply.
class ReplyReader {
public:
    ReplyReader() = default;
    explicit ReplyReader(std::string_view bytes) : bytes_(bytes) {}

    size_t size() const { return bytes_.size(); }
    std::optional<uint16_t> Code() const { return U16(0); }
    std::optional<uint8_t> U8(size_t offset) const;
    std::optional<uint16_t> U16(size_t offset) const;
    std::optional<uint32_t> U32(size_t offset) const;
    // The text from `offset` up to its NUL, or up to the end of the bytes.
    std::optional<std::string> Text(size_t offset) const;

    // The usual text reply with this reply code: the text when the result byte is 1.
    std::optional<std::string> SuccessText(uint16_t code) const;

private:
    std::string_view bytes_;
};

struct UserStat {
    uint32_t onlineHours = 0;
    uint32_t points = 0;
    uint32_t level = 0;
};
struct GameUpdate {
    uint32_t version = 0;  // the version the update starts from
    uint32_t newVersion = 0;
    std::string text;
};
struct AdReply {
    uint32_t kind = 0;
    std::string text;
};

// 1012: the result byte and, for result 1, the text; nullopt for no or another reply.
struct GameInfoAnswer {
    uint8_t result = 0;
    std::string text;
};
std::optional<GameInfoAnswer> ParseGameInfoReply(const ReplyReader& reply);
std::optional<UserStat> ParseUserStatReply(const ReplyReader& reply);
std::optional<std::string> ParseUploadSlotReply(const ReplyReader& reply);  // text at +23
std::optional<AdReply> ParseAdReply(const ReplyReader& reply);
// The ids of a 1031 reply; the announced count is cut to the ids the reply holds.
std::optional<std::vector<uint32_t>> ParseDownGameListReply(const ReplyReader& reply);
std::optional<GameUpdate> ParseGameUpdateReply(const ReplyReader& reply);
std::optional<int32_t> ParseDownGameReply(const ReplyReader& reply);     // the code at +12
std::optional<uint8_t> ParseCheckPointsReply(const ReplyReader& reply);  // any code: byte +12
// 1038 and 1500: the code and a 1 at +4.
bool IsAcknowledged(const ReplyReader& reply, uint16_t code);
