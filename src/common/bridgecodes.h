#pragma once
// The copy-data codes of the web-page bridge's requests to the client's main window (the data
// word of each request).  The bridge builds the payloads; the main window reads them.  The same
// numbers name window messages WM_USER + 256 onward, hence a scope of their own.

#include <cstdint>

namespace bridgecode {

inline constexpr uint32_t kNewWebPage = 0x500;       // WM_TV_NEWWEBPAGE
inline constexpr uint32_t kRunGame = 0x501;          // WM_TV_RUNGAME
inline constexpr uint32_t kNewDownloadTask = 0x502;  // WM_TV_NEWDOWNLOADTASK
inline constexpr uint32_t kGetOs = 0x503;            // WM_TV_GETOS, never sent
inline constexpr uint32_t kOpenSmallGame = 0x504;    // WM_TV_OPENSMALLGAME
inline constexpr uint32_t kGetInstallGames = 0x505;  // WM_TV_GETINSTALLGAMES
inline constexpr uint32_t kGetDownGames = 0x506;     // WM_TV_GETDOWNGAMES
inline constexpr uint32_t kGetUserInfos = 0x507;     // WM_TV_GETUSERINFOS
inline constexpr uint32_t kWindowOpen = 0x508;       // WM_TV_WINDOWOPEN
inline constexpr uint32_t kSkipLable = 0x509;        // WM_TV_SKIPLABLE
inline constexpr uint32_t kResponse = 0x50A;         // WM_TV_RESPONE
inline constexpr uint32_t kDownloadFile = 0x50C;     // WM_TV_DOWNLOADFILE

}  // namespace bridgecode
