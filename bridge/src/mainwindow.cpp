#include "mainwindow.h"

#include "common/sharedata.h"
#include "common/textutil.h"
#include "platform/copydata.h"
#include "platform/sharedmemory.h"
#include "services/answerblock.h"

#include <cerrno>
#include <cstring>

namespace bridge {

std::optional<uint32_t> FindMainWindow(const BridgeSettings& settings) {
    platform::SharedMemory block;
    // Open refuses a block whose creator died, so a crashed client counts as not running.
    if (!block.Open(settings.shareBlock, false, kShareDataSize) || !block.Map())
        return std::nullopt;
    uint8_t bytes[kShareDataSize];
    std::memcpy(bytes, block.Data(), sizeof bytes);
    block.Close();

    return DecodeShareData(bytes, settings.keyPhrase);
}

SendOutcome SendRequest(uint32_t windowId, uint32_t code, std::string_view payload, int timeoutMs) {
    if (platform::CopyDataClient::Send(windowId, platform::kCopyDataKind, code, 0, payload,
                                       timeoutMs))
        return SendOutcome::kDelivered;
    // Nobody listening at the id (a record naming a process or window that has gone) means no
    // client, so the caller starts one instead of losing the request.  A window that was
    // reached but answered late or refused the request is treated like one that handled it:
    // what it did is not known, and asking again could do it twice.
    if (errno == ETIMEDOUT || errno == ECONNRESET) return SendOutcome::kDelivered;
    return SendOutcome::kNoWindow;
}

std::u16string ReadSharedText(const std::string& blockName) {
    platform::SharedMemory block;
    if (!block.Open(blockName, false, kAnswerBlockSize) || !block.Map()) return {};
    const char* data = reinterpret_cast<const char*>(block.Data());
    return AnsiToWide(std::string_view(data, strnlen(data, kAnswerBlockSize)));
}

}  // namespace bridge
