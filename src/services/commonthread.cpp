#include "services/commonthread.h"

#include "common/asynthread.h"
#include "common/debuglog.h"
#include "common/textutil.h"
#include "platform/codepage.h"
#include "platform/platformsettings.h"
#include "services/answerblock.h"
#include "services/dialogport.h"
#include "services/gamepackages.h"
#include "services/servicemessages.h"
#include "services/servicereceive.h"

#include <chrono>
#include <ctime>
#include <thread>

CCommonThread* g_CommonThread = nullptr;

namespace {

constexpr int kIdlePollMs = 200;
constexpr int64_t kSecondsPerDay = 86400;
constexpr int kAbortWaitMs = 1000;
constexpr int kOneShotPollMs = 10;

int64_t LocalMidnight(int64_t now) {
    std::time_t t = static_cast<std::time_t>(now);
    std::tm local{};
    if (!localtime_r(&t, &local)) return now;
    local.tm_hour = local.tm_min = local.tm_sec = 0;
    local.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&local));
}

// The thread messages whose lParam is a message buffer.
bool CarriesBuffer(uint32_t message) {
    switch (message) {
        case WM_TV_NEWDOWNLOADTASK:
        case WM_TV_DOWNLOADFILE:
        case WM_COMMON_SENDREQUEST:
        case WM_COMMON_RUNGAME:
        case WM_COMMON_REPORTACTION:
        case WM_COMMON_REPORTUSERHABIT:
            return true;
        default:
            return false;
    }
}

void ReleaseMessageBuffer(const platform::ThreadMessage& message) {
    if (CarriesBuffer(message.message) && message.lParam != 0)
        reinterpret_cast<CBuffer*>(message.lParam)->Release();
}

void ConnectTo(CUdpClient& client, const std::string& address, uint16_t defaultPort) {
    auto hostPort = platform::ParseHostPort(address, defaultPort);
    if (!hostPort) {
        WriteDebugLog("CCommonThread: bad service address [%s]", address.c_str());
        return;
    }
    client.Connect(hostPort->host.c_str(), hostPort->port);
}

}  // namespace

CommonThreadSettings CommonThreadSettings::FromPlatform(const std::string& programFolder) {
    CommonThreadSettings settings;
    settings.programFolder = programFolder;
    settings.gameInfoService = platform::PlatformSetting(platform::setting::kGameInfoService);
    settings.statService = platform::PlatformSetting(platform::setting::kStatService);
    settings.analysisService = platform::PlatformSetting(platform::setting::kAnalysisService);
    settings.gameInfoSite = platform::PlatformSetting(platform::setting::kGameInfoSite);
    settings.accountSite = platform::PlatformSetting(platform::setting::kAccountSite);
    settings.miniSite = platform::PlatformSetting(platform::setting::kMiniSite);
    return settings;
}

CCommonThread::CCommonThread(CommonThreadSettings settings) : settings_(std::move(settings)) {
    // The bridge reads these blocks; they live as long as this object.
    if (userInfoBlock_.Create(settings_.userInfoBlock, kAnswerBlockSize)) userInfoBlock_.Map();
    if (downGamesBlock_.Create(settings_.downGamesBlock, kAnswerBlockSize)) downGamesBlock_.Map();
    thread_.SetDropHandler(ReleaseMessageBuffer);
}

CCommonThread::~CCommonThread() {
    if (started_ && !Stop()) {
        // Freeing now would pull the members from under the running threads: wait for them.
        thread_.Stop();
        WaitForAsynThreads();
        ExitInstance();
    }
    // One-shot threads may have been started without the service thread, or after Stop.
    CloseMiniHomePages(kMiniHomePageCloseMs);
    WaitForAsynThreads();
    userInfoBlock_.Close();
    downGamesBlock_.Close();
    if (g_CommonThread == this) g_CommonThread = nullptr;
    WriteDebugLog("CCommonThread Exit");
}

