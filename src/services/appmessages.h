#pragma once
// Messages the application helpers send to the main window (through IMainWindowPort), with the
// records they point at.  The main window handles them with the same numbers.

#include "platform/messagethread.h"

#include <cstdint>
#include <string>

namespace appmsg {
inline constexpr uint32_t kUser = platform::kUserMessage;
}

// wParam 0 restore (and bring to the front), 1 hide.
inline constexpr uint32_t WM_MAINWND_SHOW = appmsg::kUser + 787;
// wParam: the id of a game that still runs.
inline constexpr uint32_t WM_GAMERUN_REPORT = appmsg::kUser + 779;
// lParam: a ClickRecord, valid during the send.
inline constexpr uint32_t WM_TV_RESPONE = appmsg::kUser + 266;
// lParam: a tagActionReportInfo, valid during the send.
inline constexpr uint32_t WM_REPORT_ACTION = appmsg::kUser + 792;
// lParam: a std::u16string, valid during the send.
inline constexpr uint32_t WM_STATUS_TEXT = appmsg::kUser + 522;
// lParam: a TrayBalloon, valid during the send.  The tray icon lives in the UI, so the balloon
// is asked of the main window like the status text.
inline constexpr uint32_t WM_TRAY_BALLOON = appmsg::kUser + 794;

// A click in one of the client's areas, reported as a usage event.
struct ClickRecord {
    int32_t areaId = 0;
    int32_t gameId = 0;
};

// An action the platform's statistics service is told about.
struct tagActionReportInfo {
    int32_t gameId = 0;
    int32_t kind = 0;  // 1 a download started, 2 an installation failed
    std::u16string text;
};

// An information balloon at the tray icon.  A text that is not given keeps the previous one.
struct TrayBalloon {
    bool hasTitle = false;
    std::u16string title;  // at most 63 characters
    bool hasText = false;
    std::u16string text;  // at most 255 characters
    int timeoutMs = 0;
};
