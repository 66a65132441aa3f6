// Starting a game of the library: a client game through the service thread (its run steps in the
// install folder), a Flash or web game as a page of the client.

#include "common/textutil.h"
#include "common/webpagerequest.h"
#include "services/commonthread.h"
#include "services/gamelibrary.h"
#include "services/mainwindowport.h"

void CGameLibrary::RunGame(int32_t id, int32_t engineUserId) {
    GAMEINFO game;
    GetGame(id, &game);  // an unknown id leaves a fresh record: no category, nothing starts
    switch (game.CategoryID) {
        case 1:
        case 2:
            if (CCommonThread* thread = Services().commonThread)
                thread->RunGame(id, WideToAnsi(game.CnName), static_cast<uint32_t>(engineUserId),
                                WideToAnsi(game.InstallPath));
            TouchGame(id);
            break;
        case 3:
        case 4:
            if (port_ != nullptr) {
                // The main window opens only web addresses.
                tagNewWebPageInfo page;
                page.name = game.CnName;
                page.url = game.FeeUrl;
                port_->Send(WM_TV_NEWWEBPAGE, 0, reinterpret_cast<intptr_t>(&page));
            }
            TouchGame(id);
            break;
        default:
            break;
    }
    Save();
}