bool CCommonThread::Start() {
    if (started_) return false;
    replyHandOff_.Release();
    abortRequests_ = false;
    initialised_ = false;
    {
        std::lock_guard lock(miniHomePageLock_);
        miniHomePagesClosed_ = false;
    }
    {
        // Statistics requests run on their callers' threads, which may call as soon as Start
        // returns: the client is connected here rather than on the new thread.
        std::lock_guard<std::mutex> lock(statLock_);
        ConnectTo(statClient_, settings_.statService, kStatPort);
    }
    if (!thread_.Start([this](const platform::ThreadMessage& m) { OnMessage(m); },
                       [this] { return OnIdle(); })) {
        return false;
    }
    started_ = true;
    return true;
}

bool CCommonThread::Stop(int waitMs) {
    if (!started_) return true;
    if (OnServiceThread()) return false;  // it cannot wait for itself
    // The last usage report goes before the quit; a follow-up it posts comes after the quit and
    // is not handled.
    thread_.Post(WM_COMMON_REPORTUSERHABIT, 1, 0);
    thread_.PostQuit();
    CloseMiniHomePages(kMiniHomePageCloseMs);
    if (!WaitForEnd(waitMs)) {
        abortRequests_ = true;  // requests in progress give up at their next slice
        if (!WaitForEnd(kAbortWaitMs)) {
            WriteDebugLog("CCommonThread::Stop the thread did not end");
            return false;
        }
    }
    thread_.Stop();  // joins the ended thread; buffers of messages never handled are released
    // The one-shot threads' game-info requests fail at once now; their statistics requests and
    // web downloads run out on their own, or give up at their next slice once aborted.
    if (!WaitForOneShotThreads(waitMs)) {
        abortRequests_ = true;
        if (!WaitForOneShotThreads(kAbortWaitMs)) {
            WriteDebugLog("CCommonThread::Stop one-shot threads did not end");
            return false;
        }
    }
    ExitInstance();
    started_ = false;
    return true;
}

bool CCommonThread::WaitForEnd(int timeoutMs) {
    return thread_.WaitForExit(timeoutMs);
}

// The count is the whole program's; every one-shot thread of the client may use this object.
bool CCommonThread::WaitForOneShotThreads(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (GetAsynThreadCount() != 0) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kOneShotPollMs));
    }
    return true;
}

// --- Mini home page -----------------------------------------------------------------------------

bool CCommonThread::ShowMiniHomePage() {
    return CAsynMsgThread::Start(this, &CCommonThread::OnShowMiniHomePage, 0, 0) != nullptr;
}

void CCommonThread::OnShowMiniHomePage(uint32_t /*wParam*/, uint32_t /*lParam*/) {
    platform::MessageThread* self = platform::MessageThread::Current();
    {
        std::lock_guard lock(miniHomePageLock_);
        if (miniHomePagesClosed_) {
            // Asked for while the thread stops: the page would stay open after the stop.
            self->PostQuit();
            return;
        }
        miniHomePageThreads_.push_back(self);
    }
    if (settings_.dialogs != nullptr) {
        MiniHomePageRequest request;
        request.width = 560;
        request.height = 420;
        request.url = platform::Utf16FromUtf8(settings_.miniSite);
        request.title = u"迷你首页";
        settings_.dialogs->RunMiniHomePage(request);
    }
    self->PostQuit();  // one page per thread
    {
        std::lock_guard lock(miniHomePageLock_);
        std::erase(miniHomePageThreads_, self);
    }
    miniHomePageClosed_.notify_all();
}

void CCommonThread::CloseMiniHomePages(int timeoutMs) {
    std::unique_lock lock(miniHomePageLock_);
    miniHomePagesClosed_ = true;
    // A thread is listed only while its callback runs, so it exists while the lock is held.
    for (platform::MessageThread* thread : miniHomePageThreads_) thread->PostQuit();
    if (!miniHomePageClosed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                      [this] { return miniHomePageThreads_.empty(); }))
        WriteDebugLog("CCommonThread: a mini home page did not close");
}

bool CCommonThread::OnServiceThread() const {
    return platform::MessageThread::Current() == &thread_;
}

void CCommonThread::InitInstance() {
    initialised_ = true;
    ConnectTo(gameInfoClient_, settings_.gameInfoService, kGameInfoPort);
    ConnectTo(analysisClient_, settings_.analysisService, kAnalysisPort);
    dayStart_ = LocalMidnight(Now());
    habitStore_ = std::make_unique<CUserHabitStore>(settings_.programFolder);
}

