#pragma once
// CToviClientDlg: the client's main window, a frameless skinned top-level dialog.  It owns the
// screens (user panel, category panel, page container, transfer window, status strip), creates
// the service thread, the scanner thread and the game library, publishes its window id in the
// block "ToviClient Share Data", serves the copy-data channel through which web pages and a
// second client reach it, keeps the tray icon, the advertisement rotation and the status line,
// and lays its children out when it is sized.
//
// Threads: everything here runs on the GUI thread.  Other threads reach the window through its
// port (Port()), whose messages become calls of WindowProc on the GUI thread; other processes
// through the copy-data channel.  Handlers that need the platform's services (which may wait on
// the network, or on the service thread while it waits on this window) hand that work to a
// worker and come back by a queued call, so the GUI thread never waits for them.
//
// Lifecycle: construct, InitDialog (creates the workers and screens), show, run; EndDialog ends
// the run; OnDestroy tears everything down in order before the object goes.

#include "services/advertisements.h"
#include "skin/skindialog.h"
#include "transfer/core/kestrelengine.h"
#include "transfer/core/rarextractionport.h"
#include "ui/app/dialogport.h"
#include "ui/pages/pagemessages.h"
#include "ui/app/taskstripregistry.h"

#include <QIcon>
#include <QPointer>
#include <QRect>
#include <QThreadPool>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CAutoHideEdit;
class CExplorerFrame;
class CGameLibrary;
class CGameListFrame;
class CMainWindowPort;
class CMoreFuncDialog;
class CPowerButton;
class CScanThread;
class CSkinButton;
class CSkinMenu;
class CSkinStatic;
class CStateFrame;
class CUDTaskFrame;
class CUpAndDownDlg;
class CUserInfoFrame;
class CWebPage;
class QSystemTrayIcon;
struct GAMEINFO;
struct tagAddDowningPageInfo;
struct tagDownloadCompleteInfo;
struct tagInstallGameInfo;
struct tagNewWebPageInfo;
struct WindowOpenRequest;
namespace platform {
class CopyDataServer;
struct CopyDataRequest;
class SharedMemory;
}  // namespace platform

// Control ids of the main window.
enum MainDialogControl : int {
    IDC_BROWSER = 1000,
    IDC_MORE = 1001,
    IDC_UPDOWN = 1002,
    IDC_HOMEPAGE = 1003,
    IDC_HELP = 1004,
    IDC_OFFICIAL = 1005,
    IDC_OPTION = 1006,
    IDC_COLLAPSE_LEFT = 1007,
    IDC_COLLAPSE_BOTTOM = 1008,
    IDC_MINIMIZE = 1009,
    IDC_CLOSE = 1010,
    IDC_MAXIMIZE = 1011,
    IDC_RESTORE = 1012,
    IDC_EXPAND_LEFT = 1013,
    IDC_EXPAND_BOTTOM = 1015,
    IDC_STATUS = 1089,
    IDC_VERSION = 1090,
    IDC_ADPICTURE = 1096,
    IDC_SERVICE_LABEL = 1100,
    IDC_SERVICE_NUMBER = 1187,
};

// Menu commands (menu 218: sub-menu 1 the more-functions menu, sub-menu 3 the tray menu).
enum MainDialogCommand : unsigned {
    ID_MORE_HOMEPAGE = 32792,
    ID_MORE_UPDOWN = 32793,
    ID_MORE_HELP = 32795,
    ID_MORE_OPTION = 32796,
    ID_MORE_OFFICIAL = 32797,
    ID_TRAY_SHOW = 32805,
    ID_TRAY_EXIT = 32806,
};

// Timer ids.
inline constexpr unsigned kStatusTextTimer = 0x80000001u;
inline constexpr unsigned kAdTimer = 0x80000002u;

// Set at the very end of the main window's initialisation; read by the task-strip handlers and
// the transfer window before they resize the main window.  GUI thread only.
extern bool g_bMainDialogReady;

class CToviClientDlg : public CSkinDialog, public IPageOwner {
    Q_OBJECT

public:
    // programFolder: the folder that holds data/ (CP936).  shareBlock: the block created at start,
    // written with this window's id once initialised.
    // `engine` drives the transfer window's downloads (the program's: libkestrel.so).
    CToviClientDlg(std::string programFolder, platform::SharedMemory* shareBlock,
                   QWidget* parent = nullptr, IKestrelEngine& engine = KestrelExports());
    ~CToviClientDlg() override;

