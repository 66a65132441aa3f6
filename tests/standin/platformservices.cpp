/*
 * Plays three datagram services and two report pages. Each Answer picks fields out of the request
 * at fixed offsets and builds its record on top of Reply, or returns nullopt when nothing is to be
 * sent back. Game information only reads its catalogue, while the statistics service changes users
 * under a lock, so a 1037 affects later 1015 answers. The analysis service merely acknowledges
 * batches and decodes them later from the recorded requests.
 */
#include "standin/platformservices.h"

#include "common/checksum.h"

#include <algorithm>

namespace standin {

namespace {

// Follows the command number in every reply, so a reply's own fields start at offset 4.
constexpr uint16_t kMark = 1000;

MessageWriter Reply(uint16_t code) {
    MessageWriter w;
    w.U16(code).U16(kMark);
    return w;
}

// The text of a request's counted string at `offset`; `offset` moves past it.
std::string CountedText(const std::string& message, size_t& offset) {
    // The offset moves by the stated length even when fewer bytes are left, which is how a caller
    // notices a cut message. With 40 bytes, offset 33 and a stated length of 10, the text is the 5
    // bytes from 35 and the offset ends at 45, past the end.
    const size_t n = U16At(message, offset);
    offset += 2;
    // substr throws when it starts beyond the end, so an earlier overrun gives an empty text
    // instead.
    std::string text = offset < message.size() ? message.substr(offset, n) : std::string();
    offset += n;
    return text;
}

}  // namespace

std::optional<std::string> GameInfoService::Answer(const ServiceRequest& request) {
    const std::string& m = request.message;
    const uint16_t command = CommandOf(request);
    // Looked up before the command is known; null for an unknown id, which the game commands
    // answer with result 0 and an empty text.
    const SampleGame* game = catalogue_.Game(U32At(m, 8));
    switch (command) {
        // 1011, 1022, 1024 and 1028 are answered under the next number, the others under their
        // own.
        case 1011:  // the game's record
            return Reply(1012).U32(0).TextTail(game ? 1 : 0, game ? game->gameInfoXml : "").str();
        case 1018:
            return Reply(1018).U32(0).TextTail(game ? 1 : 0, game ? game->newsXml : "").str();
        case 1020:
            return Reply(1020).U32(0).TextTail(game ? 1 : 0, game ? game->toolsXml : "").str();
        case 1022: {
            const SampleUser* user = catalogue_.User(U32At(m, 4));
            // Stands in for an unknown user, who gets a default user's figures; it must live until
            // the reply is built.
            SampleUser none;
            if (!user) user = &none;
            return Reply(1023)
                .U32(0)
                .U32(user->onlineHours)
                .U32(user->points)
                .U32(user->level)
                .str();
        }
        case 1024: {  // +4 1, +8 digest, +24 size, +32 flag, +33 four texts
            size_t offset = 33;
            // The texts are read only to find where they end; an offset past the message means it
            // was cut short, and the reply then carries flag 0 and no account.
            for (int i = 0; i < 4; ++i) CountedText(m, offset);
            const bool whole = offset <= m.size();
            MessageWriter w = Reply(1025);
            w.Bytes(m.substr(8, 16)).U8(whole ? 1 : 0).U16(0);
            return w.Bytes(whole ? catalogue_.uploadAccount : "").U8(0).str();
        }
        case 1026:
            return Reply(1026).U8(1).str();
        case 1028:
            return Reply(1029).U32(catalogue_.adKind).TextTail(1, catalogue_.adXml).str();
        case 1031: {
            const SampleUser* user = catalogue_.User(U32At(m, 4));
            // A named empty list lets the reference below bind without copying the user's list; an
            // unknown user gets a count of 0.
            const std::vector<uint32_t> none;
            const std::vector<uint32_t>& ids = user ? user->downloadedGames : none;
            MessageWriter w = Reply(1031);
            w.U32(0).U32(static_cast<uint32_t>(ids.size()));
            for (uint32_t id : ids) w.U32(id);
            return w.str();
        }
        case 1035: {  // +4 game, +8 from version, +12 new version, +16 result, +17 length, +19 text
            // Any difference counts as an update, whichever version number is higher.
            const bool update = game && game->newVersion != game->version;
            return Reply(1035)
                .U32(game ? game->id : 0)
                .U32(game ? game->version : 0)
                .U32(game ? game->newVersion : 0)
                .TextTail(update ? 1 : 0, update ? game->updateText : "")
                .str();
        }
        case 1036:
            return Reply(1036).U32(0).TextTail(game ? 1 : 0, game ? game->updateNote : "").str();
        default:
            return std::nullopt;
    }
}

// Takes the lock that Answer holds, so a deduction is seen whole or not at all. An unknown user
// gives 0, the same as one without points.
uint32_t StatService::PointsOf(uint32_t userId) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const SampleUser* user = catalogue_.User(userId);
    return user ? user->points : 0;
}

