#pragma once
// The download engine's servers as the stand-in plays them, on loopback: the registration
// server (type 10), the login server (0), the peer-source server (1), the URL-source server (3)
// and the second NAT-test server (9).  Each listens on its own port and has a second port from
// which it can answer, as real servers answer the NAT tests of unsolicited arrival.  A witness
// socket stands for a third host that belongs to none of them.
//
// Built-in answers:
//   registration: 0 -> 1 with the client id (SetClientId; 0 refuses), 2 -> 3 with the list of
//     the four other servers (SetServerList)
//   login: 16 -> 17 (SetLoginResult), 20 -> 21 with the next queued login state (0 when none),
//     32 -> 33 with where the request came from (SetMappedAddress), 34 -> 35 and 38 -> 39 from
//     the second port, 46 -> 47; 48 -> 49 with the local address and port the asked client
//     logged in with; 50 is not answered but passed on as 52 to the called client, at the
//     address its login came from, naming the caller where its 50 came from, under the 50's
//     sequence (so the called client answers the caller directly)
//   peer source: 64 -> 65
//   NAT test: 42 -> 43 like 33, 44 -> 45 from the second port
// Everything else gets no answer until a test or a later part of the stand-in sets one
// (SetAnswer).  Each (server, command) can be switched to answering, silence or answering from
// the second port (SetMode).  Every datagram any socket gets is recorded.
//
// The stand-in runs one thread; answers are built on it, one datagram at a time.

#include "standin/enginedatagram.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace standin {

class EngineServers {
public:
    enum Server : uint8_t {
        kLogin = 0,
        kPeerSource = 1,
        kUrlSource = 3,
        kNatTest = 9,
        kRegister = 10,
        kWitness = 255,
    };
    enum class Mode { kAnswer, kSilent, kAnswerFromOtherPort };

    // The record of an answer (command, status, fields); nullopt: no answer.
    using Answerer = std::function<std::optional<std::string>(const EngineDatagram& request)>;

    struct ServerEntry {
        uint8_t type = 0;
        uint16_t port = 0;
        std::string host;
    };

    // Ports to listen on; 0 picks a free one.
    struct Ports {
        uint16_t registration = 0;
        uint16_t login = 0;
        uint16_t peerSource = 0;
        uint16_t urlSource = 0;
        uint16_t natTest = 0;
    };

    EngineServers() = default;
    ~EngineServers();  // Stop()
    EngineServers(const EngineServers&) = delete;
    EngineServers& operator=(const EngineServers&) = delete;

    bool Start(const Ports& ports);
    bool Start() { return Start(Ports{}); }
    void Stop();

    uint16_t Port(Server server) const;
    uint16_t OtherPort(Server server) const;
    uint16_t WitnessPort() const { return Port(kWitness); }
    std::string HostPort(Server server) const;  // "127.0.0.1:<port>"
    // reg.cfg in the data folder, naming the registration server as "127.0.0.1:<port>".
    bool WriteRegCfg(const std::string& dataFolder) const;

    void SetMode(Server server, uint8_t command, Mode mode);
    void SetAnswer(Server server, uint8_t command, Answerer answerer);
    void SetClientId(uint64_t id);
    void SetServerList(std::vector<ServerEntry> entries);
    std::vector<ServerEntry> DefaultServerList() const;
    void SetLoginResult(uint8_t result);
    // Login states of the next keep-alive answers, one each; 0 once used up.
    void QueueKeepAliveStates(std::vector<uint8_t> states);
    // What 33 (login) or 43 (NAT test) reports instead of the address the request came from.
    void SetMappedAddress(Server server, std::string host, uint16_t port);

    // Sends a request record from a server's (or the witness's) socket to host:port under a
    // fresh sequence, which it answers.
    int32_t Push(Server from, const std::string& host, uint16_t port, const EngineRecord& record);
    // Sends raw bytes from a server's socket.
    bool SendRaw(Server from, const std::string& host, uint16_t port, const std::string& bytes);

    std::vector<EngineDatagram> Received() const;
    std::vector<EngineDatagram> Received(Server server, uint8_t command) const;
    // Waits until `count` datagrams with the command reached the server; false after timeoutMs.
    bool WaitFor(Server server, uint8_t command, size_t count, int timeoutMs) const;
    bool WaitUntil(const std::function<bool(const std::vector<EngineDatagram>&)>& done,
                   int timeoutMs) const;

private:
    struct Socket {
        Server server;
        bool otherPort;
        int fd = -1;
        uint16_t port = 0;
    };

    void Run();
    void Handle(const Socket& socket, EngineDatagram datagram);
    std::optional<std::string> BuiltInAnswer(const EngineDatagram& request);
    // Passes a 50 on to the client it calls, when that client has logged in.
    void ForwardCallMe(const Socket& socket, const EngineDatagram& request);
    const Socket* Find(Server server, bool otherPort) const;
    bool SendFrom(const Socket& socket, const std::string& host, uint16_t port,
                  const std::string& bytes) const;

    std::vector<Socket> sockets_;
    int wakeFd_ = -1;
    std::thread thread_;

    mutable std::mutex mutex_;  // guards everything below
    mutable std::condition_variable changed_;
    std::vector<EngineDatagram> received_;
    std::map<std::pair<uint8_t, uint8_t>, Mode> modes_;
    std::map<std::pair<uint8_t, uint8_t>, Answerer> answers_;
    uint64_t clientId_ = 0x0102030405060708ull;
    std::optional<std::vector<ServerEntry>> serverList_;
    uint8_t loginResult_ = 0;
    std::deque<uint8_t> keepAliveStates_;
    std::map<uint8_t, std::pair<std::string, uint16_t>> mapped_;
    int32_t nextSequence_ = 0x40000000;
    // Clients by id as they logged in: where the login came from, and the local address and
    // port it announced.
    struct Login {
        std::string seenHost;
        uint16_t seenPort = 0;
        std::string localHost;
        uint16_t localPort = 0;
    };
    std::map<uint64_t, Login> logins_;
};

}  // namespace standin
