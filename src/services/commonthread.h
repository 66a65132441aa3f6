#pragma once
// CCommonThread: the client's one worker thread for everything that talks to the platform: the
// game-info, statistics and analysis datagram services, the usage reports, and (through the
// ports) the windows and dialogs that this work needs.  It owns the signed-in user's record and
// the list of games the user has downloaded.
//
// Other threads reach the services only through its public operations, which post a thread
// message to it, or (game-info requests) hand a request to it and wait for the reply, or
// (statistics requests) send and receive on the calling thread under the statistics lock.
//
// Locks: the request lock serialises game-info requesters of every thread and may be held while
// the hand-over's own mutex is taken; no other two are ever held together.  The user lock guards
// the user record; the downloaded-games lock guards the id array and the "ToviClient Down
// Games" block; the statistics lock serialises the statistics client.  The game-info and
// analysis clients, the usage-event store and the day start are used by the service thread only.
//
// Lifecycle: construct (creates the two answer blocks), Start, ..., Stop, delete.  Stop waits a
// bounded time for the thread to end, and for the one-shot threads (sign-in, advertisements,
// installations, mini home pages) that use this object; free the object only when Stop answered
// true (the destructor of a thread that did not stop waits for them).

#include "common/buffer.h"
#include "common/udpclient.h"
#include "platform/messagethread.h"
#include "platform/sharedmemory.h"
#include "services/replyhandoff.h"
#include "services/userhabitstore.h"
#include "services/userinfo.h"
#include "services/websettings.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class IMainWindowPort;
class IDialogPort;
class ITaskStripPort;
struct GAMEINFO;

// Where the services are and what the thread talks to.
struct CommonThreadSettings {
    std::string programFolder = ".";  // holds data/
    // "host" or "host:port"; the ports default to 16300, 16400 and 17000.
    std::string gameInfoService;
    std::string statService;
    std::string analysisService;
    std::string gameInfoSite;  // base URL of the game-info web server
    std::string accountSite;   // base URL of the account site (its registration page)
    std::string miniSite;      // the mini home page's address
    std::string userInfoBlock = "ToviClient User Info";
    std::string downGamesBlock = "ToviClient Down Games";
    IMainWindowPort* mainWindow = nullptr;
    IDialogPort* dialogs = nullptr;
    ITaskStripPort* taskStrips = nullptr;  // installation progress
    std::function<int64_t()> clock;  // seconds since 1970 (UTC); empty: the system clock

    // The services and sites from platform.ini.
    static CommonThreadSettings FromPlatform(const std::string& programFolder);
};

class CCommonThread {
public:
    static constexpr uint16_t kGameInfoPort = 16300;
    static constexpr uint16_t kStatPort = 16400;
    static constexpr uint16_t kAnalysisPort = 17000;
    static constexpr int kStopWaitMs = 3000;
    static constexpr int kMiniHomePageCloseMs = 2000;

    explicit CCommonThread(CommonThreadSettings settings);
    ~CCommonThread();
    CCommonThread(const CCommonThread&) = delete;
    CCommonThread& operator=(const CCommonThread&) = delete;

    // --- Lifecycle ----------------------------------------------------------------------------
    // Starts the thread; false when it already runs.
    bool Start();
    // Queues a last usage report (wParam 1) and the quit, closes the open mini home pages (waiting
    // up to kMiniHomePageCloseMs), then waits up to waitMs for the thread to end (and a little more
    // after telling running requests to give up), and as long again for the running one-shot
    // threads.  True when all of them ended; false when one still runs, and then nothing they use
    // may be freed.  Called on the GUI thread, it must keep the GUI's events handled meanwhile.
    bool Stop(int waitMs = kStopWaitMs);
    // Opens a file or address with the desktop's handler, without waiting.
    bool ShellOpenFile(const std::string& path);

    // --- The signed-in user -------------------------------------------------------------------
    int32_t GetUserId() const;
    bool IsLoggedIn() const { return GetUserId() != 0; }
    void GetUserInfo(USERINFO& info) const;
    void SetUserInfo(const USERINFO& info);
    // Nobody signed in: the record and "ToviClient User Info" are emptied.
    void ClearUserInfo();
    std::vector<uint32_t> GetDownloadedGames() const;

