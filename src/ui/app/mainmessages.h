#pragma once
// The main window's messages that are not the services' (services/servicemessages.h and
// services/appmessages.h hold those), with the records they point at.  The transfer manager, the
// task strips and the screens send them; the main window handles them on the GUI thread.

#include "services/appmessages.h"
#include "services/servicemessages.h"
#include "ui/pages/pagemessages.h"

#include <cstdint>
#include <string>

inline constexpr uint32_t WM_MAINWND_FRONT = WM_USER + 17;
inline constexpr uint32_t WM_TV_RUNGAME = WM_USER + 257;        // wParam: game id
inline constexpr uint32_t WM_TV_WINDOWOPEN = WM_USER + 264;     // wParam: size, lParam: bytes
inline constexpr uint32_t WM_INSTALL_GAME = WM_USER + 267;      // lParam: tagInstallGameInfo*
inline constexpr uint32_t WM_INSTALL_GAME_OLD = WM_USER + 269;  // the same handler
inline constexpr uint32_t WM_TRAY_NOTIFY = WM_USER + 772;   // wParam: icon id, lParam: mouse
inline constexpr uint32_t WM_SETTINGS_APPLY = WM_USER + 775;
inline constexpr uint32_t WM_DOWNLOAD_COMPLETE = WM_USER + 776;  // tagDownloadCompleteInfo*
inline constexpr uint32_t WM_TASKSTRIP_EXPAND = WM_USER + 788;
inline constexpr uint32_t WM_GAME_NEWS = WM_USER + 789;        // wParam: id, lParam: QRect*
inline constexpr uint32_t WM_GAME_UPDATELIST = WM_USER + 790;  // wParam: game id

// Mouse messages of WM_TRAY_NOTIFY.
inline constexpr intptr_t kTrayMouseMove = 0x200;
inline constexpr intptr_t kTrayLeftDoubleClick = 0x203;
inline constexpr intptr_t kTrayRightButtonUp = 0x205;
inline constexpr uintptr_t kTrayIconId = 128;

// A catalogue game id that stands for a downloaded file to be opened, not installed.
inline constexpr uint32_t kOpenFileGameId = 0x8FFFFFFF;

struct tagAddDowningPageInfo {
    uint32_t gameId = 0;
    std::u16string name;
    intptr_t stripWindow = 0;  // out: the new strip
};

struct tagDownloadCompleteInfo {
    uint32_t gameId = 0;
    std::u16string file;
    std::u16string installFolder;
    intptr_t stripWindow = 0;
};

struct tagInstallGameInfo {
    uint32_t gameId = 0;
    std::u16string name;
    std::u16string setupFile;
    std::u16string installFolder;
};

