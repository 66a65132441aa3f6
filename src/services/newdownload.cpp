// New-download requests on the service thread: a catalogue game (checks, dialog, permission,
// library entry, accepted task), a plain file and a patch.

#include "services/newdownload.h"

#include "common/bytestream.h"
#include "common/debuglog.h"
#include "common/hardware.h"
#include "common/textutil.h"
#include "platform/logtext.h"
#include "services/commonthread.h"
#include "services/dialogport.h"
#include "services/gameinfo.h"
#include "services/gamelibrary.h"
#include "services/gamepictures.h"
#include "services/mainwindowport.h"
#include "services/servicemessages.h"
#include "services/websettings.h"

#include <algorithm>
#include <cstring>

namespace {

// Null when the buffer cannot be created; otherwise the caller owns the copy, and an empty stream
// gives a buffer that is not written to.
CBuffer* CopyOfStream(const CByteStream& stream) {
    CBuffer* buffer = CBuffer::Create(stream.GetSize());
    if (buffer && stream.GetSize() > 0)
        std::memcpy(buffer->GetData(), stream.GetData(), stream.GetSize());
    return buffer;
}

std::u16string Number(uint64_t value) {
    return AnsiToWide(std::to_string(value));
}

// Whether the running system is one the record's mask allows (mask 0: every system).
bool SystemSupported(uint8_t osMask) {
    // One common bit is enough: mask 6 accepts a system code of 2 (6 & 2 = 2) and refuses 1 (6 & 1
    // = 0).
    return osMask == 0 || (osMask & GetOsVersionCode(nullptr, 0)) != 0;
}

}  // namespace

// --- Payloads --------------------------------------------------------------------------------

CBuffer* PackNewDownloadTask(const NewDownloadTaskInfo& task, uintptr_t* size) {
    CByteStream stream;
    // UnpackNewDownloadTask reads the same four fields in this order; the two must change
    // together.
    stream << task.url << task.downloadFolder << task.installFolder << task.gameId;
    if (size) *size = static_cast<uintptr_t>(stream.GetSize());
    return CopyOfStream(stream);
}

NewDownloadTaskInfo UnpackNewDownloadTask(const CBuffer& buffer) {
    CByteStream stream(buffer.GetData(), buffer.GetLength());
    NewDownloadTaskInfo task;
    stream >> task.url >> task.downloadFolder >> task.installFolder >> task.gameId;
    return task;
}

CBuffer* PackNewDownloadRequest(int32_t gameId, const std::string& url, uint32_t engineUserId) {
    CByteStream stream;
    // OnNewDownloadTask reads these fields back in the same order, with the same types.
    stream << gameId << url << engineUserId;
    return CopyOfStream(stream);
}

CBuffer* PackDownloadFileRequest(int32_t downloadType, const std::string& url) {
    CByteStream stream;
    stream << downloadType << url;
    return CopyOfStream(stream);
}

bool OpenFetchedFile(IDialogPort* dialogs, const std::string& path,
                     const std::function<bool(const std::string&)>& open) {
    // Without a dialog port nobody can be asked, so the file stays unopened; false also stands for
    // a declined question, and after a Yes the result is the opener's own.
    if (!dialogs || !open || path.empty()) return false;
    MessageBoxRequest box;
    box.ownedByMainWindow = true;
    box.title = u"打开文件";
    box.text = u"文件已下载完成：\n" + AnsiToWide(path) +
               u"\n\n下载的文件可能是程序，请只打开来源可信的文件。是否现在打开？";
    box.type = kBoxYesNo;
    if (dialogs->ShowMessageBox(box) != kAnswerYes) {
        WriteDebugLog("OpenFetchedFile declined [%s]", platform::LogText(path).c_str());
        return false;
    }
    return open(path);
}

// --- Requests into the thread ------------------------------------------------------------------

void CCommonThread::NewDownloadTask(int32_t gameId, const std::string& url, uint32_t engineUserId) {
    // The same message number is used in both directions with different payloads: into this thread
    // it carries the request with wParam 0, to the main window the accepted task with its size.
    PostBuffer(WM_TV_NEWDOWNLOADTASK, 0, PackNewDownloadRequest(gameId, url, engineUserId));
}

void CCommonThread::DownloadFile(const std::string& url, int32_t downloadType) {
    PostBuffer(WM_TV_DOWNLOADFILE, 0, PackDownloadFileRequest(downloadType, url));
}

void CCommonThread::OnNewDownloadTask(CBuffer* buffer) {
    WriteDebugLog("CCommonThread::OnNewDownloadTask");
    int32_t gameId = 0;
    std::string url;
    uint32_t engineUserId = 0;
    if (buffer) {
        CByteStream stream(buffer->GetData(), buffer->GetLength());
        stream >> gameId >> url >> engineUserId;
        buffer->Release();
    }
    // Id 0 stands for a plain file, for which there is no record, price or library entry to deal
    // with.
    if (gameId != 0) {
        NewGameDownload(gameId, url, engineUserId);
    } else {
        NewUrlDownload(url);
    }
}