    // The window's messages, as the port and the copy-data channel deliver them.
    intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam);
    // A copy-data request (kind 1) or a pointer-free window message (kind 2) from another process.
    int64_t OnCopyData(const platform::CopyDataRequest& request);
    CMainWindowPort* Port() const { return m_port.get(); }

    // The command line, given as tokens; handled once at the end of the initialisation.
    void SetCommandLine(std::vector<std::string> tokens) { m_commandLine = std::move(tokens); }
    void ParseCommandLine();

    // Ends the run with this code (the modal result).
    void EndDialog(int code);
    // The teardown: closes the block, stops the channel, saves, removes the tray icon, closes the
    // frames, joins the workers and stops the threads.  Idempotent.
    void OnDestroy();

    bool LoadSkin(const QString& name) override;
    void UpdateRegion(const QImage& cache) override;
    bool DrawSkin(QPainter* target, QImage* cache) override;

    void ShowContentFrame(QWidget* frame);
    void AddTrayIcon();
    void DeleteTrayIcon();
    void LoadSettings();
    void LoadAdList();
    void SaveAdList();
    void OnApplySettings();
    void OnExpandStateFrame();
    void OnCollapseStateFrame();

    // Layout steps A to E (the window's current size).
    void LayoutCaption();
    void LayoutFunctionButtons();
    void LayoutLeftPanels();
    void LayoutContent();
    void LayoutBottom();
    void LayoutAll(bool batched);

    // One step of the advertisement rotation (the rotation timer's tick).
    void RotateAd();
    // The more-functions menu as it would open now: the hidden function buttons' items.
    std::unique_ptr<CSkinMenu> BuildMoreMenu() const;
    // The tray icon's menu: show the window, quit.
    std::unique_ptr<CSkinMenu> BuildTrayMenu();
    // What a command of a button or menu does.
    void OnCommand(unsigned id);

    // For the tests and the benchmark: what the window shows.
    CSkinStatic* StatusLine() const { return m_statusLine; }
    CSkinStatic* VersionText() const { return m_versionText; }
    CSkinStatic* AdPicture() const { return m_adPicture; }
    const QString& AdLink() const { return m_adLink; }
    int AdIndex() const { return m_nAdIndex; }
    const AdItemList& AdList() const { return m_adList; }
    bool IsAdTimerActive() const { return m_adTimer.isActive(); }
    CExplorerFrame* ExplorerFrame() const { return m_explorerFrame; }
    // A page this window made left the page container: it goes.
    void OnPopupDestroy(QWidget* page) override;
    QWidget* FunctionButton(int id) const;
    bool IsLeftShown() const { return m_bLeftShown; }
    bool IsBottomShown() const { return m_bBottomShown; }
    CStateFrame* StateFrame() const { return m_stateFrame; }
    CUserInfoFrame* UserInfoFrame() const { return m_userInfoFrame; }
    TaskStripRegistry* TaskStrips() { return m_taskStrips.get(); }

signals:
    // Emitted once the window has been shown and raised in answer to WM_MAINWND_SHOW.
    void shownOnRequest();

protected:
    bool OnInitDialog() override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void reject() override;

