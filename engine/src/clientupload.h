#pragma once
// CClientUpload: serves the parts this client holds to other clients.  It takes the data
// requests (CMD_GET_DATA, 96) among the incoming packages; every requesting client becomes a
// CP2PUploadPeer, found again by its host and port, up to the setting max_upload_num at once
// (a new client beyond that gets no answer).  A sweep thread drops, every 500 ms, the peers
// idle for more than 15 seconds.  Data comes through the block cache (CP2PResReader).
//
// Idle times are counted in whole seconds of the calendar clock (low 32 bits); tests replace
// that clock with SetClock.
//
// Threads: HandlePackage on the UDP event thread; the sweep thread; Start, Stop and Close on
// the host's thread.  The peers lock guards the peer list and is held while a request is
// answered and while the sweep runs.  Stop wakes and joins the sweep thread.

#include "clientrequestactionprocessor.h"
#include "optex.h"
#include "p2presreader.h"
#include "p2puploadpeer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrel {

class CClientConfig;
class CLocalClientCommandAction;

class CClientUpload : public CClientRequestActionProcessor {
public:
    using ClockFunction = std::function<uint32_t()>;
    // The sweep runs this often.
    static constexpr std::chrono::milliseconds kSweepInterval{500};

    CClientUpload() = default;
    ~CClientUpload() override;  // Close
    CClientUpload(const CClientUpload&) = delete;
    CClientUpload& operator=(const CClientUpload&) = delete;

    void SetSender(CLocalClientCommandAction* sender) { sender_ = sender; }
    bool Init(CClientConfig* config) {
        config_ = config;
        return true;
    }
    // Starts the sweep thread; false (logged) when it cannot be started.  True when it runs
    // already.
    bool Start();
    // Ends the sweep thread; returns once it has ended.
    void Stop();
    // Stops and drops every peer and every cached block.
    void Close();
    // Takes command 96 only; true for it whether or not anything was sent.
    bool HandlePackage(CBasePackage* package) override;

    // One pass of the sweep thread: drops the peers idle for too long.
    void Sweep();

    // The clock idle times are measured on; null restores the calendar clock.
    void SetClock(ClockFunction clock);
    uint32_t Now() const;

private:
    void Serve(const CBasePackage& package);
    void SweepLoop();

    std::atomic<bool> stopRequest_{false};
    mutable Optex peersLock_;          // guards peers_
    CClientConfig* config_ = nullptr;  // not owned
    CP2PResReader reader_;
    CLocalClientCommandAction* sender_ = nullptr;  // not owned
    std::vector<std::unique_ptr<CP2PUploadPeer>> peers_;
    mutable std::mutex clockLock_;  // guards clock_
    ClockFunction clock_;           // empty: the calendar clock

    std::thread sweepThread_;
    std::mutex stopLock_;  // guards the wake-up of the sweep thread
    std::condition_variable stopEvent_;
};

}  // namespace kestrel
