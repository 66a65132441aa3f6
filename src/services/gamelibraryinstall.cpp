// CGameLibrary::InstallGame: unpacking a downloaded archive into the install folder and recording
// the game as installed there.

#include "common/debuglog.h"
#include "common/textutil.h"
#include "platform/codepage.h"
#include "services/apphelpers.h"
#include "services/commonthread.h"
#include "services/dialogport.h"
#include "services/gamelibrary.h"
#include "services/gamepictures.h"
#include "services/installation.h"
#include "services/mainwindowport.h"

#include <optional>

namespace {

// How often an extraction that could not create a file is run again before the install fails:
// a cause that does not go away (a full or read-only disk) must not loop for ever.
constexpr int kCreateFailedRetries = 3;
constexpr int kBalloonTimeoutMs = 5000;

// What a failed extraction is called in the failure box; empty for codes without a text (255 is
// the user's own abort).
std::u16string ExtractFailureText(int code) {
    return code >= kExtractErrorNoMemory && code <= kExtractErrorCreate ? InstallErrorText(code)
                                                                        : std::u16string();
}

}  // namespace

void CGameLibrary::SetServices(const GameLibraryServices& services) {
    std::lock_guard<std::mutex> lock(servicesMutex_);
    services_ = services;
}

GameLibraryServices CGameLibrary::Services() {
    std::lock_guard<std::mutex> lock(servicesMutex_);
    return services_;
}

bool CGameLibrary::InstallGame(int32_t id, const std::u16string& setupFile,
                               const std::u16string& installFolder,
                               ExtractProgressCallback callback, void* context) {
    const GameLibraryServices services = Services();
    const std::u16string downloadFolder = GetFolderPath(setupFile);
    std::u16string folder = installFolder;

    // The game's record: the library's, or the platform's.
    GAMEINFO game;
    if (!GetGame(id, &game)) {
        std::string text;
        int answer = services.commonThread ? services.commonThread->GetGameInfo(id, text) : 0;
        while (answer == -1) {
            if (ShowBox(services.dialogs, u"安装游戏", u"网络通讯超时，重试请确定，取消将退出安装",
                        kBoxOkCancel) != kAnswerOk) {
                return false;
            }
            answer = services.commonThread->GetGameInfo(id, text);
        }
        if (!ParseGameInfoText(AnsiToWide(text), &game, id)) {
            ShowBox(services.dialogs, u"安装失败", u"无法识别的游戏", kBoxOk);
            return false;
        }
    }

    // Room on the install disk; a disk that cannot be asked counts as large enough.
    auto narrowFolder = platform::NarrowPath(folder);
    const int64_t freeBytes = narrowFolder ? GetDiskFreeSpace64(*narrowFolder) : -1;
    if (freeBytes >= 0 && static_cast<uint64_t>(freeBytes) < game.InstallSize) {
        NewDownloadRequest request;
        request.mode = NewDownloadMode::kInstall;
        request.promptText = u"磁盘空间不足，请选择其他安装目录";
        request.name = game.CnName;
        request.setupFile = setupFile;
        request.installFolder = folder;
        request.installSize = game.InstallSize;
        request.installCondition = game.InstallCondition;
        NewDownloadChoice choice;
        // A folder that failed the dialog's check reads as empty: unpacking there would mean
        // the current folder, so it counts as giving up.
        if (!services.dialogs ||
            services.dialogs->RunNewDownloadDialog(request, choice) != kAnswerOk ||
            choice.installPath.empty()) {
            return false;
        }
        folder = choice.installPath;
        narrowFolder = platform::NarrowPath(folder);
    }

    // Unpack.
    const auto narrowSetup = platform::NarrowPath(setupFile);
    int result = kExtractErrorOpen;
    for (int retries = 0;; ++retries) {
        if (narrowSetup && narrowFolder && services.extraction) {
            result =
                services.extraction->ExtractArchive(*narrowSetup, *narrowFolder, callback, context);
        }
        if (result != kExtractErrorCreate || retries == kCreateFailedRetries) break;
        WriteDebugLog("CGameLibrary::InstallGame create failed, extracting again [%d]", id);
    }
    if (result != kExtractOk) {
        const std::u16string error = ExtractFailureText(result);
        ShowBox(services.dialogs, u"安装失败", u"解压文件" + setupFile + u"失败！" + error, kBoxOk);
        ReportUserAction(2, id, error);
        return false;
    }
    const std::u16string done = u"《" + game.CnName + u"》安装完成！";
    ShowStatusText(done);
    const std::u16string where =
        u"安装目录: " + folder + u"\n点击\"本地游戏\"的运行按钮即可进入游戏.";
    ShowTrayBalloon(&done, &where, kBalloonTimeoutMs);

    // Record it.  The pictures are fetched outside the map lock, so that other callers of the
    // library do not wait for the network.
    bool held = false;
    {
        std::lock_guard<std::recursive_mutex> lock(mapMutex_);
        auto it = games_.find(id);
        if (it != games_.end()) {
            held = true;
            it->second->State = kStateInstalled;
            it->second->DownPath = downloadFolder;
            it->second->InstallPath = folder;
            game.Assign(*it->second);
            changed_ = true;
        }
    }
    if (held) {
        DownloadGameImages(game, kPictureHead | kPictureSmallHead | kPictureIcon, programFolder_);
        {
            std::lock_guard<std::recursive_mutex> lock(mapMutex_);
            auto it = games_.find(id);
            if (it != games_.end()) {
                it->second->HeadPicFile = game.HeadPicFile;
                it->second->SmallHeadPicFile = game.SmallHeadPicFile;
                it->second->IconFile = game.IconFile;
            }
        }
        if (port_ != nullptr)
            port_->Send(WM_GAMELIST_EDIT, kEditAddGame, reinterpret_cast<intptr_t>(&game));
        TouchGame(id);
    } else {
        game.State = kStateInstalled;
        game.DownPath = downloadFolder;
        game.InstallPath = folder;
        DownloadGameImages(game, kPictureHead | kPictureSmallHead | kPictureIcon, programFolder_);
        AddGame(&game);
    }
    Save();
    return true;
}
