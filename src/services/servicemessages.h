#pragma once
// Message numbers of the service thread: the thread messages other parts of the program post to
// it, and the messages it sends or posts to the main window and its strips.  The main window
// handles the latter with the same numbers, so its code includes this header.

#include "platform/messagethread.h"

#include <cstdint>

inline constexpr uint32_t WM_USER = platform::kUserMessage;

// Posted to the service thread.  A message whose lParam is a message buffer hands one reference
// to the thread, which releases it.
inline constexpr uint32_t WM_TV_NEWDOWNLOADTASK =
    WM_USER + 258;  // buffer {game id, URL, engine user id}
inline constexpr uint32_t WM_TV_DOWNLOADFILE = WM_USER + 268;      // buffer {download type, URL}
inline constexpr uint32_t WM_COMMON_SENDREQUEST = WM_USER + 1092;  // CRequestBuffer, one request
inline constexpr uint32_t WM_COMMON_DOWNLOADGAMELIST = WM_USER + 1093;
inline constexpr uint32_t WM_COMMON_DOWNLOADSCANCONFIG = WM_USER + 1094;  // wParam: tries left
inline constexpr uint32_t WM_COMMON_RUNGAME = WM_USER + 1097;  // buffer {id, user, name, folder}
inline constexpr uint32_t WM_COMMON_REPORTACTION = WM_USER + 1099;  // buffer: one action record
// wParam: tries left, or -1 to send everything; lParam: a buffer with one usage event, or 0.
inline constexpr uint32_t WM_COMMON_REPORTUSERHABIT = WM_USER + 1100;

// Sent or posted to the main window (or to the window the caller named).
inline constexpr uint32_t WM_TV_SKIPLABLE = WM_USER + 265;
inline constexpr uint32_t WM_GAMELIST_UPDATED = WM_USER + 518;
inline constexpr uint32_t WM_SCANCONFIG_UPDATED = WM_USER + 519;
inline constexpr uint32_t WM_AD_UPDATED = WM_USER + 521;
inline constexpr uint32_t WM_LOGIN_RESULT = WM_USER + 773;
inline constexpr uint32_t WM_USERINFO_CHANGED = WM_USER + 774;
inline constexpr uint32_t WM_TASKSTRIP_REMOVE = WM_USER + 786;
inline constexpr uint32_t WM_REGISTER_PAGE = WM_USER + 793;

// A task strip on the status strip: what its owners tell it, and what its buttons ask of the main
// window (which hands start, stop and delete on to the transfer window).
inline constexpr uint32_t WM_TASK_START = WM_USER + 781;
inline constexpr uint32_t WM_TASK_STOP = WM_USER + 782;
inline constexpr uint32_t WM_TASK_DELETE = WM_USER + 783;
inline constexpr uint32_t WM_TASKSTRIP_ADD = WM_USER + 785;
inline constexpr uint32_t WM_TASK_PROGRESS = WM_USER + 4097;  // lParam: percent 0..100
inline constexpr uint32_t WM_TASK_STATE = WM_USER + 4098;     // lParam: 0 stopped, 1 running
inline constexpr uint32_t WM_TASK_TEXT = WM_USER + 4099;      // lParam: std::u16string*, sent
inline constexpr uint32_t WM_TASK_MODE = WM_USER + 4102;      // lParam: 0 download, 1 install
