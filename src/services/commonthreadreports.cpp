// What the client reports to the platform: action reports and usage events (sent by the service
// thread), client-state and online reports (send-only, on the calling thread), game-error reports
// (HTTP), and the downloaded-games text that the web-page bridge reads.

#include "common/debuglog.h"
#include "common/httpget.h"
#include "common/textutil.h"
#include "services/answerblock.h"
#include "services/commonthread.h"
#include "services/servicemessages.h"
#include "services/servicerecords.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int kActionReportTries = 3;
constexpr int kStatTimeoutMs = 2000;
constexpr int kAnalysisTimeoutMs = 200;
constexpr int kUsageCountdown = 3;  // batches a new event may trigger before everything goes
constexpr int kGameErrorConnectMs = 1000;

// The caller owns the one reference of the result and passes it on to PostBuffer, which drops it
// whether or not the post succeeds. Null when no buffer could be created; PostBuffer takes that as
// a failed post.
CBuffer* BufferWith(const std::string& bytes) {
    CBuffer* buffer = CBuffer::Create(static_cast<int>(bytes.size()));
    if (buffer) std::memcpy(buffer->GetData(), bytes.data(), bytes.size());
    return buffer;
}

}  // namespace

void CCommonThread::ReportAction(uint32_t engineUserId, int32_t gameId, uint8_t kind,
                                 const std::string& text) {
    // The record is built here, on the caller's thread, so it carries the time of the call and not
    // the time of sending.
    PostBuffer(WM_COMMON_REPORTACTION, 0,
               BufferWith(BuildActionReport(engineUserId, gameId, kind, Now(), text)));
}

// Owns the reference that came with the message and must release it on the way out. Three
// unanswered tries of 2000 ms can hold the service thread for about 6 seconds, so the abort flag
// is checked before each one.
void CCommonThread::OnReportAction(CBuffer* buffer) {
    if (!buffer) return;
    const std::string record(buffer->GetData(), static_cast<size_t>(buffer->GetLength()));
    for (int i = 0; i < kActionReportTries && !abortRequests_; ++i) {
        std::string reply;
        // A reply that does not acknowledge this command counts as a failed try, and the same
        // record is sent again.
        if (SendStatRequest(record, reply, kStatTimeoutMs) &&
            IsAcknowledged(ReplyReader(reply), kCmdActionReport)) {
            break;
        }
    }
    buffer->Release();
}

void CCommonThread::ReportUserHabit(uint32_t areaId, int32_t gameId, uint32_t engineUserId) {
    USERHABIT_DATA event;
    event.engineUserId = engineUserId;
    // Taken at the time of the event, so a later sign-in or sign-out does not change whose event
    // it is; 0 when nobody is signed in.
    event.userId = static_cast<uint32_t>(GetUserId());
    event.gameId = static_cast<uint32_t>(gameId);
    event.areaId = areaId;
    event.time = Now();
    std::string bytes(kUserHabitRecordSize, '\0');
    EncodeUserHabit(event, reinterpret_cast<unsigned char*>(bytes.data()));
    PostBuffer(WM_COMMON_REPORTUSERHABIT, kUsageCountdown, BufferWith(bytes));
}

// w counts down from 3 with every acknowledged batch; -1 sends everything.
void CCommonThread::OnReportUserHabit(intptr_t w, CBuffer* buffer) {
    WriteDebugLog("CCommonThread::OnReportUserHabit %d", static_cast<int>(w));
    if (buffer) {
        // The length is checked before decoding, which reads a whole fixed-size record. The event
        // is stored before any sending, so a failed send leaves it for a later report.
        if (habitStore_ && buffer->GetLength() >= static_cast<int>(kUserHabitRecordSize)) {
            const USERHABIT_DATA event =
                DecodeUserHabit(reinterpret_cast<const unsigned char*>(buffer->GetData()));
            habitStore_->Append(&event, 1);
        }
        buffer->Release();
    }
    const int n = habitStore_ ? habitStore_->GetCount() : 0;
    if (n == 0) return;

    if (w == -1 || n >= kMaxUsageEventsPerBatch) {
        WriteDebugLog("CCommonThread::OnReportUserHabit [num=%d]", n);
        std::vector<USERHABIT_DATA> events(std::min(n, kMaxUsageEventsPerBatch));
        // Only copies: the events stay in the store until the service has acknowledged them.
        const int k = habitStore_->CopyFirst(events.data(), static_cast<int>(events.size()));
        std::string reply;
        // No lock is passed because only the service thread uses the analysis client.
        if (SendAndWait(analysisClient_, nullptr, BuildUsageEvents(events.data(), k), reply,
                        kAnalysisTimeoutMs) &&
            IsAcknowledged(ReplyReader(reply), kCmdUsageEvents)) {
            habitStore_->DropFirst(k);
            WriteDebugLog("CCommonThread::OnReportUserHabit Success");
            // Posting instead of looping lets other queued messages run between batches. From 3,
            // full batches go at 3, 2, 1 and 0; the next value is -1, which also sends a partial
            // batch and repeats until the store is empty. Without an acknowledgement nothing is
            // posted and the chain ends.
            thread_.Post(WM_COMMON_REPORTUSERHABIT, static_cast<uintptr_t>(w == -1 ? -1 : w - 1),
                         0);
        }
    }
    WriteDebugLog("CCommonThread::OnReportUserHabit Complete");
}

void CCommonThread::ReportClientState(int32_t gameId, uint32_t engineUserId) {
    PostStatRequest(BuildClientState(engineUserId, GetUserId(), gameId));
}

void CCommonThread::ReportOnline() {
    PostStatRequest(BuildOnline(GetUserId()));
}

bool CCommonThread::ReportGameError(int32_t gameId, int problemType, const std::string& description,
                                    int osCode, int dxVersion) {
    // Escaped so that a character such as & in the description cannot end the parameter early.
    const std::string info = PercentEscapeString(AnsiToUtf8(description).c_str());
    std::string site = settings_.gameInfoSite;
    while (!site.empty() && site.back() == '/') site.pop_back();
    const std::string url = site + "/GameErrorCollect.aspx?game_id=" + std::to_string(gameId) +
                            "&bug_type=" + std::to_string(problemType) + "&bug_info=" + info +
                            "&os=" + std::to_string(osCode) + "&dx=" + std::to_string(dxVersion);
    std::u16string body;
    return HttpGetText(AnsiToWide(url), body, kGameErrorConnectMs);
}

void CCommonThread::WriteDownGamesShare() {
    // Held over both the list and the block, so the text written matches the list. The mutex is
    // not recursive: callers must not hold it already.
    std::lock_guard<std::mutex> lock(downGamesLock_);
    uint8_t* block = downGamesBlock_.Data();
    if (!block) return;
    WriteAnswerBlock(block, downGamesBlock_.Size(), JoinIds(downloadedGames_));
}
