// The main window's messages: the window messages of the other threads and screens, the
// copy-data requests of web pages and of a second client, and the command line.

#include "ui/app/tvmaindlg.h"

#include "common/buffer.h"
#include "common/bridgecodes.h"
#include "common/bytestream.h"
#include "common/debuglog.h"
#include "common/textutil.h"
#include "platform/codepage.h"
#include "platform/copydata.h"
#include "platform/logtext.h"
#include "platform/markup.h"
#include "platform/platformsettings.h"
#include "services/apphelpers.h"
#include "services/clientsetting.h"
#include "services/commonthread.h"
#include "services/gamelibrary.h"
#include "services/gamepictures.h"
#include "services/newdownload.h"
#include "services/scanthread.h"
#include "services/signin.h"
#include "skin/dialoghost.h"
#include "skin/messagebox.h"
#include "skin/pageopener.h"
#include "skin/skinstatic.h"
#include "transfer/tvupanddowndlg.h"
#include "ui/app/commandline.h"
#include "ui/app/copydatarequests.h"
#include "ui/pages/explorerframe.h"
#include "ui/games/gamelistframe.h"
#include "ui/app/mainmessages.h"
#include "ui/games/morefuncdialog.h"
#include "ui/app/stateframe.h"
#include "transfer/udtaskframe.h"
#include "ui/app/tvclientapp.h"
#include "ui/games/updatedialog.h"
#include "ui/pages/userinfoframe.h"
#include "ui/pages/webdialog.h"
#include "ui/pages/webpage.h"
#include "ui/app/windowport.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>

#include <netdb.h>
#include <arpa/inet.h>

#include <algorithm>
#include <array>

