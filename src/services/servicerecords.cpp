/*
 * Turns service requests into byte strings and received replies into typed values, and does no
 * network input or output itself. The builders start from Request, which lays down the common
 * header, and append their fields in wire order. The parsers read through ReplyReader, whose
 * accessors check the bounds and answer nullopt, so a short reply shows up as a missing field.
 * ReplyReader holds only a view, so the received bytes must outlive it, while parsed texts are
 * copies.
 */
#include "services/servicerecords.h"

#include "services/wireformat.h"

#include <algorithm>
#include <cstring>

namespace {

// The header takes 4 bytes, so the first field a builder appends lies at +4 and the second id of
// TwoIds at +8.
wire::RecordWriter Request(ServiceCommand command) {
    wire::RecordWriter w;
    w.U16(command).U16(kRecordMark);
    return w;
}

std::string TwoIds(ServiceCommand command, uint32_t a, uint32_t b) {
    return Request(command).U32(a).U32(b).str();
}
std::string ThreeIds(ServiceCommand command, uint32_t a, uint32_t b, uint32_t c) {
    return Request(command).U32(a).U32(b).U32(c).str();
}

}  // namespace

std::string BuildGetGameInfo(uint32_t gameId) {
    return TwoIds(kCmdGetGameInfo, 0, gameId);
}
std::string BuildDownGame(uint32_t engineUserId, uint32_t userId, uint32_t gameId) {
    return ThreeIds(kCmdDownGame, engineUserId, userId, gameId);
}
std::string BuildRunReport(uint32_t engineUserId, uint32_t userId, uint32_t gameId) {
    return ThreeIds(kCmdRunReport, engineUserId, userId, gameId);
}
std::string BuildGameNews(uint32_t userId, uint32_t gameId) {
    return TwoIds(kCmdGameNews, userId, gameId);
}
std::string BuildClientState(uint32_t engineUserId, uint32_t userId, uint32_t gameId) {
    return ThreeIds(kCmdClientState, engineUserId, userId, gameId);
}
std::string BuildGameTools(uint32_t gameId) {
    return TwoIds(kCmdGameTools, 0, gameId);
}
std::string BuildUserStat(uint32_t userId) {
    return Request(kCmdUserStat).U32(userId).str();
}
// `digest` must point to 16 readable bytes. The fixed part is 4 + 4 + 16 + 8 + 1 = 33 bytes; an
// empty text still contributes its 2-byte count, so the texts "a", "", "", "" give 33 + 3 + 2 + 2
// + 2 = 42.
std::string BuildUploadSlot(const unsigned char* digest, uint64_t fileSize,
                            const std::string (&texts)[4]) {
    auto w = Request(kCmdUploadSlot);
    w.U32(1).Bytes(digest, kDigestSize).U64(fileSize).U8(1);
    for (const std::string& text : texts) w.CountedText(text);
    return w.str();
}
std::string BuildUploadDone(const unsigned char* digest) {
    return Request(kCmdUploadDone).Bytes(digest, kDigestSize).str();
}
std::string BuildGetAd() {
    return TwoIds(kCmdGetAd, 0, 1);
}
std::string BuildOnline(uint32_t userId) {
    return Request(kCmdOnline).U32(userId).U16(1).U32(0).str();
}
std::string BuildDownGameList(uint32_t userId) {
    return Request(kCmdDownGameList).U32(userId).str();
}
std::string BuildGameUpdate(uint32_t userId, uint32_t gameId) {
    return TwoIds(kCmdGameUpdate, userId, gameId);
}
std::string BuildGameUpdateNote(uint32_t userId, uint32_t gameId) {
    return TwoIds(kCmdGameUpdateNote, userId, gameId);
}
std::string BuildCheckPoints(uint32_t userId, uint32_t gameId) {
    return TwoIds(kCmdCheckPoints, userId, gameId);
}

std::string BuildActionReport(uint32_t engineUserId, uint32_t gameId, uint8_t kind, int64_t time,
                              std::string_view text) {
    auto w = Request(kCmdActionReport);
    // The cast keeps the bit pattern of the signed time, so -1 goes out as eight 0xFF bytes.
    w.U32(engineUserId).U32(gameId).U8(kind).U64(static_cast<uint64_t>(time));
    w.CountedText(text).U8(0);
    return w.str();
}

std::string BuildUsageEvents(const USERHABIT_DATA* events, int n) {
    // The clamp keeps the count byte equal to the number of records that follow: -1 becomes 0 and
    // 31 becomes 30. Events past the limit are dropped without notice, so a caller with more has
    // to split them into batches.
    n = std::clamp(n, 0, kMaxUsageEventsPerBatch);
    auto w = Request(kCmdUsageEvents);
    w.U8(static_cast<uint8_t>(n));
    unsigned char record[kUserHabitRecordSize];
    for (int i = 0; i < n; ++i) {
        EncodeUserHabit(events[i], record);
        w.Bytes(record, sizeof record);
    }
    return w.str();
}