    // --- Requests (texts in the system code page) ---------------------------------------------
    // Game-info requests block the caller for up to three tries of 2000 ms each; statistics
    // requests too, on the calling thread.
    // The result byte of the 1012 reply (text set for 1), or -1 for no or another reply.
    int GetGameInfo(int32_t gameId, std::string& text);
    bool QueryGameNews(int32_t gameId, std::string& text);
    bool QueryGameTools(int32_t gameId, std::string& text);
    bool GetUserStat(uint32_t& onlineHours, uint32_t& points, uint32_t& level);
    bool GetAd(uint32_t& kind, std::string& text);
    // Replaces the downloaded-games list and publishes it in "ToviClient Down Games".
    bool GetDownGameList();
    // True only when an update from `currentVersion` exists.
    bool QueryGameUpdate(int32_t gameId, uint32_t currentVersion, uint32_t& newVersion,
                         std::string& text);
    bool QueryGameUpdateNote(int32_t gameId, std::string& text);
    // The FTP account text (UTF-8) for uploading a file with this digest and size; `flag` and
    // `spare` are not used.
    bool RequestUploadSlot(const uint8_t* digest, uint64_t fileSize, uint8_t flag,
                           const std::string& text1, const std::string& text2,
                           const std::string& text3, const std::string& text4, const void* spare,
                           std::string& reply);
    bool ReportUploadDone(const uint8_t* digest);  // always true
    bool DownGame(int32_t gameId, uint32_t engineUserId, int32_t& code);
    bool CheckPoints(int32_t gameId, uint8_t& result);

    // --- Reports --------------------------------------------------------------------------------
    // Queued for the service thread, which tries the statistics service up to three times.
    void ReportAction(uint32_t engineUserId, int32_t gameId, uint8_t kind, const std::string& text);
    // Queues one usage event; the thread stores it and sends full batches.
    void ReportUserHabit(uint32_t areaId, int32_t gameId, uint32_t engineUserId);
    void ReportClientState(int32_t gameId, uint32_t engineUserId);  // send-only
    void ReportOnline();                                            // send-only
    // The game-error page of the game-info web server; true when it answered.
    bool ReportGameError(int32_t gameId, int problemType, const std::string& description,
                         int osCode, int dxVersion);
    // Writes the downloaded games into "ToviClient Down Games".
    void WriteDownGamesShare();

    // Shows the platform's mini site in a popup of its own, on a one-shot message thread that
    // waits until the page is closed; false when the thread could not be started.  Between Stop
    // and the next Start nothing is shown.
    bool ShowMiniHomePage();

    // --- Sign-in, packages, pictures, advertisements, game starts (commonthreadtasks.cpp) -------
    // Texts in the system code page.  Signs in on a one-shot thread and sends WM_LOGIN_RESULT to
    // `replyWindow` (may be null); false when the thread could not be started.
    bool Login(IMainWindowPort* replyWindow, const std::string& userName,
               const std::string& password);
    // The account check alone, on the calling thread: a login code; 0 stores the user record.
    int CheckLogin(const std::string& userName, const std::string& password);
    // Publishes the user record in "ToviClient User Info"; false when the block is missing.
    bool WriteUserInfoShare();
    // Queue the category and hot-game packages, or the feature list, for the service thread.
    bool DownloadGameList();
    bool DownloadScanConfig();
    // Fetches the advertisements on a one-shot thread; false when it could not be started.
    bool DownloadAd();
    // Fetches the pictures `flags` selects (GamePictureFlags) on the calling thread.
    void DownloadGameImages(GAMEINFO& record, int flags);
    // Queues a game start for the service thread, which starts the game's run steps and reports
    // the run of a catalogue game; false when it could not be queued.
    bool RunGame(int32_t gameId, const std::string& gameName, uint32_t engineUserId,
                 const std::string& installFolder);

    // --- New downloads (newdownload.cpp; texts in the system code page) -----------------------
    // Queue a request for the service thread: a catalogue game (id non-zero) or a plain file.
    void NewDownloadTask(int32_t gameId, const std::string& url, uint32_t engineUserId);
    // Type 1 is a patch; other types are ignored by the thread.
    void DownloadFile(const std::string& url, int32_t downloadType);
    // The flows themselves, as the thread runs them: each asks the user through the dialog port
    // and, when the download is accepted, posts WM_TV_NEWDOWNLOADTASK to the main window.
    void NewGameDownload(int32_t gameId, const std::string& url, uint32_t engineUserId);
    void NewUrlDownload(const std::string& url);
    void NewPatchDownload(const std::string& url);