namespace {

using platform::LogText;

QString Q(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

// Service texts and page requests arrive as bytes in the system code page, so they are decoded to
// UTF-16 first. QString::fromStdString would read the same bytes as UTF-8 and garble Chinese names
// and paths.
QString FromCp936(const std::string& text) {
    return QString::fromStdU16String(AnsiToWide(text));
}

// The way back, for calls into the service thread and the log, which take byte strings in the
// system code page.
std::string Cp936(const std::u16string& text) {
    return WideToAnsi(text);
}

// A message box from any thread, without an owner window.
int AskBox(const std::u16string& title, const std::u16string& text, unsigned type) {
    return PopupMessageBox(nullptr, Q(title), Q(text), type);
}

// The record of a game the library does not hold, from the game-info service: while the service
// does not answer, the retry box asks (OK asks again); nullopt when the user gave up or the
// answer is no record of that game (the error box was shown).  On a worker only.
std::optional<GAMEINFO> FetchGameRecord(int32_t gameId, const std::u16string& retryTitle,
                                        const std::u16string& retryText,
                                        const std::u16string& errorTitle,
                                        const std::u16string& errorText) {
    // Each round ends in one of three ways. An answer of -1 shows the retry box and goes round
    // again on OK; 0, an unreadable text or a wrong id shows the error box and gives up; anything
    // else yields the record. The service pointer is read afresh each round, because the box may
    // have stood open for long; when it is null the loop ends without a box.
    for (;;) {
        if (g_CommonThread == nullptr) return std::nullopt;
        std::string text;
        const int answer = g_CommonThread->GetGameInfo(gameId, text);
        if (answer == -1) {
            if (AskBox(retryTitle, retryText, MB_OKCANCEL) != IDOK) return std::nullopt;
            continue;
        }
        // The id is compared even after a successful parse, so that a record of another game is
        // not installed or stored under the id that was asked for.
        GAMEINFO record;
        if (answer == 0 || !ParseGameInfoText(AnsiToWide(text), &record, gameId) ||
            record.GameID != gameId) {
            AskBox(errorTitle, errorText, MB_OK);
            return std::nullopt;
        }
        return record;
    }
}

// Opens a downloaded file with the desktop's handler once the user agreed.
void OpenDownloaded(IDialogPort* dialogs, const std::u16string& file) {
    // The service pointer is tested inside the callback, at the moment the file is opened, because
    // the user's answer may come long after this call was made.
    OpenFetchedFile(dialogs, Cp936(file), [](const std::string& path) {
        return g_CommonThread != nullptr && g_CommonThread->ShellOpenFile(path);
    });
}

// The texts of three children of every `element` at the current level; a missing child keeps
// the previous element's text.
std::vector<std::array<QString, 3>> ReadItems(platform::CMarkup& xml, const char* element,
                                              const std::array<const char*, 3>& keys) {
    // Declared outside the loop on purpose: this is what carries a text over to the next element
    // when a child is missing. For the first element a missing child leaves an empty string.
    std::vector<std::array<QString, 3>> items;
    std::array<QString, 3> item;
    while (xml.FindElem(element)) {
        xml.IntoElem();
        for (size_t i = 0; i < keys.size(); ++i) {
            // FindElem searches forward from the current position. Going back to the start before
            // each key lets the children stand in any order; without it a child placed before the
            // previous match would be missed.
            xml.ResetMainPos();
            if (xml.FindElem(keys[i])) item[i] = QString::fromStdString(xml.GetData());
        }
        // Back up to the element itself, so that the next FindElem of the loop goes on with its
        // following sibling instead of searching among its children.
        xml.OutOfElem();
        items.push_back(item);
    }
    return items;
}

// The host part of a "host[:port]" setting.
std::string HostOf(const std::string& setting) {
    // The port is of no interest here; 80 merely fills in for a setting without one. A setting
    // that does not parse gives an empty host, which OnReportAction takes as a reason to skip the
    // lookup.
    auto parsed = platform::ParseHostPort(setting, 80);
    return parsed ? parsed->host : std::string();
}

// The desktop's close request, as another program of the user may send it.
constexpr uint32_t kWindowClose = 0x0010;

// For the log line of OnGameListEdit alone. The kind is the index into eight names, so 6 gives
// SHOWHIDE, while 8 or more gives an empty string rather than reading past the table.
const char* GameListEditName(uintptr_t kind) {
    static const char* const names[] = {"ADDGAME",  "ADDGAME",    "DELGAME",  "SETFIRSTGAME",
                                        "HIDEGAME", "UNHIDEGAME", "SHOWHIDE", "SETSTATUS"};
    return kind < std::size(names) ? names[kind] : "";
}

}  // namespace

// --- Workers ---------------------------------------------------------------------------------

void CToviClientDlg::RunOnWorker(std::function<void()> work, std::function<void()> done) {
    // Call this on the GUI thread, where m_destroyed is kept. The work runs on a pool thread and
    // must not touch widgets; `done` follows it on the GUI thread even when the work returned
    // early, so the two share their outcome through a shared_ptr and `done` has to check it. The
    // raw `this` in the task relies on the teardown joining the pool before the object goes.
    if (m_destroyed) return;
    m_workers.start([this, work = std::move(work), done = std::move(done)] {
        work();
        if (done) RunOnGui(done);
    });
}

// The call is queued even when the caller is already on the GUI thread, so it runs after the
// current handler has returned; OnCopyData and RefuseDownloadAddress count on that. Qt drops the
// queued call if the window object is gone by then.
void CToviClientDlg::RunOnGui(std::function<void()> call) {
    QMetaObject::invokeMethod(
        this,
        [this, call = std::move(call)] {
            // Tested when the call runs, not when it is queued: the teardown may have happened in
            // between, and the members that the call uses would be gone.
            if (!m_destroyed) call();
        },
        Qt::QueuedConnection);
}

// --- Window messages -------------------------------------------------------------------------

intptr_t CToviClientDlg::WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // The message alone decides what wParam and lParam hold: a number, a strip id, or a pointer to
    // a record in this process. Such a pointer is good for the duration of the call, so a handler
    // that goes on later must copy the record first. Messages without a case are answered with 0.
    switch (message) {
        case WM_MAINWND_FRONT:
            raise();
            activateWindow();
            return 0;
        case WM_TV_NEWWEBPAGE:
            return OnNewWebPage(reinterpret_cast<const tagNewWebPageInfo*>(lParam));
        case WM_TV_RUNGAME:
            OnRunGame(static_cast<int32_t>(wParam));
            return 0;
        case WM_TV_NEWDOWNLOADTASK:
            return OnNewDownloadTask(wParam, lParam);
        case WM_TV_WINDOWOPEN: {
            // Here wParam is the length in bytes and lParam the start of the packed request, the
            // same layout that the copy-data request carries. Unlike that route, OnWindowOpen is
            // called in place, so this message is not answered until the dialog has closed.
            const std::string_view bytes(reinterpret_cast<const char*>(lParam), wParam);
            if (auto request = ParseWindowOpen(bytes)) OnWindowOpen(*request);
            return 0;
        }
        case WM_TV_SKIPLABLE:
            OnSkipLabel(wParam);
            return 0;
        case WM_TV_RESPONE: {
            const auto* click = reinterpret_cast<const ClickRecord*>(lParam);
            if (click != nullptr && g_CommonThread != nullptr)
                g_CommonThread->ReportUserHabit(static_cast<uint32_t>(click->areaId),
                                                click->gameId, EngineUserId());
            return 0;
        }
        case WM_INSTALL_GAME:
        case WM_INSTALL_GAME_OLD:
            OnInstallGame(reinterpret_cast<const tagInstallGameInfo*>(lParam));
            return 0;
        case WM_PAGE_SETTITLE: {
            const auto* info = reinterpret_cast<const tagPageTitleInfo*>(lParam);
            if (info != nullptr) m_explorerFrame->SetPageTitle(info->page, info->title);
            return 1;
        }
        case WM_PAGE_INSERT: {
            const auto* info = reinterpret_cast<const tagInsertPageInfo*>(lParam);
            // A negative position is raised to 0 before the cast. Without that, -1 would turn into
            // 4294967295 as an unsigned position.
            if (info != nullptr)
                m_explorerFrame->InsertPage(info->page, info->title, info->closable,
                                            static_cast<unsigned>(std::max(info->position, 0)));
            return 1;
        }
        case WM_PAGE_CLOSE:
            m_explorerFrame->ClosePage(reinterpret_cast<QWidget*>(lParam));
            return 1;
        case WM_PAGE_REPLACE: {
            const auto* info = reinterpret_cast<const tagReplacePageInfo*>(lParam);
            if (info != nullptr) m_explorerFrame->ReplacePage(info->oldPage, info->newPage);
            return 1;
        }
        case WM_PAGE_ACTIVATE:
            // The page container is brought into the content area first; activating a page inside
            // a container that is not showing would leave the user looking at another screen.
            ShowContentFrame(m_explorerFrame);
            m_explorerFrame->ActivatePage(reinterpret_cast<QWidget*>(lParam));
            return 1;
        case WM_POPUP_DESTROY:
            OnPopupDestroy(reinterpret_cast<QWidget*>(lParam));
            return 1;
        case WM_GAMELIST_UPDATED:
            m_gameListFrame->LoadCategories();
            return 1;
        case WM_SCANCONFIG_UPDATED:
            if (m_scanThread) m_scanThread->LoadConfig();
            return 1;
        case WM_AD_UPDATED:
            return OnUpdateAd(wParam, lParam);
        case WM_STATUS_TEXT:
            if (lParam != 0) OnStatusText(*reinterpret_cast<const std::u16string*>(lParam));
            return 1;
        case WM_SCAN_FINISHED:
            m_gameListFrame->OnScanFinished();
            return 0;
        case WM_TRAY_NOTIFY:
            OnTrayNotify(wParam, lParam);
            return 0;
        case WM_LOGIN_RESULT:
            // The code travels in the unsigned wParam and goes back through intptr_t, so that a
            // negative result keeps its sign: -1 arrives as -1. A null lParam stands for a result
            // without a text.
            OnUserLogin(static_cast<int>(static_cast<intptr_t>(wParam)),
                        lParam ? *reinterpret_cast<const std::u16string*>(lParam)
                               : std::u16string());
            return 0;
        case WM_USERINFO_CHANGED:
            if (g_CommonThread != nullptr) {
                USERINFO user;
                g_CommonThread->GetUserInfo(user);
                m_userInfoFrame->ShowUserInfo(user);
            }
            return 0;
        case WM_SETTINGS_APPLY:
            OnApplySettings();
            return 1;
        case WM_DOWNLOAD_COMPLETE:
            return OnDownloadComplete(reinterpret_cast<const tagDownloadCompleteInfo*>(lParam));
        case WM_GAMELIB_CHANGED:
            m_gameListFrame->ReloadLocalGames();
            return 1;
        case WM_GAMERUN_REPORT:
            if (g_CommonThread != nullptr)
                g_CommonThread->ReportClientState(static_cast<int32_t>(wParam), EngineUserId());
            return 1;
        // AddTaskStrip connects the taskCommand signal of each strip to WindowProc, so a button
        // press on a strip ends up here with wParam 0 and the strip's id in lParam.
        case WM_TASK_START:
        case WM_TASK_STOP:
        case WM_TASK_DELETE:
            // lParam: the strip's id, which the transfer window knows the strip by.
            if (m_upDownDlg != nullptr)
                m_upDownDlg->OnTaskMessage(message, static_cast<uintptr_t>(lParam));
            return 1;
        case WM_TASKSTRIP_ADD:
            return OnAddTaskStrip(reinterpret_cast<tagAddDowningPageInfo*>(lParam));
        case WM_TASKSTRIP_REMOVE:
            OnRemoveTaskStrip(lParam);
            return 0;
        case WM_MAINWND_SHOW:
            OnMainWindowShow(wParam);
            return 0;
        case WM_TASKSTRIP_EXPAND:
            OnExpandStateFrame();
            return 0;
        case WM_GAME_NEWS:
            OnGameNews(static_cast<int32_t>(wParam),
                       lParam ? *reinterpret_cast<const QRect*>(lParam) : QRect());
            return 1;
        case WM_GAME_UPDATELIST:
            OnGameUpdateList(static_cast<int32_t>(wParam));
            return 1;
        case WM_GAMELIST_EDIT:
            OnGameListEdit(wParam, lParam);
            return 0;
        case WM_REPORT_ACTION: {
            const auto* info = reinterpret_cast<const tagActionReportInfo*>(lParam);
            if (info != nullptr) OnReportAction(info->gameId, info->kind, info->text);
            return 0;
        }
        case WM_REGISTER_PAGE:
            m_userInfoFrame->OpenRegisterPage();
            return 0;
        case WM_TRAY_BALLOON:
            OnTrayBalloon(lParam);
            return 0;
        default:
            return 0;
    }
}

