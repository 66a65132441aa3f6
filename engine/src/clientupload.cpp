/*
 * Answers data requests from other peers, with one CP2PUploadPeer for each remote address.
 * HandlePackage finds or creates the peer through Serve, while a sweep thread, run from Start to
 * Stop, removes peers that are no longer active. Both work on peers_ under peersLock_.
 */
#include "clientupload.h"

#include "baselog.h"
#include "basepackage.h"
#include "clientconfig.h"
#include "commandrecords.h"

#include <ctime>
#include <system_error>

namespace kestrel {

CClientUpload::~CClientUpload() {
    Close();
}

void CClientUpload::SetClock(ClockFunction clock) {
    std::lock_guard<std::mutex> guard(clockLock_);
    clock_ = std::move(clock);
}

uint32_t CClientUpload::Now() const {
    ClockFunction clock;
    {
        std::lock_guard<std::mutex> guard(clockLock_);
        // The clock is copied and then called without clockLock_, so a clock that itself calls
        // SetClock does not deadlock.
        clock = clock_;
    }
    return clock ? clock() : static_cast<uint32_t>(std::time(nullptr));
}

bool CClientUpload::Start() {
    if (sweepThread_.joinable()) return true;
    stopRequest_ = false;
    try {
        sweepThread_ = std::thread(&CClientUpload::SweepLoop, this);
    } catch (const std::system_error&) {
        LogPrint("run keep alive thread failed\n");
        return false;
    }
    return true;
}

void CClientUpload::Stop() {
    {
        // Setting the flag under stopLock_ keeps it from falling between the sweep thread's test
        // and its wait, where the notification would be lost.
        std::lock_guard<std::mutex> guard(stopLock_);
        stopRequest_ = true;
    }
    stopEvent_.notify_all();
    if (sweepThread_.joinable()) sweepThread_.join();
}

void CClientUpload::Close() {
    Stop();
    OptexLock guard(peersLock_);
    // reader_ is told of each peer while the object still exists, since it is given the raw
    // pointer.
    for (const auto& peer : peers_) reader_.ReleasePeer(peer.get());
    peers_.clear();
}

bool CClientUpload::HandlePackage(CBasePackage* package) {
    if (!package || package->GetCommand() != CMD_GET_DATA) return false;
    OptexLock guard(peersLock_);
    Serve(*package);
    return true;
}

void CClientUpload::Serve(const CBasePackage& package) {
    const uint32_t now = Now();
    for (const auto& peer : peers_) {
        if (peer->HasAddress(package.GetAddress())) {
            peer->HandleRequest(package, now);
            return;
        }
    }
    const size_t limit = config_ ? config_->maxUploadNum.load() : 5;
    // Only new addresses are turned away. With a limit of 5 and 5 peers, a sixth address gets no
    // answer until Sweep frees a place, yet HandlePackage still reports the package as taken.
    if (peers_.size() >= limit) return;
    peers_.push_back(
        std::make_unique<CP2PUploadPeer>(&reader_, sender_, package.GetAddress(), now));
    peers_.back()->HandleRequest(package, now);
}

void CClientUpload::Sweep() {
    const uint32_t now = Now();
    OptexLock guard(peersLock_);
    for (auto it = peers_.begin(); it != peers_.end();) {
        if ((*it)->GetState(now) != CP2PUploadPeer::kActive) {
            reader_.ReleasePeer(it->get());
            it = peers_.erase(it);
        } else {
            ++it;
        }
    }
}

void CClientUpload::SweepLoop() {
    std::unique_lock<std::mutex> lock(stopLock_);
    while (!stopRequest_) {
        // Sweeping without stopLock_ lets Stop set its flag meanwhile; the wait below tests the
        // flag before it sleeps, so the thread then ends without another interval.
        lock.unlock();
        Sweep();
        lock.lock();
        stopEvent_.wait_for(lock, kSweepInterval, [this] { return stopRequest_.load(); });
    }
}

}  // namespace kestrel
