/*
 * Ties the package list to the fetcher that fills it and to the downloader and installer that work
 * on it. The list lives here, so FetchList comes before downloading and installing.
 */
#include "updatemanager.h"

namespace updater {

UpdateManager::UpdateManager(UpdateContext& context)
    : context_(context), downloader_(context), installer_(context) {}

bool UpdateManager::Setup(uint16_t softId, uint16_t unionId, uint32_t startVersion,
                          uint32_t endVersion, uint32_t language, uint64_t clientId) {
    return fetcher_.Setup(softId, unionId, startVersion, endVersion, language, clientId);
}

bool UpdateManager::FetchList() {
    // An empty list is retried just like a failed fetch.
    for (int attempt = 0; attempt < 3; ++attempt)
        if (fetcher_.Fetch(context_, list_) > 0) return true;
    return false;
}

void UpdateManager::FreeList() {
    downloader_.Reset();
    list_.clear();
}

}  // namespace updater