intptr_t CToviClientDlg::OnNewWebPage(const tagNewWebPageInfo* info) {
    // The address is checked before a page is created, so a refused request leaves no widget
    // behind. The result is 0 whether the page was opened or not; a refusal shows in the log
    // alone.
    if (info == nullptr) return 0;
    const QString url = Q(info->url);
    if (!IsWebAddress(url.toStdString())) {
        WriteDebugLog("NewWebPage refused: not a web address");
        return 0;
    }
    auto* page = new CWebPage(this);
    page->Navigate(url);
    ShowContentFrame(m_explorerFrame);
    // The current page count is used as the position, which puts the new page behind the others:
    // with three pages open it goes in at 3. It must be in the container before ActivatePage can
    // bring it to the front.
    m_explorerFrame->InsertPage(page, Q(info->name), true, m_explorerFrame->GetPageCount());
    m_explorerFrame->ActivatePage(page);
    return 0;
}

void CToviClientDlg::OnRunGame(int32_t gameId) {
    if (m_gameLibrary) m_gameLibrary->RunGame(gameId, static_cast<int32_t>(EngineUserId()));
}

intptr_t CToviClientDlg::OnNewDownloadTask(uintptr_t /*size*/, intptr_t lParam) {
    WriteDebugLog("CToviClientDlg::OnNewDownloadTask");
    auto* buffer = reinterpret_cast<CBuffer*>(lParam);
    if (buffer == nullptr) return 0;
    // The sender hands its reference on the buffer to this handler. Everything needed is unpacked
    // first, then the reference is given back exactly once; the buffer must not be touched after
    // Release, which is why the rest works on `task`.
    const NewDownloadTaskInfo task = UnpackNewDownloadTask(*buffer);
    buffer->Release();
    // Without a transfer window the task counts as not added. AddDownload reports success by a
    // value other than 0, and the sender gets it as 1 or 0.
    const bool added =
        m_upDownDlg != nullptr &&
        m_upDownDlg->AddDownload(FromCp936(task.url), FromCp936(task.downloadFolder),
                                 FromCp936(task.installFolder), task.gameId) != 0;
    WriteDebugLog("%s[id=%d,url=%s,path=%s]", Cp936(added ? u"添加任务成功" : u"添加任务失败").c_str(),
                  task.gameId, LogText(task.url).c_str(), LogText(task.downloadFolder).c_str());
    return added ? 1 : 0;
}

void CToviClientDlg::OnWindowOpen(const WindowOpenRequest& request) {
    WriteDebugLog("WindowOpen[title=%s,url=%s,width=%d,height=%d]", LogText(request.title).c_str(),
                  LogText(request.url).c_str(), request.width, request.height);
    // A size of zero or less would give a dialog nobody can see or close by its frame, so such a
    // request is dropped together with one whose address is not a web address.
    if (request.width <= 0 || request.height <= 0 || !IsWebAddress(request.url)) {
        WriteDebugLog("WindowOpen refused");
        return;
    }
    // A page cannot ask for a window larger than the screen.
    QSize size(request.width, request.height);
    // Width and height are limited separately: 4000 by 600 on a screen with 1920 by 1040 available
    // becomes 1920 by 600. The window's own screen counts first, then the primary one; with
    // neither, the size stays as requested.
    if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size());
    CWebDialog dialog(this);
    dialog.SetSize(size.width(), size.height());
    dialog.SetUrl(FromCp936(request.url));
    dialog.SetTitle(FromCp936(request.title));
    GetDialogHost().Exec(dialog);
}

