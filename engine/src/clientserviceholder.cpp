/*
 * Keeps one UDP service behind a process-wide pointer and passes calls on to it. Create must come
 * first: until then, and again after Close, the getters give empty values, Start gives false and
 * Stop does nothing. The pointer has no lock, so creation and release belong on one thread.
 */
#include "clientserviceholder.h"

namespace kestrel {

namespace {
CClientServiceHolder* g_holder = nullptr;
}

CClientServiceHolder* CClientServiceHolder::Instance() {
    if (!g_holder) g_holder = new CClientServiceHolder();
    return g_holder;
}

CClientServiceHolder* CClientServiceHolder::Current() {
    return g_holder;
}

void CClientServiceHolder::Release() {
    delete g_holder;
    g_holder = nullptr;
}

bool CClientServiceHolder::Create() {
    if (!service_) service_ = std::make_unique<CClientUdpService>();
    return service_->Create();
}

void CClientServiceHolder::Close() {
    if (!service_) return;
    service_->Close();
    service_.reset();
}

// Without a service the receiver is not remembered, so this has to follow Create and be repeated
// after a Close.
void CClientServiceHolder::SetReceiver(CClientRequestReciver* router) {
    if (service_) service_->SetReceiver(router);
}

CLocalClientCommandAction* CClientServiceHolder::GetSender() const {
    return service_ ? service_->GetSender() : nullptr;
}

bool CClientServiceHolder::Start() {
    return service_ && service_->Start();
}

void CClientServiceHolder::Stop() {
    if (service_) service_->Stop();
}

std::string CClientServiceHolder::GetLocalIp() const {
    return service_ ? service_->GetLocalIp() : std::string();
}

uint16_t CClientServiceHolder::GetLocalPort() const {
    return service_ ? service_->GetLocalPort() : 0;
}

}  // namespace kestrel
