// Installing a finished download on a one-shot thread: points, the user's downloaded games, the
// optional notice, the archive's size, the library's install operation with the strip's
// progress, and the strip's removal.

#include "services/installation.h"

#include "common/asynthread.h"
#include "common/bytestream.h"
#include "common/debuglog.h"
#include "common/textutil.h"
#include "platform/fileio.h"
#include "services/clientsetting.h"
#include "services/commonthread.h"
#include "services/dialogport.h"
#include "services/extractionport.h"
#include "services/gamelibrary.h"
#include "services/mainwindowport.h"
#include "services/servicemessages.h"
#include "services/taskstripport.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

// wParam of WM_TV_SKIPLABLE: show the user's games.
constexpr uintptr_t kShowMyGames = 0x1000A;

std::u16string InstallTitle(const char* gameName) {
    return u"安装《" + AnsiToWide(gameName ? gameName : "") + u"》";
}

void SendStripText(const INSTALL_CONTEXT& context, const std::u16string& text) {
    if (context.progressStrip == 0 || !context.strips) return;
    // The message carries the address of the caller's string, and each caller here passes a
    // temporary that dies with its statement, so the receiver must finish with the text before
    // this call returns.
    context.strips->SendToStrip(context.progressStrip, WM_TASK_TEXT, 0,
                                reinterpret_cast<intptr_t>(&text));
}

void PostStripPercent(INSTALL_CONTEXT& context, int percent) {
    // Recorded even when there is no strip, so the check at the archive's end sees the same value
    // either way.
    context.lastPercent = percent;
    if (context.progressStrip == 0 || !context.strips) return;
    context.strips->PostToStrip(context.progressStrip, WM_TASK_PROGRESS, 0, percent);
}

// The size of the archive; nullopt when it cannot be opened.
std::optional<uint64_t> ArchiveSize(const std::string& path) {
    std::FILE* file = platform::OpenStdFile(path, "rb");
    if (!file) return std::nullopt;
    // A file that opens but is empty or cannot be measured answers 0, not nullopt: the
    // installation then goes on, and InstallPercent answers 100 for each entry.
    uint64_t size = 0;
    if (fseeko(file, 0, SEEK_END) == 0) {
        const off_t end = ftello(file);
        if (end > 0) size = static_cast<uint64_t>(end);
    }
    std::fclose(file);
    return size;
}

}  // namespace

CBuffer* PackInstallRequest(const InstallRequest& request) {
    CByteStream stream;
    // UnpackInstallRequest reads the fields back in exactly this order and with these types, so a
    // change here must be made there as well.
    stream << request.gameId << request.gameName << request.archivePath << request.installFolder
           << request.progressStrip << request.points;
    CBuffer* buffer = CBuffer::Create(stream.GetSize());
    if (buffer && stream.GetSize() > 0)
        std::memcpy(buffer->GetData(), stream.GetData(), stream.GetSize());
    return buffer;
}

InstallRequest UnpackInstallRequest(const CBuffer& buffer) {
    CByteStream stream(buffer.GetData(), buffer.GetLength());
    InstallRequest request;
    stream >> request.gameId >> request.gameName >> request.archivePath >> request.installFolder >>
        request.progressStrip >> request.points;
    return request;
}

int InstallPercent(uint64_t bytesDone, uint64_t archiveSize) {
    if (archiveSize == 0) return 100;
    const double percent =
        std::ceil(static_cast<double>(bytesDone) * 100.0 / static_cast<double>(archiveSize));
    // The cap is applied while the value is still a double, so a large sum never reaches the cast
    // to int. For 1 of 1000 bytes the percentage 0.1 rounds up to 1; 1500 of 1000 gives 150 and is
    // cut to 100.
    return percent >= 100.0 ? 100 : static_cast<int>(percent);
}

std::u16string InstallErrorText(int code) {
    switch (code) {
        case kExtractErrorNoMemory:
            return u"内存不足！";
        case kExtractErrorBadData:
        case kExtractErrorBadArchive:
            return u"数据损坏";
        case kExtractErrorUnknownFormat:
            return u"未知格式";
        case kExtractErrorOpen:
            return u"打开文件失败";
        case kExtractErrorCreate:
            return u"创建文件失败";
        case kExtractErrorWrite:
            return u"写磁盘失败";
        default:
            return u"未知错误";
    }
}

int InstallProgress(int message, void* context, void* record) {
    if (!context) return 0;
    // OnInstallGame passes its own local INSTALL_CONTEXT through the library, so bytesDone and
    // lastPercent carry over from one call to the next within one installation.
    INSTALL_CONTEXT& install = *static_cast<INSTALL_CONTEXT*>(context);
    switch (message) {
        case kExtractOpened:
            SendStripText(install, u"正在安装...");
            return 0;
        case kExtractEntryDone:
            if (record) install.bytesDone += static_cast<ExtractEntryInfo*>(record)->packedSize;
            PostStripPercent(install, InstallPercent(install.bytesDone, install.archiveSize));
            return 0;
        case kExtractArchiveEnd:
            SendStripText(install, u"安装完成");
            // The packed sizes leave out the archive's own headers, so the entries alone may end
            // short of 100: the strip still ends full.
            if (install.lastPercent < 100) PostStripPercent(install, 100);
            return 0;
        case kExtractEntryError: {
            if (!record || !install.dialogs) return kExtractAbort;  // nobody to decide: stop
            const int code = static_cast<ExtractEntryError*>(record)->errorCode;
            const std::u16string head = u"安装过程中出现错误！是否继续安装？\n错误号: " +
                                        AnsiToWide(std::to_string(code)) + u"\n错误说明: " +
                                        InstallErrorText(code) + u"\n\n";
            const std::u16string title = InstallTitle(install.gameName);
            // Only a write error offers Retry, because the user can free disk space while the box
            // is open; the other codes leave just going on without the entry or stopping.
            if (code == kExtractErrorWrite) {
                switch (ShowBox(install.dialogs, title,
                                head + u"磁盘空间不足，建议整理磁盘后重试。",
                                kBoxAbortRetryIgnore)) {
                    case kAnswerAbort:
                        return kExtractAbort;
                    case kAnswerRetry:
                        return kExtractRetry;
                    case kAnswerIgnore:
                        return kExtractIgnore;
                    default:
                        return kExtractSkip;
                }
            }
            // Only a Yes goes on: a closed box is no agreement to a game that may not run.
            return ShowBox(install.dialogs, title,
                           head + u"继续安装会导致游戏无法正常运行，建议重新下载游戏后安装。",
                           kBoxYesNo) == kAnswerYes
                       ? kExtractSkip
                       : kExtractAbort;
        }
        default:
            return 0;
    }
}