void CToviClientDlg::OnSkipLabel(uintptr_t value) {
    // Two values are packed into one. The low 16 bits are the category and anything above them
    // sets the flag: 5 selects category 5 with false, 0x10005 selects category 5 with true.
    m_gameListFrame->SelectCategory(static_cast<int>(value & 0xFFFF), value > 0xFFFF);
}

void CToviClientDlg::OnStatusText(const std::u16string& text) {
    m_statusLine->setText(Q(text));
    // Starting a running QTimer begins its interval anew, so each text gets its full ten seconds
    // even when it replaces one that was set shortly before.
    m_statusTimer.start(10000);
}

void CToviClientDlg::OnTrayBalloon(intptr_t lParam) {
    const auto* balloon = reinterpret_cast<const TrayBalloon*>(lParam);
    // A balloon is a courtesy, so a missing record, a missing tray icon or a desktop without
    // balloon support ends the call quietly. Callers must not rely on the user having seen the
    // text.
    if (balloon == nullptr || m_tray == nullptr || !QSystemTrayIcon::supportsMessages()) return;
    m_tray->showMessage(balloon->hasTitle ? Q(balloon->title) : QString(),
                        balloon->hasText ? Q(balloon->text) : QString(), QSystemTrayIcon::NoIcon,
                        balloon->timeoutMs);
}

void CToviClientDlg::OnMainWindowShow(uintptr_t how) {
    WriteDebugLog("WM_MAINWND_SHOW[%d]", static_cast<int>(how));
    // The value may come from another process through OnCopyData, so unknown ones are ignored.
    // Just case 0 emits shownOnRequest, and it does so after BringToFront has done its work, as
    // the signal promises.
    switch (how) {
        case 0:
            BringToFront();
            emit shownOnRequest();
            break;
        case 1:
            hide();
            break;
        case 2:
            showMaximized();
            break;
        case 3:
            showMinimized();
            break;
        default:
            break;
    }
}

void CToviClientDlg::OnUserLogin(int code, const std::u16string& text) {
    WriteDebugLog("CToviClientDlg::OnUserLogin");
    // The account is copied into the client settings before OnApplySettings runs, so that the new
    // values are in place when the settings are applied. The home page and the page container
    // follow after that. A failed login skips all of this.
    if (code == kLoginOk && g_pUserSetting->User_System != 0 && g_CommonThread != nullptr) {
        USERINFO user;
        g_CommonThread->GetUserInfo(user);
        g_ClientSetting.AutoLoginUserName = AnsiToWide(user.userName);
        g_ClientSetting.AutoLoginPassword = AnsiToWide(user.password);
        OnApplySettings();
        m_gameListFrame->OpenMyHome();
        ShowContentFrame(m_explorerFrame);
    }
    // Outside the condition, because the user panel needs the result in both cases: on failure the
    // code and text are what it has to show.
    m_userInfoFrame->OnLoginResult(code, Q(text));
}

void CToviClientDlg::OnGameListEdit(uintptr_t kind, intptr_t lParam) {
    WriteDebugLog("CToviClientDlg::OnGameList %s", GameListEditName(kind));
    // The kind also decides how lParam is read: a pointer to a GAMEINFO for adding and updating,
    // the game's id itself for deleting, hiding and unhiding, and a plain yes or no for kind 6. A
    // sender that mixes these up would have a number taken for an address.
    switch (kind) {
        case kEditAddGame:
        case kEditUpdateGame:
            m_gameListFrame->AddGame(reinterpret_cast<const GAMEINFO*>(lParam));
            break;
        case kEditDeleteGame:
            m_gameListFrame->DeleteGame(static_cast<int32_t>(lParam));
            break;
        case kEditHideGame:
            m_gameListFrame->HideGame(static_cast<int32_t>(lParam));
            break;
        case kEditShowGame:
            m_gameListFrame->UnhideGame(static_cast<int32_t>(lParam));
            break;
        case 6:
            m_gameListFrame->ShowHiddenGames(lParam != 0);
            break;
        default:
            break;
    }
}

// --- Task strips -----------------------------------------------------------------------------

int32_t CToviClientDlg::AddTaskStrip(uint32_t gameId, const QString& name, bool installMode) {
    // An id of 0 tells the caller that no strip was made, because the status strip or the registry
    // does not exist.
    if (m_stateFrame == nullptr || !m_taskStrips) return 0;
    // The count has to be read before AddTask, since afterwards it is no longer 0 and the band
    // would stay closed. While the main window is still being initialised it must keep its size,
    // so the band is then opened inside it instead of through OnExpandStateFrame.
    if (m_stateFrame->GetTaskCount() == 0) {
        if (g_bMainDialogReady)
            OnExpandStateFrame();
        else
            SetBottomShownInPlace(true);
    }
    auto* strip = new CUDTaskFrame(gameId, name);
    strip->Create(nullptr);
    if (installMode) strip->OnSetTaskMode(0, CUDTaskFrame::kInstallMode);
    m_stateFrame->AddTask(strip);
    // Registered before the signal is connected, because the handler below finds the strip's id
    // through IdOf. The services get this id and not the pointer, so an id that outlives its strip
    // can be looked up and found missing.
    const int32_t id = m_taskStrips->Register(strip);
    connect(strip, &CUDTaskFrame::taskCommand, this, [this](uint32_t message, CUDTaskFrame* s) {
        WindowProc(message, 0, m_taskStrips->IdOf(s));
    });
    return id;
}

intptr_t CToviClientDlg::OnAddTaskStrip(tagAddDowningPageInfo* info) {
    if (info == nullptr) return 0;
    // The sender reads the new id from its own record, where 0 means that no strip was made. The
    // return value of 1 says no more than that a record was given.
    info->stripWindow = AddTaskStrip(info->gameId, Q(info->name), false);
    return 1;
}