private:
    // The message handlers (tvmaindlgmessages.cpp).
    intptr_t OnNewWebPage(const tagNewWebPageInfo* info);
    void OnRunGame(int32_t gameId);
    intptr_t OnNewDownloadTask(uintptr_t size, intptr_t buffer);
    void OnWindowOpen(const WindowOpenRequest& request);
    // A download request whose address no download can come of (one that would land outside
    // the download folder, an absurd length, a control character, a plain HTTP or FTP address):
    // logged by its length and refused with a box shown after the sender has its answer.  True
    // when refused.
    bool RefuseDownloadAddress(const std::string& url, bool textAfterNul);
    void OnSkipLabel(uintptr_t value);
    void OnInstallGame(const tagInstallGameInfo* info);
    intptr_t OnDownloadComplete(const tagDownloadCompleteInfo* info);
    intptr_t OnUpdateAd(uintptr_t wParam, intptr_t lParam);
    void OnStatusText(const std::u16string& text);
    void OnTrayNotify(uintptr_t iconId, intptr_t mouse);
    void OnUserLogin(int code, const std::u16string& text);
    void OnMainWindowShow(uintptr_t how);
    intptr_t OnAddTaskStrip(tagAddDowningPageInfo* info);
    // A new strip on the status strip, opened when it held none; its id.
    int32_t AddTaskStrip(uint32_t gameId, const QString& name, bool installMode);
    void OnRemoveTaskStrip(intptr_t strip);
    void OnGameNews(int32_t gameId, QRect tile);
    void OnGameUpdateList(int32_t gameId);
    void OnGameListEdit(uintptr_t kind, intptr_t lParam);
    void OnReportAction(int32_t gameId, int32_t kind, const std::u16string& text);
    void OnTrayBalloon(intptr_t lParam);
    void OpenSmallGame(int32_t gameId, const std::string& name, const std::string& pictureUrl,
                       const std::string& pageUrl, int32_t categoryId);
    void OpenRememberedPage(QPointer<CWebPage>& page, const QString& title, const QString& url);
    QString HelpPageAddress() const;

    // Runs work on a worker; then, unless the window is going, `done` on the GUI thread.
    void RunOnWorker(std::function<void()> work, std::function<void()> done = {});
    void RunOnGui(std::function<void()> call);
    // Runs a call that waits for other threads on a helper thread while this thread keeps
    // handling its events, so that the threads it waits for are never stuck on this one.
    void WhilePumping(const std::function<void()>& blockingCall);

    void ShowFromTray();
    // Shows the window, restores it when iconified, raises and activates it.
    void BringToFront();
    bool TrayAvailable() const;
    void PlaceCaptionButtonPair();
    int StateFrameHeight() const;
    void SetBottomShown(bool shown);
    // Before the window is ready: the band follows its strips in a window that keeps its size.
    void SetBottomShownInPlace(bool shown);
    // The left panels, the pages and the bottom band in one batch: what the band's height moves.
    void LayoutBelowBand();
    uint32_t EngineUserId() const;

    const std::string m_programFolder;
    platform::SharedMemory* m_shareBlock;  // not owned
    IKestrelEngine& m_engine;
    std::vector<std::string> m_commandLine;

    QIcon m_hIcon;
    CSkinButton* m_btnMin = nullptr;
    CSkinButton* m_btnMax = nullptr;
    CSkinButton* m_btnRestore = nullptr;
    CSkinButton* m_btnClose = nullptr;
    CPowerButton* m_btnHome = nullptr;
    CPowerButton* m_btnUpdown = nullptr;
    CPowerButton* m_btnHelp = nullptr;
    CPowerButton* m_btnOfficial = nullptr;
    CPowerButton* m_btnOption = nullptr;
    CSkinButton* m_btnMore = nullptr;
    CSkinStatic* m_statusLine = nullptr;
    SkinImagePtr m_pLogo;
    CExplorerFrame* m_explorerFrame = nullptr;
    CUserInfoFrame* m_userInfoFrame = nullptr;
    CUpAndDownDlg* m_upDownDlg = nullptr;
    CGameListFrame* m_gameListFrame = nullptr;
    CStateFrame* m_stateFrame = nullptr;
    CSkinStatic* m_adPicture = nullptr;
    QString m_adLink;
    std::unique_ptr<CMoreFuncDialog> m_pMoreFuncDialog;
    CSkinButton* m_btnCollapseLeft = nullptr;
    CSkinButton* m_btnExpandLeft = nullptr;
    CSkinButton* m_btnCollapseBottom = nullptr;
    CSkinButton* m_btnExpandBottom = nullptr;
    bool m_bLeftShown = true;
    bool m_bBottomShown = false;
    int m_nAdIndex = 0;
    AdItemList m_adList;
    QPointer<CWebPage> m_pHelpPage;
    QPointer<CWebPage> m_pOfficialPage;
    CSkinStatic* m_versionText = nullptr;
    CSkinStatic* m_serviceLabel = nullptr;
    CAutoHideEdit* m_serviceNumber = nullptr;

    QTimer m_statusTimer;
    QTimer m_adTimer;
    QSystemTrayIcon* m_tray = nullptr;

    std::shared_ptr<CMainWindowPort> m_port;
    CDialogPort m_dialogPort;
    // The strips by the ids the services know them by; destroyed in the teardown before the
    // threads that may send to a strip are joined, which answers their waiting sends.
    std::unique_ptr<TaskStripRegistry> m_taskStrips;
    transfer::RarExtractionPort m_extraction;
    std::unique_ptr<platform::CopyDataServer> m_copyData;
    std::unique_ptr<CScanThread> m_scanThread;
    std::unique_ptr<CGameLibrary> m_gameLibrary;
    QThreadPool m_workers;  // service requests of the handlers
    bool m_destroyed = false;
};
