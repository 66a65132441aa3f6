// The request paths of the service thread and the request operations built on them.
//
// Game-info requests go through the service thread: the requester takes the request lock,
// announces the message id it waits for, posts the request (up to three times, same id) and
// waits for the hand-over; the service thread sends it and hands over the reply that its idle
// polling receives.  On the service thread itself the request is sent and received directly.
// Statistics and analysis requests are sent and received on the calling thread.

#include "common/debuglog.h"
#include "common/textutil.h"
#include "services/commonthread.h"
#include "services/servicemessages.h"
#include "services/servicereceive.h"
#include "services/servicerecords.h"

#include <chrono>
#include <cstring>

namespace {

// Counts sends, not answers. A game-info request posted from another thread waits for 2000 ms
// after each one, so it gives up after about 6000 ms.
constexpr int kTries = 3;
constexpr int kRequestTimeoutMs = 2000;
// Direct receives are cut into slices this long so that their loops can look at abortRequests_ and
// at the socket in between. A 2000 ms wait is about four slices, and a slice begun just before the
// deadline may overrun it.
constexpr int kReceiveSliceMs = 500;
// A requester waits this long for the requests ahead of it (each takes at most three tries).
constexpr int kRequestLockWaitMs = 20000;

using Clock = std::chrono::steady_clock;

long long ElapsedMs(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// Reconnects only when the client reports that it is not connected, so a caller may ask before
// every send.
bool Connected(CUdpClient& client) {
    return client.IsConnected() || client.Reconnect();
}

// A line of the debug log whose fixed words are Chinese: the log is in the system code page.
void LogText(const char16_t* words, const std::string& detail = {}) {
    const std::string line = WideToAnsi(words) + detail;
    WriteDebugLog("%s", line.c_str());
}

}  // namespace

// --- The game-info path ------------------------------------------------------------------------

bool CCommonThread::BeginRequest() {
    // On false the lock is not held, so the caller must not call EndRequest.
    if (!requestLock_.try_lock_for(std::chrono::milliseconds(kRequestLockWaitMs))) return false;
    // The id is announced before anything is sent; otherwise a quick reply could arrive while
    // nobody is registered for it. The lock keeps it to one announced id at a time.
    replyHandOff_.Expect(gameInfoClient_.NextMessageId());
    return true;
}

// Must run on the thread that called BeginRequest, because that thread owns the mutex. Releasing
// the hand-over before the unlock matters: the other way round, this call could wipe out the id
// that the next requester has just announced.
void CCommonThread::EndRequest() {
    replyHandOff_.Release();  // a reply that comes later finds nobody waiting and is dropped
    requestLock_.unlock();
}

// Brackets one request between BeginRequest and EndRequest. The reply is fetched before
// EndRequest, while the hand-over still belongs to this request; without an answer `reply` keeps
// its old value.
bool CCommonThread::GameInfoRequest(const std::string& record, std::string& reply) {
    if (!BeginRequest()) return false;
    const bool answered = SendRequest(record, kRequestTimeoutMs, 0);
    if (answered) reply = replyHandOff_.Reply();
    EndRequest();
    return answered;
}

// An id of 0 stands for the one BeginRequest announced, so such a call belongs between
// BeginRequest and EndRequest. Off the service thread the answer stays in replyHandOff_, where
// GameInfoRequest picks it up.
bool CCommonThread::SendRequest(const std::string& record, int timeoutMs, uint64_t id) {
    if (id == 0) id = replyHandOff_.PendingId();
    if (OnServiceThread()) return SendDirect(record, timeoutMs, id);

    // This function keeps one reference for itself and adds one for each post. A message still
    // queued when the wait runs out therefore keeps the buffer alive after this function has
    // returned.
    CRequestBuffer* buffer = CRequestBuffer::Create(static_cast<int>(record.size()));
    if (!buffer) return false;
    std::memcpy(buffer->GetData(), record.data(), record.size());
    // All tries share the id, so a late reply to the first send still answers the request during
    // the second or third wait.
    buffer->SetMessageId(id);
    bool answered = false;
    for (int attempt = 0; attempt < kTries && !answered; ++attempt) {
        buffer->AddRef();
        // A message that was not queued never reaches OnSendRequest, so the reference meant for it
        // is given back here. The remaining tries are dropped as well.
        if (!thread_.Post(WM_COMMON_SENDREQUEST, 0, reinterpret_cast<intptr_t>(buffer))) {
            buffer->Release();
            break;
        }
        answered = replyHandOff_.Wait(timeoutMs);
    }
    buffer->Release();
    return answered;
}

// Handler of WM_COMMON_SENDREQUEST; it owns the reference that SendRequest added for this message
// and gives it back whether or not anything was sent. A failed connection or send is not reported:
// the requester notices it only when its wait runs out, and then posts again.
void CCommonThread::OnSendRequest(CRequestBuffer* buffer) {
    if (!buffer) return;
    if (Connected(gameInfoClient_)) {
        gameInfoClient_.Send(buffer->GetData(), static_cast<size_t>(buffer->GetLength()),
                             buffer->GetMessageId());
    }
    buffer->Release();
}

// On the service thread: nobody else would poll for the reply while this handler runs.
bool CCommonThread::SendDirect(const std::string& record, int timeoutMs, uint64_t id) {
    std::string reply;
    for (int attempt = 0; attempt < kTries && !abortRequests_; ++attempt) {
        if (!Connected(gameInfoClient_)) return false;
        // A failed send uses up a try without waiting for a reply.
        if (!gameInfoClient_.Send(record.data(), record.size(), id)) continue;
        const auto sent = Clock::now();
        do {
            uint64_t got = 0;
            if (ReceiveServiceMessage(gameInfoClient_, reply, &got, kReceiveSliceMs)) {
                // Each message received is offered, also one with another id, but only the awaited
                // id ends the wait. The text travels through the hand-over because GameInfoRequest
                // reads it there on this path too.
                replyHandOff_.Offer(got, reply.data(), reply.size());
                if (got == id) return true;
            }
            // Leaves only the receive loop; the next try reconnects first.
            if (!gameInfoClient_.IsConnected()) break;  // a receive error closed the socket
        } while (ElapsedMs(sent) < timeoutMs && !abortRequests_);
    }
    return false;
}

// --- Statistics and analysis paths ---------------------------------------------------------------

bool CCommonThread::SendAndWait(CUdpClient& client, std::mutex* lock, const std::string& record,
                                std::string& reply, int timeoutMs) {
    // Stays empty when no lock is given. Otherwise the lock is held over all tries and waits, so
    // two callers sharing it cannot read each other's replies from the socket.
    std::unique_lock<std::mutex> guard;
    if (lock) guard = std::unique_lock<std::mutex>(*lock);
    for (int attempt = 0; attempt < kTries && !abortRequests_; ++attempt) {
        if (!Connected(client)) return false;
        // Every send takes a fresh id from the statistics client's counter, which is atomic:
        // the analysis path uses it without the statistics lock.
        const uint64_t id = statClient_.NextMessageId();
        if (!client.Send(record.data(), record.size(), id)) continue;
        const auto sent = Clock::now();
        do {
            // Only the id of the latest send counts. If the first try used id 41 and the second
            // 42, a late reply to 41 is passed over. `reply` may have been filled by such a
            // message, so it means something only when true is returned.
            uint64_t got = 0;
            if (ReceiveServiceMessage(client, reply, &got, kReceiveSliceMs) && got == id)
                return true;
            if (!client.IsConnected()) break;
        } while (ElapsedMs(sent) < timeoutMs && !abortRequests_);
    }
    return false;
}

// True means that the send succeeded, not that the service answered. No reply is read here; one
// that arrives later carries an id that SendAndWait is not waiting for.
bool CCommonThread::SendNoWait(CUdpClient& client, std::mutex* lock, const std::string& record) {
    std::unique_lock<std::mutex> guard;
    if (lock) guard = std::unique_lock<std::mutex>(*lock);
    if (!Connected(client)) return false;
    return client.Send(record.data(), record.size(), statClient_.NextMessageId());
}

// Blocks the calling thread for up to three tries of timeoutMs each, plus any wait for statLock_.
bool CCommonThread::SendStatRequest(const std::string& record, std::string& reply, int timeoutMs) {
    return SendAndWait(statClient_, &statLock_, record, reply, timeoutMs);
}

bool CCommonThread::PostStatRequest(const std::string& record) {
    return SendNoWait(statClient_, &statLock_, record);
}

// --- Game-info requests --------------------------------------------------------------------------

int CCommonThread::GetGameInfo(int32_t gameId, std::string& text) {
    WriteDebugLog("CCommonThread::GetGameInfo[ id=%d ]", gameId);
    std::string reply;
    std::optional<GameInfoAnswer> answer;
    if (GameInfoRequest(BuildGetGameInfo(static_cast<uint32_t>(gameId)), reply))
        answer = ParseGameInfoReply(ReplyReader(reply));
    // Result -1 covers both no reply and a reply that could not be parsed. `text` is set for
    // result 1 only, and other results are passed on as they came.
    const int result = answer ? answer->result : -1;
    if (result == 1) {
        text = answer->text;
        LogText(u"获取游戏信息成功[", text + "]");
    } else {
        LogText(u"获取游戏信息失败[reply=", std::to_string(result) + "]");
    }
    return result;
}

// True needs both an answer and a success text for this command; otherwise `text` is left as it
// was. QueryGameTools and QueryGameUpdateNote follow the same pattern.
bool CCommonThread::QueryGameNews(int32_t gameId, std::string& text) {
    std::string reply;
    if (!GameInfoRequest(BuildGameNews(GetUserId(), gameId), reply)) return false;
    auto found = ReplyReader(reply).SuccessText(kCmdGameNews);
    if (!found) return false;
    text = std::move(*found);
    return true;
}

bool CCommonThread::QueryGameTools(int32_t gameId, std::string& text) {
    std::string reply;
    if (!GameInfoRequest(BuildGameTools(gameId), reply)) return false;
    auto found = ReplyReader(reply).SuccessText(kCmdGameTools);
    if (!found) return false;
    text = std::move(*found);
    return true;
}

// The three outputs are written together after the reply has parsed, so a failure never leaves
// them half updated.
bool CCommonThread::GetUserStat(uint32_t& onlineHours, uint32_t& points, uint32_t& level) {
    std::string reply;
    if (!GameInfoRequest(BuildUserStat(GetUserId()), reply)) return false;
    auto stat = ParseUserStatReply(ReplyReader(reply));
    if (!stat) return false;
    onlineHours = stat->onlineHours;
    points = stat->points;
    level = stat->level;
    return true;
}

bool CCommonThread::GetAd(uint32_t& kind, std::string& text) {
    WriteDebugLog("CCommonThread::GetAd");
    std::string reply;
    if (!GameInfoRequest(BuildGetAd(), reply)) return false;
    auto ad = ParseAdReply(ReplyReader(reply));
    if (!ad) return false;
    kind = ad->kind;
    text = std::move(ad->text);
    return true;
}

bool CCommonThread::GetDownGameList() {
    std::string reply;
    if (!GameInfoRequest(BuildDownGameList(GetUserId()), reply)) return false;
    auto ids = ParseDownGameListReply(ReplyReader(reply));
    if (!ids) return false;
    {
        // The lock covers only the replacement of the list and is released before
        // WriteDownGamesShare runs. A failed request returns earlier and keeps the previous list.
        std::lock_guard<std::mutex> lock(downGamesLock_);
        downloadedGames_ = std::move(*ids);
    }
    WriteDownGamesShare();
    return true;
}

bool CCommonThread::QueryGameUpdate(int32_t gameId, uint32_t currentVersion, uint32_t& newVersion,
                                    std::string& text) {
    std::string reply;
    if (!GameInfoRequest(BuildGameUpdate(GetUserId(), gameId), reply)) return false;
    auto update = ParseGameUpdateReply(ReplyReader(reply));
    // The reply must name the version the caller has. With currentVersion 5, a reply for version 4
    // gives false and leaves both outputs alone.
    if (!update || update->version != currentVersion) return false;
    newVersion = update->newVersion;
    text = std::move(update->text);
    return true;
}

bool CCommonThread::QueryGameUpdateNote(int32_t gameId, std::string& text) {
    std::string reply;
    if (!GameInfoRequest(BuildGameUpdateNote(GetUserId(), gameId), reply)) return false;
    auto found = ReplyReader(reply).SuccessText(kCmdGameUpdateNote);
    if (!found) return false;
    text = std::move(*found);
    return true;
}

bool CCommonThread::RequestUploadSlot(const uint8_t* digest, uint64_t fileSize, uint8_t /*flag*/,
                                      const std::string& text1, const std::string& text2,
                                      const std::string& text3, const std::string& text4,
                                      const void* /*spare*/, std::string& reply) {
    // Checked before a request is built, so a missing digest costs no network wait.
    if (!digest) return false;
    const std::string texts[4] = {text1, text2, text3, text4};
    std::string answer;
    if (!GameInfoRequest(BuildUploadSlot(digest, fileSize, texts), answer)) return false;
    auto account = ParseUploadSlotReply(ReplyReader(answer));
    if (!account) return false;
    // The parsed account text is in the system code page, while the caller receives UTF-8.
    reply = AnsiToUtf8(*account);
    return true;
}

// Returns true even without a digest or an answer, so the result says nothing about delivery. The
// call still blocks while GameInfoRequest waits for the reply.
bool CCommonThread::ReportUploadDone(const uint8_t* digest) {
    if (!digest) return true;
    std::string ignored;
    GameInfoRequest(BuildUploadDone(digest), ignored);
    return true;
}

// --- Statistics requests -------------------------------------------------------------------------

bool CCommonThread::DownGame(int32_t gameId, uint32_t engineUserId, int32_t& code) {
    WriteDebugLog("CCommonThread::DownGame[ id=%d,p2pid=%d ]", gameId,
                  static_cast<int>(engineUserId));
    std::string reply;
    if (!SendStatRequest(BuildDownGame(engineUserId, GetUserId(), gameId), reply,
                         kRequestTimeoutMs)) {
        return false;
    }
    auto answer = ParseDownGameReply(ReplyReader(reply));
    if (!answer) return false;
    // The service's own code goes to the caller unjudged: true means only that a reply arrived and
    // could be parsed.
    code = *answer;
    return true;
}

// As in DownGame, the return value tells whether there was a readable answer, and `result` carries
// what the service decided.
bool CCommonThread::CheckPoints(int32_t gameId, uint8_t& result) {
    std::string reply;
    if (!SendStatRequest(BuildCheckPoints(GetUserId(), gameId), reply, kRequestTimeoutMs))
        return false;
    auto answer = ParseCheckPointsReply(ReplyReader(reply));
    if (!answer) return false;
    result = *answer;
    return true;
}