void CToviClientDlg::OnRemoveTaskStrip(intptr_t strip) {
    if (!m_taskStrips || m_stateFrame == nullptr) return;
    // An id that the registry does not know ends the call here, so a second removal of the same
    // strip cannot fold the band. The band closes when the last strip has gone, with the same
    // distinction between a ready and a starting window as in AddTaskStrip.
    if (!m_taskStrips->RemoveStrip(static_cast<int32_t>(strip), m_stateFrame)) return;
    if (m_stateFrame->GetTaskCount() != 0) return;
    if (g_bMainDialogReady)
        OnCollapseStateFrame();
    else
        SetBottomShownInPlace(false);
}

// --- Flows that ask the platform: on a worker ------------------------------------------------

intptr_t CToviClientDlg::OnDownloadComplete(const tagDownloadCompleteInfo* info) {
    WriteDebugLog("CToviClientDlg::OnDownloadComplete");
    if (info == nullptr) return 0;
    const tagDownloadCompleteInfo record = *info;  // the sender's record lives for the call only
    // This id marks a file to be opened instead of a game. Opening it asks the user first, which
    // would hold up the GUI thread and the sender, so a worker does it.
    if (record.gameId == kOpenFileGameId) {
        RunOnWorker([this, record] { OpenDownloaded(&m_dialogPort, record.file); });
        return 1;
    }
    if (record.gameId == 0) {
        OnRemoveTaskStrip(record.stripWindow);
        const std::u16string title = record.file + u"下载完成！";
        const std::u16string empty;
        ShowTrayBalloon(&title, &empty, 5000);
        return 1;
    }
    const int32_t gameId = static_cast<int32_t>(record.gameId);
    GAMEINFO known;
    const bool isKnown = m_gameLibrary && m_gameLibrary->GetGame(gameId, &known);
    if (isKnown) {
        const std::u16string title = u"《" + known.CnName + u"》下载完成！";
        const std::u16string text = u"保存目录: " + record.file + u".";
        ShowTrayBalloon(&title, &text, 5000);
    }
    // Carries the record from the worker to the GUI thread. A GameID of 0 means that the user gave
    // up or the service had no record; a real game cannot be mistaken for this, since gameId is
    // not 0 at this point.
    auto game = std::make_shared<GAMEINFO>();
    if (isKnown) game->Assign(known);
    RunOnWorker(
        [this, record, gameId, isKnown, game] {
            if (isKnown) return;
            auto fetched = FetchGameRecord(gameId, u"网络故障", u"网络通讯超时，重试请确定，取消将停止下载",
                                           u"提示", u"游戏信息错误，无法安装");
            if (!fetched) {
                game->GameID = 0;  // abandoned
                return;
            }
            // The paths come from the finished download, not from the service, and have to be in
            // the record before AddGame, so that the library stores them along with it.
            fetched->DownPath = record.file;
            fetched->InstallPath = record.installFolder;
            if (GameLibrary() != nullptr) GameLibrary()->AddGame(&*fetched);
            game->Assign(*fetched);
        },
        [this, record, game] {
            if (game->GameID == 0 || g_CommonThread == nullptr) return;
            // The strip may have been closed while the worker waited for the service or the user.
            // If strip 7 is gone, Find(7) gives null, a new strip is made in install mode and its
            // id goes to InstallGame; otherwise strip 7 itself changes over from downloading to
            // installing.
            int32_t strip = static_cast<int32_t>(record.stripWindow);
            if (m_taskStrips->Find(strip) == nullptr)
                strip = AddTaskStrip(record.gameId, Q(game->CnName), true);
            else
                m_taskStrips->SendToStrip(strip, WM_TASK_MODE, 0, CUDTaskFrame::kInstallMode);
            g_CommonThread->InstallGame(game->GameID, Cp936(game->CnName), Cp936(record.file),
                                        Cp936(record.installFolder), strip,
                                        static_cast<int32_t>(game->NeedPoint));
        });
    // Answered at once, while the worker may still be waiting. The 1 means that the message was
    // accepted, not that the installation has begun.
    return 1;
}

void CToviClientDlg::OnInstallGame(const tagInstallGameInfo* info) {
    if (info == nullptr || info->gameId == 0) return;
    const tagInstallGameInfo request = *info;
    if (request.gameId == kOpenFileGameId) {
        RunOnWorker([this, request] { OpenDownloaded(&m_dialogPort, request.setupFile); });
        return;
    }
    const int32_t gameId = static_cast<int32_t>(request.gameId);
    // The worker's result for the GUI thread. `go` is set after the last question has been
    // answered with OK, so every early return leaves it false and the second half then does
    // nothing.
    struct Plan {
        bool go = false;
        GAMEINFO game;
        std::u16string folder;
    };
    auto plan = std::make_shared<Plan>();
    RunOnWorker(
        [this, request, gameId, plan] {
            GAMEINFO game;
            std::u16string folder;
            if (GameLibrary() != nullptr && GameLibrary()->GetGame(gameId, &game)) {
                // State 2 means already installed, as the text of the box says, so the user has to
                // agree to overwrite the old record. Cancel leaves the plan untouched.
                if (game.State == 2 &&
                    AskBox(u"安装《" + game.CnName + u"》", u"此游戏已经安装，继续安装将覆盖之前的记录。\n确定将继续安装，取消则退出安装。",
                           MB_OKCANCEL) != IDOK)
                    return;
                // For a game in the library the recorded folder is what the dialog suggests, and
                // the folder in the request is ignored. The request's folder counts just for a
                // game that had to be fetched from the service.
                folder = game.InstallPath;
            } else {
                auto fetched = FetchGameRecord(gameId, u"安装游戏", u"网络通讯超时，重试请确定，取消将退出安装",
                                               u"安装失败", u"无法识别的游戏");
                if (!fetched) return;
                game.Assign(*fetched);
                if (!request.installFolder.empty()) folder = request.installFolder;
            }
            NewDownloadRequest dialog;
            dialog.mode = NewDownloadMode::kInstall;
            dialog.name = game.CnName;
            dialog.setupFile = request.setupFile;
            dialog.installFolder = folder;
            dialog.installSize = game.InstallSize;
            dialog.installCondition = game.InstallCondition;
            dialog.promptText = u"请选择安装目录";
            NewDownloadChoice choice;
            // This blocks the worker until the user has answered the dialog, which is the reason
            // for running the whole exchange off the GUI thread.
            if (m_dialogPort.RunNewDownloadDialog(dialog, choice) != kAnswerOk) return;
            plan->go = true;
            plan->game.Assign(game);
            // The folder the user confirmed, which may differ from the one suggested above.
            // Everything after this point installs into it.
            plan->folder = choice.installPath;
        },
        [this, request, plan] {
            if (!plan->go || g_CommonThread == nullptr) return;
            tagAddDowningPageInfo strip;
            strip.gameId = request.gameId;
            strip.name = request.name;
            // Fills in strip.stripWindow, which the two following calls need. The strip is created
            // in download mode, so it has to be switched to install mode before the installation
            // is started.
            OnAddTaskStrip(&strip);
            m_taskStrips->SendToStrip(static_cast<int32_t>(strip.stripWindow), WM_TASK_MODE, 0,
                                     CUDTaskFrame::kInstallMode);
            g_CommonThread->InstallGame(plan->game.GameID, Cp936(plan->game.CnName),
                                        Cp936(request.setupFile), Cp936(plan->folder),
                                        static_cast<int32_t>(strip.stripWindow),
                                        static_cast<int32_t>(plan->game.NeedPoint));
        });
}

