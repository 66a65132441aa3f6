// The service thread's sign-in, game-info packages, game pictures, advertisements and game starts:
// thin members over the free functions that do the work, and the handlers of their messages.

#include "services/advertisements.h"
#include "services/commonthread.h"
#include "services/gamepackages.h"
#include "services/gamepictures.h"
#include "services/rungamethread.h"
#include "services/servicemessages.h"
#include "services/servicerecords.h"
#include "services/signin.h"

// Builds a new value from the current settings on each call, so the free functions need no access
// to settings_.
WebSettings CCommonThread::Web() const {
    WebSettings web;
    web.accountSite = settings_.accountSite;
    web.gameInfoSite = settings_.gameInfoSite;
    web.programFolder = settings_.programFolder;
    web.mainWindow = settings_.mainWindow;
    return web;
}

// --- Sign-in ------------------------------------------------------------------------------------

bool CCommonThread::Login(IMainWindowPort* replyWindow, const std::string& userName,
                          const std::string& password) {
    // The leading :: selects the free function. Without it, name lookup would stop at the member
    // of the same name.
    return ::Login(*this, Web(), replyWindow, userName, password);
}

int CCommonThread::CheckLogin(const std::string& userName, const std::string& password) {
    return ::CheckLogin(*this, Web(), userName, password);
}

// Clears the thread's own user record first, then the shared block other readers see.
void CCommonThread::ClearUserInfo() {
    SetUserInfo(USERINFO());
    ::ClearUserInfoShare(settings_.userInfoBlock);
}

bool CCommonThread::WriteUserInfoShare() {
    return ::WriteUserInfoShare(*this, settings_.userInfoBlock);
}

// --- Packages, pictures, advertisements ---------------------------------------------------------

bool CCommonThread::DownloadGameList() {
    // Only queues the work; true means the message was posted, not that the list has arrived.
    return thread_.Post(WM_COMMON_DOWNLOADGAMELIST);
}

bool CCommonThread::DownloadScanConfig() {
    // The number of tries travels as the message's parameter, so no member has to keep count.
    return thread_.Post(WM_COMMON_DOWNLOADSCANCONFIG, kScanConfigTries);
}

void CCommonThread::OnDownloadScanConfig(intptr_t triesLeft) {
    // A returned value is the parameter for another try, and an empty result ends the series.
    // Posting again instead of looping lets other queued messages run between tries.
    if (auto again = DownloadScanConfigPackage(Web(), triesLeft))
        thread_.Post(WM_COMMON_DOWNLOADSCANCONFIG, *again);
}

bool CCommonThread::DownloadAd() {
    return ::DownloadAd(*this, Web());
}

void CCommonThread::DownloadGameImages(GAMEINFO& record, int flags) {
    ::DownloadGameImages(record, flags, settings_.programFolder);
}

// The :: is essential here: this overload takes the same three arguments, so an unqualified call
// would call itself without end.
void CCommonThread::DownloadGameImages(GAMEINFO& record, int flags,
                                       const std::string& programFolder) {
    ::DownloadGameImages(record, flags, programFolder);
}

// --- Game starts --------------------------------------------------------------------------------

bool CCommonThread::RunGame(int32_t gameId, const std::string& gameName, uint32_t engineUserId,
                            const std::string& installFolder) {
    // The request is packed into a buffer because it crosses to the service thread. True means it
    // was queued; whether the game started is not reported back.
    RunGameRequest request;
    request.gameId = gameId;
    request.engineUserId = engineUserId;
    request.gameName = gameName;
    request.installFolder = installFolder;
    return PostBuffer(WM_COMMON_RUNGAME, 2, PackRunGameRequest(request));
}

void CCommonThread::OnRunGame(CBuffer* buffer) {
    if (!buffer) return;
    const RunGameRequest request = UnpackRunGameRequest(*buffer);
    // The request has been unpacked into a value of its own, so the buffer can go before the
    // start, which may wait on dialogs.
    buffer->Release();
    // Hand-added games (ids from 100000) are reported by the run-game thread while they run.
    if (StartGameOfRequest(request, settings_.mainWindow, settings_.dialogs) &&
        request.gameId < kFirstHandAddedGameId) {
        // Sent without waiting for a reply, and a failed send is ignored. A started game with id
        // 99999 is reported here, one with id 100000 is not.
        PostStatRequest(BuildRunReport(request.engineUserId, static_cast<uint32_t>(GetUserId()),
                                       static_cast<uint32_t>(request.gameId)));
    }
}