std::optional<std::string> StatService::Answer(const ServiceRequest& request) {
    const std::string& m = request.message;
    // Held for the whole answer: 1015 reads the points and the download list that 1037 changes.
    std::lock_guard<std::mutex> lock(mutex_);
    switch (CommandOf(request)) {
        case 1015: {  // +4 engine user, +8 user, +12 game
            const uint32_t userId = U32At(m, 8);
            const SampleGame* game = catalogue_.Game(U32At(m, 12));
            const SampleUser* user = catalogue_.User(userId);
            int32_t code = kMayDownload;
            if (!game) {
                code = kNoSuchGame;
            } else if (game->needPoint != 0) {
                const bool paid = user && std::count(user->downloadedGames.begin(),
                                                     user->downloadedGames.end(), game->id) > 0;
                // A game already paid for stays allowed whatever the balance. With 50 points and a
                // price of 30, 1037 leaves 20, and 1015 still permits that game because it is in
                // the list. An unknown user may fetch free games only.
                if (!paid && (!user || user->points < game->needPoint)) code = kNotEnoughPoints;
            }
            return Reply(1015).U32(U32At(m, 4)).U32(userId).U32(static_cast<uint32_t>(code)).str();
        }
        case 1037: {  // +4 user, +8 game: deducts the points once
            const SampleGame* game = catalogue_.Game(U32At(m, 8));
            uint8_t deducted = 0;
            for (SampleUser& user : catalogue_.users) {
                if (user.id != U32At(m, 4) || !game) continue;
                const bool paid = std::count(user.downloadedGames.begin(),
                                             user.downloadedGames.end(), game->id) > 0;
                // The list check makes a repeated request harmless: it answers 0 and takes
                // nothing. The points check keeps the unsigned subtraction from wrapping. A free
                // game passes too, so it is recorded and answered with 1 although the balance
                // stays the same.
                if (!paid && user.points >= game->needPoint) {
                    user.points -= game->needPoint;
                    user.downloadedGames.push_back(game->id);
                    deducted = 1;
                }
            }
            return Reply(1037).U32(U32At(m, 4)).U32(U32At(m, 8)).U8(deducted).str();
        }
        case 1038:
            return Reply(1038).U8(1).str();
        default:  // 1016, 1019 and 1030 are reports without an answer
            return std::nullopt;
    }
}

std::optional<std::string> AnalysisService::Answer(const ServiceRequest& request) {
    if (CommandOf(request) != 1500) return std::nullopt;
    return Reply(1500).U8(1).str();
}

std::vector<std::string> AnalysisService::Events() const {
    std::vector<std::string> events;
    for (const ServiceRequest& batch : RequestsWithCommand(1500)) {
        // The count byte is read as unsigned, since a plain char above 127 could turn negative and
        // become a huge size.
        const size_t n =
            batch.message.size() > 4 ? static_cast<unsigned char>(batch.message[4]) : 0;
        // Stops at the last event that is complete: a batch of 70 bytes stating 3 events gives 2,
        // as the second ends at 61 and the third would end at 89.
        for (size_t i = 0; i < n && 5 + 28 * (i + 1) <= batch.message.size(); ++i)
            events.push_back(batch.message.substr(5 + 28 * i, 28));
    }
    return events;
}

// Gives the count each batch states, even where Events finds fewer whole events; a batch too short
// to hold a count gives 0.
std::vector<size_t> AnalysisService::BatchSizes() const {
    std::vector<size_t> sizes;
    for (const ServiceRequest& batch : RequestsWithCommand(1500))
        sizes.push_back(batch.message.size() > 4 ? static_cast<unsigned char>(batch.message[4])
                                                 : 0);
    return sizes;
}

void ServeGameErrorPage(HttpServer& server, std::function<void(const GameErrorReport&)> onReport) {
    server.Route("/GameErrorCollect.aspx", [onReport](const HttpRequest& request) {
        auto number = [&request](const char* name) {
            try {
                // stoi throws on text without a leading number and on values out of range; both
                // become 0, like a missing parameter.
                return std::stoi(request.QueryParam(name).value_or("0"));
            } catch (...) {
                return 0;
            }
        };
        if (onReport)
            onReport({number("game_id"), number("bug_type"),
                      request.QueryParam("bug_info").value_or(""), number("os"), number("dx")});
        return HttpResponse::Text(200, "OK");
    });
}

void ServeInstallReportPage(HttpServer& server,
                            std::function<void(const InstallReport&)> onReport) {
    server.Route("/service/tovisetup.aspx", [onReport](const HttpRequest& request) {
        // The whole query is the record with every byte escaped.
        HttpRequest decoder;
        // The made-up parameter name lets QueryParam do the unescaping.
        decoder.query = "r=" + request.query;
        std::string record = decoder.QueryParam("r").value_or("");
        InstallReport report;
        // Four bytes of check value and two of pid are the least a record can have; a shorter one
        // stays invalid.
        if (record.size() >= 6) {
            const uint32_t check = U32At(record, 0);
            // The bytes must be unscrambled in place before the checksum, which covers their plain
            // form, and before pid and mac are read.
            XorWithTable(check, record.data() + 4, record.size() - 4);
            report.valid = Crc32Update(record.data() + 4, record.size() - 4) == check;
            report.pid = U16At(record, 4);
            report.mac = record.substr(6);
        }
        // Invalid records are reported too, so the callback has to look at the valid flag.
        if (onReport) onReport(report);
        return report.valid ? HttpResponse::Text(200, "OK") : HttpResponse::Text(400, "bad record");
    });
}

}  // namespace standin