void CToviClientDlg::OnGameNews(int32_t gameId, QRect tile) {
    struct Items {
        std::vector<std::array<QString, 3>> news, tools;
    };
    // Both lists start empty and are filled independently: if one query fails or its text has
    // another structure, that list stays empty, the other is still shown, and the dialog opens in
    // any case.
    auto items = std::make_shared<Items>();
    RunOnWorker(
        [gameId, items] {
            if (g_CommonThread == nullptr) return;
            std::string text;
            platform::CMarkup news;
            // The platform's texts are in the system code page, declared or not.
            if (g_CommonThread->QueryGameNews(gameId, text) &&
                news.SetDoc(platform::Utf8FromCp936(text)) && news.FindElem("global") &&
                news.IntoElem() && news.FindElem("gamenews") && news.IntoElem())
                items->news = ReadItems(news, "item", {"title", "datetime", "url"});
            // The same string takes the second answer, so the news text is removed first;
            // otherwise a query that left it unchanged would have the news parsed as tools.
            text.clear();
            platform::CMarkup tools;
            if (g_CommonThread->QueryGameTools(gameId, text) &&
                tools.SetDoc(platform::Utf8FromCp936(text)) && tools.FindElem("GameInfo") &&
                tools.IntoElem())
                items->tools = ReadItems(tools, "RelationTool", {"Name", "Url", "DownUrl"});
        },
        [this, items, tile] {
            // Made on first use and kept afterwards. Since the same dialog serves every game, it
            // has to be emptied before the entries of this one are added.
            if (!m_pMoreFuncDialog) m_pMoreFuncDialog = std::make_unique<CMoreFuncDialog>();
            m_pMoreFuncDialog->Clear();
            for (const auto& n : items->news) m_pMoreFuncDialog->AddNews(n[0], n[1], n[2]);
            for (const auto& t : items->tools) m_pMoreFuncDialog->AddTool(t[0], t[1], t[2]);
            // On the screen the tile is on (the main window's), whichever that is.
            const QScreen* screen = QGuiApplication::screenAt(tile.center());
            // The centre of the tile can lie outside all screens, for instance when the window is
            // partly off the edge. The main window's screen then bounds the dialog instead.
            if (screen == nullptr) screen = this->screen();
            const QRect area = screen != nullptr ? screen->availableGeometry() : QRect();
            m_pMoreFuncDialog->move(
                CMoreFuncDialog::PlaceAtTile(tile, m_pMoreFuncDialog->size(), area));
            m_pMoreFuncDialog->show();
            // Active, so that it hides as soon as the user turns to another window.
            m_pMoreFuncDialog->raise();
            m_pMoreFuncDialog->activateWindow();
        });
}

void CToviClientDlg::OnGameUpdateList(int32_t gameId) {
    RunOnWorker(
        [gameId] {
            std::string note;
            if (g_CommonThread != nullptr) g_CommonThread->QueryGameUpdateNote(gameId, note);
        },
        [this, gameId] {
            CUpdateDialog dialog(this);
            GetDialogHost().Exec(dialog);
            // The library is read on the GUI thread and after the dialog has closed, so the
            // version is the one recorded at that moment. It is copied into the worker's lambda by
            // value, because `game` ends with this function.
            GAMEINFO game;
            if (m_gameLibrary) m_gameLibrary->GetGame(gameId, &game);
            const uint32_t version = game.GameVer;
            RunOnWorker([gameId, version] {
                uint32_t newVersion = 0;
                std::string text;
                if (g_CommonThread != nullptr)
                    g_CommonThread->QueryGameUpdate(gameId, version, newVersion, text);
            });
        });
}

