#pragma once
// Messages that the game screens (category panel, my-games explorer, tiles) send to the main
// window, and the click-report areas they use.

// WM_TV_RUNGAME, WM_GAME_NEWS and WM_GAME_UPDATELIST are the main window's messages.
#include "ui/app/mainmessages.h"

#include <cstdint>

// Click-report areas (ReportClick).
inline constexpr int32_t kAreaTileRun = 0x30000001;
inline constexpr int32_t kAreaTileUninstall = 0x30000002;
inline constexpr int32_t kAreaTileReport = 0x30000003;
inline constexpr int32_t kAreaTileNews = 0x30000004;
inline constexpr int32_t kAreaTileHide = 0x30000005;
inline constexpr int32_t kAreaExplorerScan = 0x30000006;
inline constexpr int32_t kAreaExplorerAdd = 0x30000007;
inline constexpr int32_t kAreaExplorerShowHidden = 0x30000008;