    // --- Installation (installation.cpp) ---------------------------------------------------------
    // Installs a downloaded archive on a one-shot thread; `progressStrip` is the task strip that
    // shows the progress (0: none), `points` what the game costs.  False when the thread could not
    // be started.
    bool InstallGame(int32_t gameId, const std::string& gameName, const std::string& archivePath,
                     const std::string& installFolder, int32_t progressStrip, int32_t points);
    // The installation itself, on the calling thread.
    void OnInstallGame(uint32_t wParam, CBuffer* buffer);

private:
    // The thread's parts.
    void InitInstance();
    void ExitInstance();
    bool OnIdle();
    void OnMessage(const platform::ThreadMessage& message);
    void OnSendRequest(CRequestBuffer* buffer);
    void OnReportAction(CBuffer* buffer);
    void OnReportUserHabit(intptr_t w, CBuffer* buffer);
    void OnNewDownloadTask(CBuffer* buffer);
    void OnDownloadFile(CBuffer* buffer);
    void OnDownloadScanConfig(intptr_t triesLeft);
    void OnRunGame(CBuffer* buffer);
    WebSettings Web() const;  // the sites and folders of the web downloads and the sign-in
    // The free function's form, which the member above hides from the thread's own code.
    void DownloadGameImages(GAMEINFO& record, int flags, const std::string& programFolder);
    bool WaitForOneShotThreads(int timeoutMs);
    void OnShowMiniHomePage(uint32_t wParam, uint32_t lParam);
    // Tells the threads of the open mini home pages to quit, which closes their pages, and waits
    // up to timeoutMs until they have let go of them.
    void CloseMiniHomePages(int timeoutMs);
    // The message boxes of the new-download flows (owned by the main window).
    int ShowDownloadBox(const std::u16string& title, const std::u16string& text, unsigned type,
                        const std::u16string& linkText = {}, const std::u16string& linkUrl = {});
    bool OnServiceThread() const;
    bool WaitForEnd(int timeoutMs);

    // The request paths.
    bool BeginRequest();
    void EndRequest();
    bool GameInfoRequest(const std::string& record, std::string& reply);
    bool SendRequest(const std::string& record, int timeoutMs, uint64_t id);
    bool SendDirect(const std::string& record, int timeoutMs, uint64_t id);
    bool SendAndWait(CUdpClient& client, std::mutex* lock, const std::string& record,
                     std::string& reply, int timeoutMs);
    bool SendNoWait(CUdpClient& client, std::mutex* lock, const std::string& record);
    bool SendStatRequest(const std::string& record, std::string& reply, int timeoutMs);
    bool PostStatRequest(const std::string& record);
    // The posting protocol of message buffers: a reference for the receiver, dropped again when
    // the post fails, then the sender's own.
    bool PostBuffer(uint32_t message, uintptr_t wParam, CBuffer* buffer);

    int64_t Now() const;

    CommonThreadSettings settings_;

    CUdpClient gameInfoClient_;
    CUdpClient statClient_;  // under statLock_; its counter numbers every non-game-info send
    CUdpClient analysisClient_;

    CReplyHandOff replyHandOff_;
    std::timed_mutex requestLock_;
    mutable std::mutex downGamesLock_;
    mutable std::mutex userLock_;
    std::mutex statLock_;

    std::vector<uint32_t> downloadedGames_;  // under downGamesLock_
    USERINFO user_;                          // under userLock_

    platform::SharedMemory userInfoBlock_;
    platform::SharedMemory downGamesBlock_;  // written under downGamesLock_

    // Service thread only (between InitInstance and ExitInstance).
    bool initialised_ = false;
    int64_t dayStart_ = 0;  // the local midnight that began the current report day
    std::unique_ptr<CUserHabitStore> habitStore_;
    std::string idleReply_;

    // The message threads whose mini home pages are open.
    std::mutex miniHomePageLock_;  // guards the two below
    std::condition_variable miniHomePageClosed_;
    std::vector<platform::MessageThread*> miniHomePageThreads_;
    bool miniHomePagesClosed_ = false;  // from a stop to the next start: no page is shown

    // Running requests give up (a stop that takes too long).
    std::atomic<bool> abortRequests_{false};
    bool started_ = false;  // the caller's side: Start succeeded and Stop has not joined

    platform::MessageThread thread_;  // last: it goes first
};

// The one service thread of the program, or null.  Set by its creator, cleared by its destructor.
extern CCommonThread* g_CommonThread;

// Hands one usage event to the service thread's usage report.
void RecordUserHabit(uint32_t areaId, uint32_t engineUserId, int32_t gameId);