// --- Replies -------------------------------------------------------------------------------------

std::optional<uint8_t> ReplyReader::U8(size_t offset) const {
    if (offset >= bytes_.size()) return std::nullopt;
    return static_cast<uint8_t>(bytes_[offset]);
}
std::optional<uint16_t> ReplyReader::U16(size_t offset) const {
    // The first test has to come first, because the unsigned subtraction would wrap for an offset
    // past the end. With 5 bytes, offset 3 passes (2 left) and offset 4 fails (1 left).
    if (offset > bytes_.size() || bytes_.size() - offset < 2) return std::nullopt;
    return wire::GetU16(reinterpret_cast<const unsigned char*>(bytes_.data() + offset));
}
std::optional<uint32_t> ReplyReader::U32(size_t offset) const {
    if (offset > bytes_.size() || bytes_.size() - offset < 4) return std::nullopt;
    return wire::GetU32(reinterpret_cast<const unsigned char*>(bytes_.data() + offset));
}
std::optional<std::string> ReplyReader::Text(size_t offset) const {
    // An offset equal to the size is accepted and gives an empty text, unlike U8, which has no
    // byte to return there.
    if (offset > bytes_.size()) return std::nullopt;
    std::string_view rest = bytes_.substr(offset);
    // Without a NUL, find gives npos and substr takes all the rest.
    return std::string(rest.substr(0, rest.find('\0')));
}

std::optional<std::string> ReplyReader::SuccessText(uint16_t code) const {
    // An empty optional is unequal to any value, so a reply too short for the code or the result
    // byte fails here too. The length at +9 is not consulted; the text ends as Text decides.
    if (Code() != code || U8(8) != 1) return std::nullopt;
    return Text(11);
}

std::optional<GameInfoAnswer> ParseGameInfoReply(const ReplyReader& reply) {
    if (reply.Code() != kCmdGameInfoReply) return std::nullopt;
    auto result = reply.U8(8);
    if (!result) return std::nullopt;
    GameInfoAnswer answer;
    answer.result = *result;
    // A success reply cut off before +11 still counts as an answer, with an empty text.
    if (answer.result == 1) answer.text = reply.Text(11).value_or("");
    return answer;
}

std::optional<UserStat> ParseUserStatReply(const ReplyReader& reply) {
    if (reply.Code() != kCmdUserStatReply) return std::nullopt;
    auto hours = reply.U32(8), points = reply.U32(12), level = reply.U32(16);
    if (!hours || !points || !level) return std::nullopt;
    return UserStat{*hours, *points, *level};
}

std::optional<std::string> ParseUploadSlotReply(const ReplyReader& reply) {
    if (reply.Code() != kCmdUploadSlotReply) return std::nullopt;
    return reply.Text(23);
}

std::optional<AdReply> ParseAdReply(const ReplyReader& reply) {
    auto text = reply.SuccessText(kCmdAdReply);
    auto kind = reply.U32(4);
    if (!text || !kind) return std::nullopt;
    return AdReply{*kind, std::move(*text)};
}

std::optional<std::vector<uint32_t>> ParseDownGameListReply(const ReplyReader& reply) {
    if (reply.Code() != kCmdDownGameList) return std::nullopt;
    auto announced = reply.U32(8);
    if (!announced) return std::nullopt;
    // The ids start at +12 and take 4 bytes each. A 23-byte reply announcing 5 ids holds (23 - 12)
    // / 4 = 2, so two are returned and the 3 leftover bytes are ignored.
    const size_t held = reply.size() >= 12 ? (reply.size() - 12) / 4 : 0;
    const size_t count = std::min<size_t>(*announced, held);
    std::vector<uint32_t> ids;
    ids.reserve(count);
    // The dereference depends on the cut above: id i ends at 16 + 4 * i, which is within the reply
    // for every i below `held`.
    for (size_t i = 0; i < count; ++i) ids.push_back(*reply.U32(12 + 4 * i));
    return ids;
}

std::optional<GameUpdate> ParseGameUpdateReply(const ReplyReader& reply) {
    if (reply.Code() != kCmdGameUpdate || reply.U8(16) != 1) return std::nullopt;
    auto version = reply.U32(8), newVersion = reply.U32(12);
    auto text = reply.Text(19);
    if (!version || !newVersion || !text) return std::nullopt;
    return GameUpdate{*version, *newVersion, std::move(*text)};
}

std::optional<int32_t> ParseDownGameReply(const ReplyReader& reply) {
    if (reply.Code() != kCmdDownGame) return std::nullopt;
    auto code = reply.U32(12);
    if (!code) return std::nullopt;
    // The code is signed on the wire's 32 bits: 0xFFFFFFFF becomes -1.
    return static_cast<int32_t>(*code);
}

std::optional<uint8_t> ParseCheckPointsReply(const ReplyReader& reply) {
    return reply.U8(12);
}

bool IsAcknowledged(const ReplyReader& reply, uint16_t code) {
    return reply.Code() == code && reply.U8(4) == 1;
}
