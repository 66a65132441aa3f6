#pragma once
// CClientController: the engine's link to its servers.  Run registers the client when it has no
// id, fetches the server list and logs in; then a keep-alive thread keeps the login alive and a
// control thread finds the NAT class, tells the login server and reports the files this client
// can serve.  On the UDP event thread it answers the requests servers and other clients send to
// this client: its local address (48), a call to a waiting peer (52), the parts it holds of a
// file (86) and one part's hash (112).
//
// Threads: Run, Stop and Register on the host's thread; the keep-alive and control threads;
// HandlePackage on the UDP event thread.  Stop ends both threads promptly: waits and exchanges
// look at the stop flag every wait slice.  Every thread is joined by Stop (or the destructor).

#include "clientrequestactionprocessor.h"
#include "commandrecords.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kestrel {

class CBasePackage;
class CClientConfig;
class CCommunicationAddr;
class CLocalClientCommandAction;
class CLogicPackagePair;

// The client's network class, as the login server and other clients are told.
enum NatClass : uint8_t {
    NET_OPEN = 1,
    NET_NAT_FULL = 2,
    NET_NAT_IP = 3,
    NET_FIREWALL = 4,
    NET_NAT_IPPORT = 5,
    NET_NAT_SYMMETRC = 6,
    NET_NO_UDP = 7,
    NET_TESTING = 8,
};

class CClientController : public CClientRequestActionProcessor {
public:
    // Files beyond this many are never reported: the report must fit one datagram.
    static constexpr size_t kMaxReportedFiles = 78;

    CClientController() = default;
    ~CClientController() override;  // Stop
    CClientController(const CClientController&) = delete;
    CClientController& operator=(const CClientController&) = delete;

    void SetSender(CLocalClientCommandAction* sender) { sender_ = sender; }
    bool Init(CClientConfig* settings) {
        settings_ = settings;
        return true;
    }
    // Registers when *id is 0 (the new id comes back in *id), fetches the server list, logs in
    // and starts the keep-alive and control threads.
    bool Run(uint64_t* id);
    void Stop();
    void Close() {}
    // One registration; *id becomes the new id, 0 on failure.
    bool Register(uint64_t* id);
    bool HandlePackage(CBasePackage* package) override;

    int32_t GetNatClass() const { return natClass_.load(); }
    bool KeepAliveEnded() const { return keepAliveEnded_.load(); }
    bool ControlEnded() const { return controlEnded_.load(); }

private:
    // Sends one request to the first server of the type and waits for the reply; null when
    // there is no such server, no sender, no reply, or the controller is stopping.
    template <typename Record>
    std::unique_ptr<CLogicPackagePair> Exchange(uint8_t serverType, uint8_t code,
                                                const Record& record, bool anySender = false);
    bool GetServerList();
    bool Login(uint8_t reason);
    void KeepAliveLoop();
    void ControlLoop();
    // False when the controller stopped half-way.
    bool ClassifyNat();
    bool UpdateAddress();
    bool ReportResources();
    // True when the wait ended because the controller stops.
    bool WaitForStop(std::chrono::milliseconds duration);
    void JoinThreads();

    // Sends a reply to `to` with the request's sequence, once, without waiting.
    void Reply(const CBasePackage& request, std::unique_ptr<CBasePackage> reply,
               const CCommunicationAddr& to);
    bool FromLoginServer(const CCommunicationAddr& from) const;
    void AnswerLocalAddress(const CBasePackage& request);
    void AnswerCallMeNotify(const CBasePackage& request);
    void AnswerResInfo(const CBasePackage& request);
    void AnswerPeerProbe(const CBasePackage& request);
    std::string LocalIp() const;
    uint16_t LocalPort() const;

    std::atomic<bool> keepAliveEnded_{true};
    std::atomic<bool> controlEnded_{true};
    std::atomic<bool> running_{true};
    std::atomic<bool> stopping_{false};  // running_ inverted, for the exchanges' stop checks
    std::atomic<int32_t> natClass_{0};
    std::thread keepAliveThread_;
    std::thread controlThread_;
    std::mutex stopLock_;  // guards stopSignalled_
    std::condition_variable stopEvent_;
    bool stopSignalled_ = false;
    CLocalClientCommandAction* sender_ = nullptr;  // not owned
    CClientConfig* settings_ = nullptr;            // not owned
};

}  // namespace kestrel
