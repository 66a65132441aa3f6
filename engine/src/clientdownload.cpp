#include "clientdownload.h"

namespace kestrel {

bool CClientDownload::Init(CClientConfig* config, const std::string&) {
    config_ = config;
    return true;
}

bool CClientDownload::AddTask(CKnownFile*, int) {
    return false;
}

bool CClientDownload::RunTask(CKnownFile*, int) {
    return true;
}

bool CClientDownload::PauseTask(CKnownFile*) {
    return true;
}

bool CClientDownload::DeleteTask(CKnownFile*, bool) {
    return true;
}

bool CClientDownload::HasTask(const CKnownFile*) const {
    return false;
}

int32_t CClientDownload::GetSpeed(const CKnownFile*) const {
    return 0;
}

uint64_t CClientDownload::GetDownloaded(const CKnownFile*) const {
    return 0;
}

}  // namespace kestrel
