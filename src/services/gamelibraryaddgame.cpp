// CGameLibrary::AddScannedGame: a game the user adds by naming its executable.

#include "common/textutil.h"
#include "platform/codepage.h"
#include "services/apphelpers.h"
#include "services/dialogport.h"
#include "services/featurelist.h"
#include "services/gamelibrary.h"
#include "services/runsteps.h"
#include "services/scanthread.h"

namespace {

void ShowNotice(IDialogPort* dialogs, const std::u16string& text) {
    if (!dialogs) return;
    MessageBoxRequest box;
    box.title = u"提示";
    box.text = text;
    box.type = kBoxOk;
    dialogs->ShowMessageBox(box);
}

}  // namespace

bool CGameLibrary::AddScannedGame(const std::u16string& name, const std::u16string& exePath,
                                  uint8_t category, bool identify) {
    // A relative path would put the game (and its run file) in whatever the current folder is.
    if (name.empty() || exePath.empty() || exePath.front() != u'/') return false;
    const GameLibraryServices services = Services();
    if (IsPathInstalled(exePath)) {
        ShowNotice(services.dialogs, u"此游戏已存在！");
        return true;
    }

    CScanThread* scanner = g_ScanThread;
    CONFIG_ITEM item;
    if (identify && scanner && scanner->IdentifyGameFile(exePath, &item)) {
        ShowNotice(services.dialogs, u"已经扫描到相关的游戏信息，将按扫描的信息添加到本地游戏库！");
        scanner->UpdateFoundGame(&item, exePath);
        ShowStatusText(u"添加完成");
        return true;
    }

    GAMEINFO game;
    {
        // The next id from 100000 on that no game of the library has (games added in an
        // earlier run keep theirs).
        std::lock_guard<std::recursive_mutex> lock(mapMutex_);
        while (games_.count(kFirstHandAddedGameId + handAddedCounter_) != 0) ++handAddedCounter_;
        game.GameID = kFirstHandAddedGameId + handAddedCounter_;
    }
    game.CnName = name;
    game.ExeName = GetFileName(exePath);
    game.InstallPath = GetFolderPath(exePath);
    game.State = kStateAddedByHand;
    game.CategoryID = category;
    AddGame(&game);
    {
        std::lock_guard<std::recursive_mutex> lock(mapMutex_);
        ++handAddedCounter_;
    }

    std::u16string runFile = game.InstallPath;
    AppendPath(runFile, AnsiToWide(kRunStepFileName));
    const auto program = platform::NarrowPath(game.ExeName);
    const auto file = platform::NarrowPath(runFile);
    if (program && file) CreateRunStepFile(*program, *file);
    ShowStatusText(u"添加完成");
    return true;
}
