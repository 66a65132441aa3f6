#include "p2puploadpeer.h"

#include "basepackage.h"
#include "commandset.h"
#include "localclientcommandaction.h"
#include "logicpackagepair.h"
#include "p2presreader.h"

#include <algorithm>

namespace kestrel {

namespace {
// A data reply is sent once and never waited for; these only fill the pair.
constexpr uint8_t kResends = 1;
constexpr uint32_t kServeTimeout = 10;
}  // namespace

CP2PUploadPeer::CP2PUploadPeer(CP2PResReader* reader, CLocalClientCommandAction* sender,
                               const CCommunicationAddr& address, uint32_t now)
    : lastActivity_(now), reader_(reader), sender_(sender), address_(address) {}

void CP2PUploadPeer::HandleRequest(const CBasePackage& request, uint32_t now) {
    lastActivity_.store(now, std::memory_order_relaxed);
    state_.store(kActive, std::memory_order_relaxed);
    SendData(request);
}

int32_t CP2PUploadPeer::GetState(uint32_t now) {
    const uint32_t last = lastActivity_.load(std::memory_order_relaxed);
    if (state_.load(std::memory_order_relaxed) == kActive && now >= last &&
        now - last > kIdleSeconds)
        state_.store(kExpired, std::memory_order_relaxed);
    return state_.load(std::memory_order_relaxed);
}

void CP2PUploadPeer::SendData(const CBasePackage& request) {
    GetDataRecord asked;
    if (!reader_ || !sender_ || !CCommandSet::Parse(&request, asked)) return;
    const uint8_t* hash = asked.hash.data();
    // Checked in full before the first fragment: a range that cannot be served whole gets no
    // answer at all rather than a partial one or bytes of a part not yet downloaded.
    const uint32_t length = CP2PResReader::Servable(hash, asked.offset, asked.length);
    if (length == 0) return;
    const uint32_t unit = DEFAULT_DATA_PACKAGE_SIZE;
    const auto count = static_cast<uint8_t>((length + unit - 1) / unit);  // at most 51

    uint32_t done = 0;
    uint8_t index = 0;
    while (done < length) {
        const uint32_t n = std::min(unit, length - done);
        DataRecord record;
        record.data.resize(n);
        // A slice that runs past the end of a block takes its rest from the next block, so
        // every fragment carries its whole slice.
        uint32_t got = 0;
        while (got < n) {
            const int64_t r = reader_->Read(this, hash, asked.offset + done + got, n - got,
                                            record.data.data() + got);
            if (r < 1) break;
            got += static_cast<uint32_t>(r);
        }
        if (got < n) break;
        std::unique_ptr<CBasePackage> package = CCommandSet::Pack(CMD_DATA, record);
        if (!package) break;
        package->SetSequence(request.GetSequence());
        package->SetFragmentCount(count);
        package->SetFragmentIndex(index);
        package->SetAddress(request.GetAddress());
        CLogicPackagePair pair(std::move(package), kResends, kServeTimeout);
        if (!sender_->Send(&pair, CLocalClientCommandAction::kSend)) break;
        ++index;
        done += n;
    }
}

}  // namespace kestrel
