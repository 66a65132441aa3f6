#pragma once
// The running client's main window as the bridge reaches it: found through the shared window
// record, sent requests over the copy-data channel, answered through the answer blocks.

#include "bridgesettings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bridge {

// The main window's id from the window record, or nullopt when there is no running client: the
// block is missing, was left by a client that died, or does not check out.
std::optional<uint32_t> FindMainWindow(const BridgeSettings& settings);

enum class SendOutcome {
    kDelivered,  // the window handled the request (or it timed out there: its answer is ignored)
    kNoWindow,   // nobody listens at that id (any more): treat as no client
};

// Sends one copy-data request and waits up to timeoutMs for the window to handle it.
SendOutcome SendRequest(uint32_t windowId, uint32_t code, std::string_view payload, int timeoutMs);

// The text of an answer block: its bytes up to the first NUL or the block's first 4096 bytes,
// from the system code page.  Empty when the block is missing, not this user's, or smaller than
// 4096 bytes.
std::u16string ReadSharedText(const std::string& blockName);

}  // namespace bridge