void CCommonThread::OnDownloadFile(CBuffer* buffer) {
    int32_t type = 0;
    std::string url;
    if (buffer) {
        CByteStream stream(buffer->GetData(), buffer->GetLength());
        stream >> type >> url;
        buffer->Release();
    }
    // Other types, and a missing buffer whose type stays 0, are dropped.
    if (type == 1) NewPatchDownload(url);
}

int CCommonThread::ShowDownloadBox(const std::u16string& title, const std::u16string& text,
                                   unsigned type, const std::u16string& linkText,
                                   const std::u16string& linkUrl) {
    // The retry loops go on only for kAnswerOk, so answering Cancel here ends them when there is
    // no port instead of letting them spin.
    if (!settings_.dialogs) return kAnswerCancel;
    MessageBoxRequest box;
    box.ownedByMainWindow = true;
    box.title = title;
    box.text = text;
    box.type = type;
    box.linkText = linkText;
    box.linkUrl = linkUrl;
    return settings_.dialogs->ShowMessageBox(box);
}

// --- The flows -------------------------------------------------------------------------------

namespace {

// Posts the accepted task; the main window releases the buffer.
void PostAcceptedTask(IMainWindowPort* mainWindow, const NewDownloadTaskInfo& task) {
    uintptr_t size = 0;
    CBuffer* buffer = PackNewDownloadTask(task, &size);
    if (!buffer) return;
    // A queued message hands the buffer over to the main window; touching it after a successful
    // Post could hit freed memory. Without a window, or when Post answers false, it is still owned
    // here and released.
    if (!mainWindow ||
        !mainWindow->Post(WM_TV_NEWDOWNLOADTASK, size, reinterpret_cast<intptr_t>(buffer))) {
        WriteDebugLog("CCommonThread: the accepted task could not be posted [%s]",
                      platform::LogText(task.url).c_str());
        buffer->Release();
    }
}

}  // namespace

void CCommonThread::NewUrlDownload(const std::string& url) {
    NewDownloadRequest request;
    request.mode = NewDownloadMode::kFile;
    request.url = AnsiToWide(url);
    NewDownloadChoice choice;
    if (settings_.dialogs &&
        settings_.dialogs->RunNewDownloadDialog(request, choice) == kAnswerOk &&
        !choice.downloadPath.empty()) {
        // A plain file has no install folder and carries id 0, which matches the id that led here.
        PostAcceptedTask(settings_.mainWindow, {url, WideToAnsi(choice.downloadPath), "", 0});
    }
    WriteDebugLog("CCommonThread::OnNewDownloadTask exit");
}

void CCommonThread::NewPatchDownload(const std::string& url) {
    std::u16string folder;
    if (settings_.dialogs &&
        settings_.dialogs->RunPatchDialog(AnsiToWide(url), folder) == kAnswerOk &&
        !folder.empty()) {
        // A patch carries kOpenedFileGameId where a plain file carries 0, so the receiver can tell
        // the two apart.
        PostAcceptedTask(settings_.mainWindow, {url, WideToAnsi(folder), "", kOpenedFileGameId});
    }
}

