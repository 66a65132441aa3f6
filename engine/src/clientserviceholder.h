#pragma once
// CClientServiceHolder: the process-wide holder of the UDP service, created on first use and
// released at engine close.

#include "clientudpservice.h"

#include <memory>
#include <string>

namespace kestrel {

class CClientServiceHolder {
public:
    static CClientServiceHolder* Instance();
    static CClientServiceHolder* Current();  // null when not created
    static void Release();

    // Creates the service when there is none and starts it up; whether that worked.
    bool Create();
    // Closes and deletes the service.
    void Close();
    void SetReceiver(CClientRequestReciver* router);
    CLocalClientCommandAction* GetSender() const;
    bool Start();
    void Stop();
    std::string GetLocalIp() const;
    uint16_t GetLocalPort() const;

private:
    CClientServiceHolder() = default;
    std::unique_ptr<CClientUdpService> service_;
};

}  // namespace kestrel