// Runs after the thread has ended, on the thread that stopped it.
void CCommonThread::ExitInstance() {
    gameInfoClient_.Close();
    {
        std::lock_guard<std::mutex> lock(statLock_);
        statClient_.Close();
    }
    analysisClient_.Close();
    habitStore_.reset();
}

bool CCommonThread::OnIdle() {
    if (!initialised_) InitInstance();

    if (gameInfoClient_.IsConnected() || gameInfoClient_.Reconnect()) {
        uint64_t id = 0;
        if (ReceiveServiceMessage(gameInfoClient_, idleReply_, &id, kIdlePollMs))
            replyHandOff_.Offer(id, idleReply_.data(), idleReply_.size());
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(kIdlePollMs));
    }

    const int64_t now = Now();
    if (now - dayStart_ > kSecondsPerDay) {
        WriteDebugLog("ReportUserHabitTime > ONEDAY");
        OnReportUserHabit(-1, nullptr);
        dayStart_ = LocalMidnight(now);
    }
    return true;
}

void CCommonThread::OnMessage(const platform::ThreadMessage& message) {
    if (!initialised_) InitInstance();
    switch (message.message) {
        case WM_COMMON_SENDREQUEST:
            OnSendRequest(reinterpret_cast<CRequestBuffer*>(message.lParam));
            break;
        case WM_COMMON_REPORTACTION:
            OnReportAction(reinterpret_cast<CBuffer*>(message.lParam));
            break;
        case WM_COMMON_REPORTUSERHABIT:
            OnReportUserHabit(static_cast<intptr_t>(message.wParam),
                              reinterpret_cast<CBuffer*>(message.lParam));
            break;
        case WM_TV_NEWDOWNLOADTASK:
            OnNewDownloadTask(reinterpret_cast<CBuffer*>(message.lParam));
            break;
        case WM_TV_DOWNLOADFILE:
            OnDownloadFile(reinterpret_cast<CBuffer*>(message.lParam));
            break;
        case WM_COMMON_DOWNLOADGAMELIST:
            DownloadGameListPackages(Web());
            break;
        case WM_COMMON_DOWNLOADSCANCONFIG:
            OnDownloadScanConfig(static_cast<intptr_t>(message.wParam));
            break;
        case WM_COMMON_RUNGAME:
            OnRunGame(reinterpret_cast<CBuffer*>(message.lParam));
            break;
        default:
            ReleaseMessageBuffer(message);  // not ours to decode
            break;
    }
}

bool CCommonThread::PostBuffer(uint32_t message, uintptr_t wParam, CBuffer* buffer) {
    if (!buffer) return false;
    buffer->AddRef();
    const bool posted = thread_.Post(message, wParam, reinterpret_cast<intptr_t>(buffer));
    if (!posted) buffer->Release();
    buffer->Release();
    return posted;
}

int64_t CCommonThread::Now() const {
    return settings_.clock ? settings_.clock() : static_cast<int64_t>(std::time(nullptr));
}

bool CCommonThread::ShellOpenFile(const std::string& path) {
    return RunProgram(path, {}, "", false);
}

// --- The signed-in user ---------------------------------------------------------------------

int32_t CCommonThread::GetUserId() const {
    std::lock_guard<std::mutex> lock(userLock_);
    return user_.userId;
}

void CCommonThread::GetUserInfo(USERINFO& info) const {
    std::lock_guard<std::mutex> lock(userLock_);
    info.Assign(user_);
}

void CCommonThread::SetUserInfo(const USERINFO& info) {
    std::lock_guard<std::mutex> lock(userLock_);
    user_.Assign(info);
}

std::vector<uint32_t> CCommonThread::GetDownloadedGames() const {
    std::lock_guard<std::mutex> lock(downGamesLock_);
    return downloadedGames_;
}

void RecordUserHabit(uint32_t areaId, uint32_t engineUserId, int32_t gameId) {
    if (g_CommonThread) g_CommonThread->ReportUserHabit(areaId, gameId, engineUserId);
}