bool CCommonThread::InstallGame(int32_t gameId, const std::string& gameName,
                                const std::string& archivePath, const std::string& installFolder,
                                int32_t progressStrip, int32_t points) {
    CBuffer* buffer =
        PackInstallRequest({gameId, gameName, archivePath, installFolder, progressStrip, points});
    if (!buffer) return false;
    // A started thread takes over the buffer, which OnInstallGame releases; when the start fails,
    // nobody else will, so it is released here.
    if (!CAsynThread::Start(this, &CCommonThread::OnInstallGame, 0, buffer)) {
        buffer->Release();
        return false;
    }
    return true;
}

void CCommonThread::OnInstallGame(uint32_t /*wParam*/, CBuffer* buffer) {
    WriteDebugLog("CCommonThread::OnInstallGame");
    if (!buffer) return;
    const InstallRequest request = UnpackInstallRequest(*buffer);
    // The request holds its own copies of the texts, so the buffer can go before the long work and
    // before the early return below.
    buffer->Release();
    IDialogPort* dialogs = settings_.dialogs;
    const std::u16string title = InstallTitle(request.gameName.c_str());

    // Points: the statistics service deducts them the first time; a cancelled retry ends the
    // installation and leaves the strip.
    if (IsLoggedIn() && request.points != 0) {
        uint8_t deducted = 0;
        // A false return means that the service gave no answer, so `deducted` is looked at only
        // after the loop.
        while (!CheckPoints(request.gameId, deducted)) {
            if (ShowBox(dialogs, u"网络故障", u"网络通讯超时，重试请确定，取消将停止下载！",
                        kBoxOkCancel) != kAnswerOk) {
                return;
            }
        }
        // Only 1 lowers the local balance; another value leaves it alone. The new balance is
        // stored before the window is told, so a balance of 500 and a price of 100 already read as
        // 400 when the message is handled.
        if (deducted == 1) {
            USERINFO user;
            GetUserInfo(user);
            user.points -= request.points;
            SetUserInfo(user);
            if (settings_.mainWindow) settings_.mainWindow->Send(WM_USERINFO_CHANGED, 0, 0);
        }
    }

    {
        // NewGameDownload searches this list under the same lock to tell whether points are still
        // due. The game enters it before unpacking, so it counts as downloaded even when the
        // extraction then fails. The block ends the lock before the list is written out.
        std::lock_guard<std::mutex> lock(downGamesLock_);
        downloadedGames_.push_back(static_cast<uint32_t>(request.gameId));
    }
    WriteDownGamesShare();

    // The notice only tells: its answer, whether OK or its close button, does not stop the
    // installation.  The points are already settled, and a dropped installation would charge
    // them again the next time.
    if (g_pUserSetting->InstallType == 1)
        ShowBox(dialogs, title,
                u"游戏下载已完成，安装过程中可能会影响其他程序运行。\n点击确定开始安装", kBoxOk);

    // The context points into `request` and is used by the callback during the library call, so
    // both must live until that call returns.
    INSTALL_CONTEXT context;
    context.gameName = request.gameName.c_str();
    context.archivePath = request.archivePath.c_str();
    context.progressStrip = request.progressStrip;
    context.strips = settings_.taskStrips;
    context.dialogs = dialogs;
    SendStripText(context, u"准备安装");
    PostStripPercent(context, 0);

    // Opening the archive is the test for its existence; the size must be in the context before
    // the extraction starts, because each finished entry is measured against it.
    if (auto size = ArchiveSize(request.archivePath)) {
        context.archiveSize = *size;
        CGameLibrary* library = GameLibrary();
        const bool installed =
            library &&
            library->InstallGame(request.gameId, AnsiToWide(request.archivePath),
                                 AnsiToWide(request.installFolder), InstallProgress, &context);
        if (installed && settings_.mainWindow)
            settings_.mainWindow->Post(WM_TV_SKIPLABLE, kShowMyGames, 0);
    } else {
        ShowBox(dialogs, title, u"安装文件不存在！", kBoxOk);
    }

    // Reached after success, a failed extraction and a missing archive alike, so the strip goes in
    // each of these cases; the cancelled points question returned earlier and leaves it.
    if (request.progressStrip != 0 && settings_.mainWindow)
        settings_.mainWindow->Send(WM_TASKSTRIP_REMOVE, 0, request.progressStrip);
}
