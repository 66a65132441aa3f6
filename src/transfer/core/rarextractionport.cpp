#include "transfer/core/rarextractionport.h"

#include "transfer/core/rarextraction.h"

namespace transfer {

// The port speaks the extraction's own message numbers, answers and results.
constexpr bool Same(int a, int b) {
    return a == b;
}
static_assert(Same(kExtractOpened, kRarMsgOpened) && Same(kExtractEntryStart, kRarMsgEntryStart) &&
              Same(kExtractEntryDone, kRarMsgEntryDone) &&
              Same(kExtractArchiveEnd, kRarMsgArchiveEnd) &&
              Same(kExtractEntryError, kRarMsgEntryError));
static_assert(Same(kExtractSkip, kRarAnswerSkip) && Same(kExtractAbort, kRarAnswerAbort) &&
              Same(kExtractRetry, kRarAnswerRetry) && Same(kExtractIgnore, kRarAnswerIgnore));
static_assert(Same(kExtractAborted, kRarAborted));

namespace {

// The port's records mirror the extraction's field by field; the callback gets its own types.
struct Forwarding {
    ExtractProgressCallback callback;
    void* context;
};

int Forward(int message, void* userData, void* record) {
    const auto* to = static_cast<const Forwarding*>(userData);
    if (record != nullptr && (message == kRarMsgEntryStart || message == kRarMsgEntryDone)) {
        const auto* info = static_cast<const tagRarEntryInfo*>(record);
        ExtractEntryInfo entry{info->fileName, info->unpackedSize, info->packedSize};
        return to->callback(message, to->context, &entry);
    }
    if (record != nullptr && message == kRarMsgEntryError) {
        const auto* error = static_cast<const tagRarEntryError*>(record);
        ExtractEntryError entry{error->errorCode, error->fileName};
        return to->callback(message, to->context, &entry);
    }
    return to->callback(message, to->context, nullptr);
}

}  // namespace

int RarExtractionPort::ExtractArchive(const std::string& archivePath, const std::string& folder,
                                      ExtractProgressCallback callback, void* context) {
    Forwarding forwarding{callback, context};
    return ExtractRarArchive(archivePath.c_str(), folder.c_str(),
                             callback != nullptr ? &Forward : nullptr, &forwarding);
}

}  // namespace transfer