// Runs the steps in order and returns at the first one refused. This flow makes neither a library
// entry nor a task before step 8, so the earlier returns have nothing to take back there.
void CCommonThread::NewGameDownload(int32_t gameId, const std::string& url, uint32_t engineUserId) {
    // Every way out of the flow ends with the same log line.
    struct ExitLine {
        ~ExitLine() { WriteDebugLog("CCommonThread::OnNewDownloadTask exit"); }
    } exitLine;

    // 1. The game's record, asking the user while the service does not answer.
    std::string text;
    int answer = GetGameInfo(gameId, text);
    // Only -1 is asked again; with another answer the flow goes on, and the parse below decides
    // whether the text is usable.
    while (answer == -1) {
        if (ShowDownloadBox(u"网络故障", u"网络通讯超时，重试请确定，取消将停止下载",
                            kBoxOkCancel) != kAnswerOk) {
            return;
        }
        answer = GetGameInfo(gameId, text);
    }

    // 2. It must describe the game asked for.
    GAMEINFO game;
    if (!ParseGameInfoText(AnsiToWide(text), &game, gameId)) {
        ShowDownloadBox(u"错误", u"游戏信息错误！", kBoxOk);
        return;
    }
    const std::u16string title = u"下载《" + game.CnName + u"》提示";

    // 3. Installed already.
    CGameLibrary* library = GameLibrary();
    // Without a library this check is passed over and the flow goes on.
    if (library && library->IsInstalled(gameId)) {
        ShowDownloadBox(u"提示", u"该游戏已经安装!", kBoxOk);
        return;
    }

    // 4. The operating system.
    if (!SystemSupported(game.Os) &&
        ShowDownloadBox(title, u"此游戏不支持此操作系统,是否继续下载安装？", kBoxYesNo,
                        u"强制安装可能无法正常启动游戏") != kAnswerYes) {
        return;
    }

    // 5. Points: only a first download of a game that costs some asks.
    if (game.NeedPoint != 0) {
        const std::u16string points = Number(game.NeedPoint);
        if (!IsLoggedIn()) {
            const std::u16string registerUrl =
                AnsiToWide(JoinUrl(settings_.accountSite, kRegisterPagePath));
            if (ShowDownloadBox(
                    title,
                    u"下载此游戏需要" + points + u"Tovi点!\r\n请先注册，新用户奖励1000Tovi点。",
                    kBoxOkCancel, u"免费注册，享受更多功能", registerUrl) == kAnswerOk &&
                settings_.mainWindow) {
                settings_.mainWindow->Post(WM_REGISTER_PAGE, 0, 0);
            }
            // Even after OK the request ends here: registering is left to the main window, and the
            // download has to be asked for again afterwards.
            return;
        }
        bool downloadedBefore = false;
        {
            // OnInstallGame adds to this list on its own thread. The lock covers the search alone,
            // so it is no longer held while the question below waits for the user.
            std::lock_guard<std::mutex> lock(downGamesLock_);
            downloadedBefore = std::find(downloadedGames_.begin(), downloadedGames_.end(),
                                         static_cast<uint32_t>(gameId)) != downloadedGames_.end();
        }
        if (!downloadedBefore) {
            if (ShowDownloadBox(title, u"初次下载此游戏将扣除" + points + u"Tovi点!", kBoxYesNo,
                                u"下载完毕后扣除Tovi点，以后下载不再扣除") != kAnswerYes) {
                return;
            }
            USERINFO user;
            GetUserInfo(user);
            // The comparison is made in signed 64-bit numbers. A balance equal to the price is
            // enough: 100 points pay for a price of 100, 99 do not. The local balance is not
            // lowered here; OnInstallGame does that after the download.
            if (static_cast<int64_t>(user.points) < static_cast<int64_t>(game.NeedPoint)) {
                ShowDownloadBox(title, u"用户Tovi点不足，下载被终止", kBoxOk);
                return;
            }
        }
    }

    // 6. The new-download dialog.  A folder that failed the dialog's check reads as empty; such a
    // task could never be added, so it ends here rather than leaving a game "being downloaded".
    NewDownloadRequest request;
    request.mode = NewDownloadMode::kGame;
    request.name = game.CnName;
    request.url = AnsiToWide(url);
    request.fileSize = static_cast<int64_t>(game.FileSize);
    request.installSize = game.InstallSize;
    request.installCondition = game.InstallCondition;
    NewDownloadChoice choice;
    // The install folder must be chosen too, unlike in NewUrlDownload, since the task posted in
    // step 8 carries both.
    if (!settings_.dialogs ||
        settings_.dialogs->RunNewDownloadDialog(request, choice) != kAnswerOk ||
        choice.downloadPath.empty() || choice.installPath.empty()) {
        return;
    }

    // 7. Permission from the statistics service.
    int32_t code = 0;
    // False means no answer came, so `code` is read only once the loop has ended; an answer that
    // refuses is a true return with its own code.
    while (!DownGame(gameId, engineUserId, code)) {
        if (ShowDownloadBox(title, u"网络通讯超时，重试请确定，取消将停止下载！", kBoxOkCancel) !=
            kAnswerOk) {
            return;
        }
    }

    // 8. By the permission code.
    switch (code) {
        case kMayDownload: {
            WriteDebugLog("can download");
            // The record is filled in before AddGame receives it, and AddGame is called before the
            // task is posted, so the library has been given the game by the time the main window
            // handles the message.
            DownloadGameImages(game, kPictureIcon);
            game.State = kStateDownloading;
            game.InstallPath = choice.installPath;
            game.DownPath = choice.downloadPath;
            if (library) library->AddGame(&game);
            PostAcceptedTask(settings_.mainWindow, {url, WideToAnsi(choice.downloadPath),
                                                    WideToAnsi(choice.installPath), gameId});
            break;
        }
        // This and the following codes only tell the user: no library entry is made and no task is
        // posted.
        case kNoSuchGame:
            ShowDownloadBox(title, u"游戏不存在", kBoxOk);
            break;
        case kNotEnoughPoints:
            ShowDownloadBox(title, u"Tovi点不够", kBoxOk);
            break;
        case kPermissionUnknownError:
            ShowDownloadBox(title, u"未知错误", kBoxOk);
            break;
        default:
            ShowDownloadBox(u"下载《" + game.CnName + u"》错误", u"无法识别的错误", kBoxOk);
            break;
    }
}