void CToviClientDlg::OnReportAction(int32_t gameId, int32_t kind, const std::u16string& text) {
    // Taken here, on the GUI thread, so that the worker gets a plain number and does not have to
    // call into the window.
    const uint32_t engineUserId = EngineUserId();
    RunOnWorker([gameId, kind, text, engineUserId] {
        std::string report = Cp936(text);
        // Just reports of kind 1 carry the address of the report host. The name lookup can take
        // seconds, one more reason for the worker, and when it fails the report goes out without
        // that part.
        if (kind == 1) {
            const std::string host =
                HostOf(platform::PlatformSetting(platform::setting::kInstallReportHost));
            addrinfo hints{};
            // Restricting the lookup to IPv4 is what makes the cast to sockaddr_in below valid,
            // and INET_ADDRSTRLEN large enough for the text. Change all three together if other
            // address families are to be supported.
            hints.ai_family = AF_INET;
            addrinfo* found = nullptr;
            if (!host.empty() && ::getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0 &&
                found != nullptr) {
                char dotted[INET_ADDRSTRLEN] = {};
                const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
                if (::inet_ntop(AF_INET, &address->sin_addr, dotted, sizeof dotted) != nullptr)
                    report += std::string(" ") + dotted;
            }
            if (found != nullptr) ::freeaddrinfo(found);
        }
        if (g_CommonThread == nullptr) return;
        // The finished report is the text, the address if there is one, the user id and the
        // program's version, separated by single spaces. Without an address it has one field
        // fewer, so a reader should count fields from the end.
        report += " " + std::to_string(g_CommonThread->GetUserId()) + " " +
                  GetFileVersionText(RunningProgramPath());
        g_CommonThread->ReportAction(engineUserId, gameId, static_cast<uint8_t>(kind), report);
    });
}

void CToviClientDlg::OpenSmallGame(int32_t gameId, const std::string& name,
                                   const std::string& pictureUrl, const std::string& pageUrl,
                                   int32_t categoryId) {
    WriteDebugLog("OpenSmallGame[id=%d,name=%s,pic=%s,url=%s,categoryid=%d", gameId,
                  LogText(name).c_str(), LogText(pictureUrl).c_str(), LogText(pageUrl).c_str(),
                  categoryId);
    // Just the low byte is the category: 0x103 counts as 3. Both the check below and the stored
    // record use this reduced value.
    const uint8_t category = static_cast<uint8_t>(categoryId & 0xFF);
    // A page may add or refresh a Flash or web game with a web address, never replace the
    // record of an installed client game.
    auto installedClientGame = [gameId] {
        // State is compared as unsigned, so a negative state also counts as installed: -1 becomes
        // 4294967295, which is at least 2. In doubt the existing record is thus kept.
        GAMEINFO existing;
        return GameLibrary() != nullptr && GameLibrary()->GetGame(gameId, &existing) &&
               (existing.CategoryID == 1 || existing.CategoryID == 2) &&
               static_cast<uint32_t>(existing.State) >= 2;
    };
    if ((category != 3 && category != 4) || !IsWebAddress(pageUrl) || gameId == 0 ||
        installedClientGame()) {
        WriteDebugLog("OpenSmallGame refused");
        return;
    }
    auto game = std::make_shared<GAMEINFO>();
    game->GameID = gameId;
    game->CnName = AnsiToWide(name);
    // The picture is optional, unlike the page address. If it is not a web address the field stays
    // empty, the worker then downloads nothing, and the game opens all the same.
    game->SmallHeadPic = IsWebAddress(pictureUrl) ? AnsiToWide(pictureUrl) : std::u16string();
    game->FeeUrl = AnsiToWide(pageUrl);
    game->CategoryID = category;
    // Marked as installed from the start, since there is nothing to install for these categories:
    // 2 is the same state that OnInstallGame asks about.
    game->State = 2;
    const std::string folder = m_programFolder;
    RunOnWorker(
        [game, folder] {
            if (!game->SmallHeadPic.empty())
                DownloadGameImages(*game, kPictureHead | kPictureSmallHead | kPictureIcon, folder);
        },
        [this, game, installedClientGame] {
            // Checked a second time because the pictures may have taken a while, and a client game
            // with the same id may have been installed meanwhile. AddGame must come before
            // RunGame, which is given no more than the id.
            if (!m_gameLibrary || installedClientGame()) return;
            m_gameLibrary->AddGame(game.get());
            m_gameLibrary->RunGame(game->GameID, static_cast<int32_t>(EngineUserId()));
        });
}

// --- Copy-data -------------------------------------------------------------------------------

