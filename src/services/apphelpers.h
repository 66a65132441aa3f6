#pragma once
// Small helpers many parts of the client share: size texts, free disk space, the program files'
// version text, and what the client tells its main window (clicks and actions to report, the
// status text, the tray balloon).
//
// The main-window helpers send through the port registered with SetHelperMainWindow and block
// until the GUI thread has handled the message, so callers on other threads must not hold a lock
// the GUI thread needs.  Without a registered port they send nothing.

#include "services/appmessages.h"
#include "services/mainwindowport.h"

#include <cstdint>
#include <string>

// The main window the helpers talk to.  The main dialog registers it once it exists and clears it
// before the port goes; the port must stay valid while any thread may still be sending.
void SetHelperMainWindow(IMainWindowPort* port);
IMainWindowPort* HelperMainWindow();

// "%dB" up to 1024 bytes, else "%.1fKB", "%.1fMB" or "%.1fGB" (dividing by 1024 in single
// precision while the value exceeds 1024); empty for 0 or less.
std::u16string FormatSizeText(int64_t size);

// Bytes free for this user on the file system that holds `folder` (or its nearest existing
// parent); -1 when that cannot be read.
int64_t GetDiskFreeSpace64(const std::string& folder);

// The version text of one of the program's own binaries (an ELF file in the program folder that
// carries the version block of these services, as every program linking them does); empty for
// any other file.
std::string GetFileVersionText(const std::string& file);
// The version the program was built as.
const char* ProgramVersionText();

// Sends WM_TV_RESPONE with a ClickRecord when the game id, taken as unsigned, is below 100000;
// otherwise nothing.
void ReportClick(int32_t areaId, int32_t gameId);
// Sends WM_REPORT_ACTION with a tagActionReportInfo.
void ReportUserAction(int32_t kind, int32_t gameId, const std::u16string& text);
// Sends WM_STATUS_TEXT with the text.
void ShowStatusText(const std::u16string& text);
// Sends WM_TRAY_BALLOON: title cut to 63 and text to 255 characters, each only when given.
void ShowTrayBalloon(const std::u16string* title, const std::u16string* text, int timeoutMs);
