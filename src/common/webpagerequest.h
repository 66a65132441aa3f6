#pragma once
// The request for a new web page of the client: WM_TV_NEWWEBPAGE with lParam pointing at a
// tagNewWebPageInfo that lives until the call returns.  The main window opens the page in a new
// tab titled with the name.  The page opener and the game library send it.

#include "platform/messagethread.h"

#include <cstdint>
#include <string>

inline constexpr uint32_t WM_TV_NEWWEBPAGE = platform::kUserMessage + 256;

struct tagNewWebPageInfo {
    std::u16string name;  // the page's tab title
    std::u16string url;
};