int64_t CToviClientDlg::OnCopyData(const platform::CopyDataRequest& request) {
    if (m_destroyed) return 0;
    if (request.kind == platform::kWindowMessageKind) {
        // Only messages without pointers can come from another process.
        const intptr_t lParam = ReadPayloadInt(request.payload, 0).value_or(0);
        // Just messages whose parameters are plain numbers may be listed here. Several handlers in
        // WindowProc turn lParam into a pointer, and an address from another process means nothing
        // in this one, so before adding a message check how its case uses lParam.
        switch (request.code) {
            case WM_MAINWND_SHOW:
            case WM_MAINWND_FRONT:
            case WM_TV_RUNGAME:
            case WM_TV_SKIPLABLE:
            case WM_TASKSTRIP_EXPAND:
            case WM_GAMELIB_CHANGED:
            case WM_TRAY_NOTIFY:
                return WindowProc(request.code, request.wParam, lParam);
            case kWindowClose:
                // As the desktop's close: the close setting decides.
                close();
                return 0;
            default:
                WriteDebugLog("Window message %u refused", request.code);
                return 0;
        }
    }
    const std::string_view payload = request.payload;
    WriteDebugLog("OnCopyData(msg=%d,bufsize=%d", static_cast<int>(request.code),
                  static_cast<int>(payload.size()));
    // For payloads that are too short or malformed. The log gets the code and the size but not the
    // content, and the sender gets 0, the same answer as for a request that was carried out.
    auto refuse = [&] {
        WriteDebugLog("OnCopyData refused[msg=%d,bufsize=%d]", static_cast<int>(request.code),
                      static_cast<int>(payload.size()));
        return 0;
    };
    switch (request.code) {
        case bridgecode::kNewWebPage: {
            auto page = ParseNewWebPage(payload);
            if (!page) return refuse();
            WriteDebugLog("WM_TV_NEWWEBPAGE[name=%s,url=%s]", LogText(page->name).c_str(),
                          LogText(page->url).c_str());
            tagNewWebPageInfo info;
            info.name = AnsiToWide(page->name);
            info.url = AnsiToWide(page->url);
            // The record lives on this stack frame, which is long enough because WindowProc is
            // called directly and is done with it on return. Queueing this message instead would
            // leave a dangling pointer.
            WindowProc(WM_TV_NEWWEBPAGE, 0, reinterpret_cast<intptr_t>(&info));
            break;
        }
        case bridgecode::kRunGame: {
            auto id = ReadPayloadInt(payload, 0);
            if (!id) return refuse();
            WriteDebugLog("WM_TV_RUNGAME[id=%d]", *id);
            OnRunGame(*id);
            break;
        }
        case bridgecode::kNewDownloadTask: {
            auto task = ParseNewDownloadTask(payload);
            if (!task) return refuse();
            // A refused address is logged by its length only.
            if (RefuseDownloadAddress(task->url, task->textAfterNul)) break;
            WriteDebugLog("WM_TV_NEWDOWNLOADTASK[id=%d,zefurl=%s]", task->gameId,
                          LogText(task->url).c_str());
            if (g_CommonThread != nullptr)
                g_CommonThread->NewDownloadTask(task->gameId, task->url, EngineUserId());
            break;
        }
        case bridgecode::kGetOs:
            WriteDebugLog("WM_TV_GETOS");
            break;
        case bridgecode::kOpenSmallGame: {
            auto game = ParseSmallGame(payload);
            if (!game) return refuse();
            WriteDebugLog("WM_TV_OPENSMALLGAME");
            OpenSmallGame(game->gameId, game->name, game->pictureUrl, game->pageUrl,
                          game->categoryId);
            break;
        }
        case bridgecode::kGetInstallGames: {
            auto category = ReadPayloadInt(payload, 0);
            if (!category) return refuse();
            WriteDebugLog("WM_TV_GETINSTALLGAMES[type=%d]", *category);
            if (m_gameLibrary) m_gameLibrary->GetInstalledGamesText(*category);
            break;
        }
        case bridgecode::kGetDownGames:
            WriteDebugLog("WM_TV_GETDOWNGAMES");
            break;
        case bridgecode::kGetUserInfos:
            WriteDebugLog("WM_TV_GETUSERINFOS");
            // The return value stays 0; the user's data goes out through WriteUserInfoShare, and
            // without a login nothing is written.
            if (g_CommonThread != nullptr && g_CommonThread->IsLoggedIn())
                g_CommonThread->WriteUserInfoShare();
            break;
        case bridgecode::kWindowOpen: {
            auto window = ParseWindowOpen(payload);
            if (!window) return refuse();
            WriteDebugLog("WM_TV_WINDOWOPEN");
            // The dialog runs after the answer: the sender does not wait for the user.
            RunOnGui([this, request = *window] { OnWindowOpen(request); });
            break;
        }
        case bridgecode::kSkipLable: {
            auto value = ReadPayloadInt(payload, 0);
            if (!value) return refuse();
            WriteDebugLog("WM_TV_SKIPLABLE[flag=%ld]", static_cast<long>(*value));
            // Passing through uint32_t stops a negative number from being sign-extended: -1
            // becomes 0xFFFFFFFF and not a value with all 64 bits set. OnSkipLabel then splits it
            // at bit 16.
            OnSkipLabel(static_cast<uintptr_t>(static_cast<uint32_t>(*value)));
            break;
        }
        case bridgecode::kResponse: {
            auto click = ParseClick(payload);
            if (!click) return refuse();
            WriteDebugLog("WM_TV_RESPONE[Area=%d,Game=%d]", click->areaId, click->gameId);
            ReportClick(click->areaId, click->gameId);
            break;
        }
        case bridgecode::kDownloadFile: {
            auto file = ParseDownloadFile(payload);
            if (!file) return refuse();
            if (RefuseDownloadAddress(file->url, file->textAfterNul)) break;
            WriteDebugLog("WM_TV_DOWNLOADFILE[url=%s]", LogText(file->url).c_str());
            if (g_CommonThread != nullptr) g_CommonThread->DownloadFile(file->url, file->downloadType);
            break;
        }
        default:
            break;
    }
    return 0;
}

bool CToviClientDlg::RefuseDownloadAddress(const std::string& url, bool textAfterNul) {
    // Text behind a NUL refuses the request by itself, however good the part before it looks,
    // since the address as checked would not be all that was sent. On true the caller has to stop,
    // as the log entry and the box are already taken care of.
    if (!textAfterNul && (m_upDownDlg == nullptr || m_upDownDlg->Store().IsDownloadAddress(url)))
        return false;
    // The address may be 64 KiB of anything: the log keeps its length only.
    WriteDebugLog("NewDownload refused: invalid address [%u bytes]",
                  static_cast<unsigned>(url.size()));
    // Queued, so the caller gets its answer first. Shown in place, the box would keep the sending
    // process waiting until the user had closed it.
    RunOnGui([this] {
        PopupMessageBox(this, QStringLiteral("添加提示"),
                        QStringLiteral("下载地址无效，无法添加下载任务。"), MB_OK);
    });
    return true;
}

// --- Command line ----------------------------------------------------------------------------

void CToviClientDlg::ParseCommandLine() {
    const CommandLineAction action = ParseCommandLineTokens(m_commandLine);
    // The tokens are UTF-8, while the service thread and the address check work with the system
    // code page, as they do for copy-data requests.
    const std::string url = WideToAnsi(Utf8ToWide(action.url));
    switch (action.verb) {
        case CommandLineAction::kDownload:
            // The service thread is tested first, so without it the download is dropped with no
            // box at all. The second argument is false because a command-line token cannot contain
            // text after a NUL.
            if (g_CommonThread == nullptr || RefuseDownloadAddress(url, false)) break;
            // Type 0 downloads the game with the given id and type 1 a plain file; an address with
            // another type is checked and then left alone.
            if (action.type == 0)
                g_CommonThread->NewDownloadTask(action.id, url, EngineUserId());
            else if (action.type == 1)
                g_CommonThread->DownloadFile(url, 1);
            break;
        case CommandLineAction::kRunGame:
            OnRunGame(action.id);
            break;
        default:
            break;
    }
}
