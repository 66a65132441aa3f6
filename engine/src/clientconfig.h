#pragma once
// CClientConfig: the engine's settings and run-time facts.
//
// Loaded at every engine initialisation from the data folder: stat.ini [CONTROLLER] (limits,
// intervals, client id, affiliate id) and reg.cfg [REG_SERVER_UDP] (the registration server).
// It also carries the machine code, the NAT class found by the controller and the list of the
// engine's servers, which starts with the registration server and grows at registration and
// login.
//
// Threads: the host's thread writes options and speed limits, the controller's threads the
// client id, NAT class and server list, download threads read them.  The plain values are
// atomic; the server list is behind its own lock and readers get copies.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrel {

// One entry of the server list.
struct PTS_SERVER {
    uint8_t type = 0;
    uint16_t port = 0;  // host order
    std::string host;   // dotted IPv4, or a name that did not resolve; empty when unresolved
};

enum ServerType : uint8_t {
    kServerLogin = 0,
    kServerPeerSource = 1,
    kServerUrlSource = 3,
    kServerNatTest = 9,
    kServerRegister = 10,
    kServerOwnPublic = 11,
    kServerOwnLocal = 12,
};

// Option ids of SetOption / GetOption.
enum OptionId : int {
    kOptionMaxTaskNum = 1,
    kOptionMaxDlSpeed = 2,
    kOptionMaxConnection = 3,
    kOptionMaxUploadNum = 4,
    kOptionMaxUpSpeed = 5,
    kOptionUnionId = 11,
};

class CClientConfig {
public:
    static constexpr const char* kControllerSection = "CONTROLLER";
    static constexpr const char* kRegisterSection = "REG_SERVER_UDP";
    static constexpr const char* kStatFile = "stat.ini";
    static constexpr const char* kRegFile = "reg.cfg";
    static constexpr uint8_t kDefaultKeepAlive = 20;
    static constexpr uint16_t kDefaultRegisterPort = 6456;

    // Reads both files; missing files or keys give the defaults.  Appends the registration
    // server to the server list.  Always true.
    bool Load(const std::string& dataFolder);

    // Writes the option to stat.ini first and changes the value in memory only when that worked.
    bool SetOption(int id, int value);
    // The value zero-extended, or -1 for an unknown id.
    int GetOption(int id) const;
    // Writes one key as unsigned decimal text to dataFolder/fileName (stat.ini when empty).
    bool WriteUInt64(const std::string& section, const std::string& key, uint64_t value,
                     const std::string& fileName = {});

    void ClearServers();
    // A copy of the first entry of that type.
    std::optional<PTS_SERVER> FindServer(uint8_t type) const;
    bool AddServer(PTS_SERVER server);
    std::vector<PTS_SERVER> Servers() const;

    // The clamps SetOption applies, also applied at load.
    static uint16_t ClampTaskNum(int value);
    static uint16_t ClampUploadNum(int value);

    std::string DataFolder() const;

    std::atomic<uint8_t> natClass{0};
    std::atomic<uint8_t> keepAliveTime{kDefaultKeepAlive};  // seconds, never 0
    std::atomic<uint8_t> keepAliveRepeat{3};
    std::atomic<uint8_t> loginRepeat{3};
    std::atomic<uint8_t> registerRepeat{3};
    std::atomic<uint8_t> defaultRepeat{3};
    std::atomic<uint8_t> timeOut{3};
    std::atomic<uint64_t> clientId{0};
    std::atomic<uint16_t> unionId{0};
    uint8_t machineCode[16] = {};  // set at load, before any thread reads it
    std::atomic<uint16_t> maxTaskNum{5};
    std::atomic<uint16_t> maxConnection{30};
    std::atomic<uint16_t> maxPartThread{1};
    std::atomic<uint16_t> maxDlSpeed{0};
    std::atomic<uint16_t> maxUploadNum{5};
    std::atomic<uint16_t> peerIdleTime{15};
    std::atomic<uint16_t> maxUpSpeed{20};

private:
    std::string StatPath() const;
    void LoadRegisterServer();
    void LoadStat();

    mutable std::mutex lock_;  // guards servers_ and dataFolder_
    std::vector<PTS_SERVER> servers_;
    std::string dataFolder_;
};

}  // namespace kestrel
