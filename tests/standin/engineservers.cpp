/*
 * Plays a set of UDP servers on loopback, each with a main and a second socket, plus a witness
 * socket that only records what reaches it. One thread polls them all in Run and hands each
 * datagram to Handle, which records it, looks up the mode and answerer for its server and command,
 * and sends a scripted answer, a forwarded notice or the built-in answer. Scripts and records are
 * shared with the tests under mutex_. sockets_ is read without that lock, so Start fills it before
 * the thread exists and Stop clears it after the join.
 */
#include "standin/engineservers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

namespace standin {

namespace {

constexpr EngineServers::Server kServers[] = {EngineServers::kRegister, EngineServers::kLogin,
                                              EngineServers::kPeerSource, EngineServers::kUrlSource,
                                              EngineServers::kNatTest};

// Stores in bound the port really taken, which differs from the one asked for when that is 0; on
// failure nothing stays open.
int OpenLoopbackSocket(uint16_t port, uint16_t& bound) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t size = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(fd);
        return -1;
    }
    bound = ntohs(address.sin_port);
    return fd;
}

// Scripts are kept per server and command, so the same command number can behave differently at
// two servers.
std::pair<uint8_t, uint8_t> Key(uint8_t server, uint8_t command) {
    return {server, command};
}

}  // namespace

EngineServers::~EngineServers() {
    Stop();
}

bool EngineServers::Start(const Ports& ports) {
    // A running instance is left as it is; only after Stop can it be started again.
    if (thread_.joinable()) return false;
    auto portOf = [&](Server s) -> uint16_t {
        switch (s) {
            case kRegister:
                return ports.registration;
            case kLogin:
                return ports.login;
            case kPeerSource:
                return ports.peerSource;
            case kUrlSource:
                return ports.urlSource;
            case kNatTest:
                return ports.natTest;
            default:
                return 0;
        }
    };
    for (Server s : kServers) {
        for (bool other : {false, true}) {
            Socket socket{s, other};
            // Only the main socket uses the requested port; the second one gets whatever the
            // kernel picks.
            socket.fd = OpenLoopbackSocket(other ? 0 : portOf(s), socket.port);
            if (socket.fd < 0) {
                // Closes the sockets opened in earlier rounds; the failed one was never added to
                // the list.
                Stop();
                return false;
            }
            sockets_.push_back(socket);
        }
    }
    Socket witness{kWitness, false};
    witness.fd = OpenLoopbackSocket(0, witness.port);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (witness.fd < 0 || wakeFd_ < 0) {
        // The witness is not in sockets_ yet, so Stop would not close it.
        if (witness.fd >= 0) ::close(witness.fd);
        Stop();
        return false;
    }
    sockets_.push_back(witness);
    {
        // emplace doesn't replace an existing entry, so a mode set with SetMode before Start is
        // kept.
        std::lock_guard<std::mutex> lock(mutex_);
        // The NAT tests of unsolicited arrival are answered from another port, as real servers
        // answer them from another address.
        for (auto [server, command] : {std::pair{kLogin, 34}, {kLogin, 38}, {kNatTest, 44}})
            modes_.emplace(Key(server, static_cast<uint8_t>(command)), Mode::kAnswerFromOtherPort);
    }
    thread_ = std::thread([this] { Run(); });
    return true;
}

// The thread must end first, as it polls these descriptors and walks sockets_. What was received
// and scripted is kept, and a second call finds nothing to do.
void EngineServers::Stop() {
    if (thread_.joinable()) {
        uint64_t one = 1;
        (void)!::write(wakeFd_, &one, sizeof(one));
        thread_.join();
    }
    for (Socket& socket : sockets_)
        if (socket.fd >= 0) ::close(socket.fd);
    sockets_.clear();
    if (wakeFd_ >= 0) ::close(wakeFd_);
    wakeFd_ = -1;
}

// Takes no lock, so it can be called with or without mutex_ held. The pointer goes stale when Stop
// clears the list.
const EngineServers::Socket* EngineServers::Find(Server server, bool otherPort) const {
    for (const Socket& socket : sockets_)
        if (socket.server == server && socket.otherPort == otherPort) return &socket;
    return nullptr;
}

uint16_t EngineServers::Port(Server server) const {
    const Socket* socket = Find(server, false);
    return socket ? socket->port : 0;
}

uint16_t EngineServers::OtherPort(Server server) const {
    const Socket* socket = Find(server, true);
    return socket ? socket->port : 0;
}

std::string EngineServers::HostPort(Server server) const {
    return "127.0.0.1:" + std::to_string(Port(server));
}

// Call it after Start: before that the port written would be 0.
bool EngineServers::WriteRegCfg(const std::string& dataFolder) const {
    std::ofstream out(dataFolder + "/reg.cfg", std::ios::binary | std::ios::trunc);
    out << "[REG_SERVER_UDP]\ndomain=" << HostPort(kRegister) << "\n";
    // Flushing brings out write errors while they can still be reported; a file that could not be
    // opened gives false as well.
    return static_cast<bool>(out.flush());
}

void EngineServers::SetMode(Server server, uint8_t command, Mode mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    modes_[Key(server, command)] = mode;
}

void EngineServers::SetAnswer(Server server, uint8_t command, Answerer answerer) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty answerer brings the built-in answer back.
    answers_[Key(server, command)] = std::move(answerer);
}

void EngineServers::SetClientId(uint64_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    clientId_ = id;
}

void EngineServers::SetServerList(std::vector<ServerEntry> entries) {
    std::lock_guard<std::mutex> lock(mutex_);
    // From now on this list is sent, even when it is empty, in place of DefaultServerList.
    serverList_ = std::move(entries);
}

// BuiltInAnswer calls this with mutex_ held, so it must not lock it. The register server, which
// hands out the list, is not in it.
std::vector<EngineServers::ServerEntry> EngineServers::DefaultServerList() const {
    std::vector<ServerEntry> list;
    for (Server s : {kLogin, kPeerSource, kUrlSource, kNatTest})
        list.push_back({static_cast<uint8_t>(s), Port(s), "127.0.0.1"});
    return list;
}

void EngineServers::SetLoginResult(uint8_t result) {
    std::lock_guard<std::mutex> lock(mutex_);
    loginResult_ = result;
}

void EngineServers::QueueKeepAliveStates(std::vector<uint8_t> states) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Added behind the states still waiting. After queuing 1 and 2, three keep-alive requests get
    // 1, 2 and then 0.
    keepAliveStates_.insert(keepAliveStates_.end(), states.begin(), states.end());
}

void EngineServers::SetMappedAddress(Server server, std::string host, uint16_t port) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Reported to every client in place of the address its request came from, in the answers to
    // command 32 at the login server and 42 at the NAT test server.
    mapped_[server] = {std::move(host), port};
}

bool EngineServers::SendFrom(const Socket& socket, const std::string& host, uint16_t port,
                             const std::string& bytes) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &to.sin_addr) != 1) return false;
    return ::sendto(socket.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                    reinterpret_cast<const sockaddr*>(&to),
                    sizeof(to)) == static_cast<ssize_t>(bytes.size());
}

int32_t EngineServers::Push(Server from, const std::string& host, uint16_t port,
                            const EngineRecord& record) {
    int32_t sequence;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Locked because several threads may push at once and each needs a number of its own.
        sequence = nextSequence_++;
    }
    SendRaw(from, host, port, record.Datagram(sequence));
    return sequence;
}

bool EngineServers::SendRaw(Server from, const std::string& host, uint16_t port,
                            const std::string& bytes) {
    const Socket* socket = Find(from, false);
    return socket && SendFrom(*socket, host, port, bytes);
}

std::vector<EngineDatagram> EngineServers::Received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

std::vector<EngineDatagram> EngineServers::Received(Server server, uint8_t command) const {
    std::vector<EngineDatagram> out;
    // Received() returns a copy, so moving entries out of it leaves the record untouched and needs
    // no lock.
    for (EngineDatagram& d : Received())
        if (d.server == server && d.Command() == command) out.push_back(std::move(d));
    return out;
}

bool EngineServers::WaitUntil(const std::function<bool(const std::vector<EngineDatagram>&)>& done,
                              int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // done runs with mutex_ held, so it must not call Received or another method that locks. It is
    // checked at once, after each arrival, and a last time at the timeout.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return done(received_); });
}

bool EngineServers::WaitFor(Server server, uint8_t command, size_t count, int timeoutMs) const {
    return WaitUntil(
        [&](const std::vector<EngineDatagram>& all) {
            // Counted afresh over the whole record, so datagrams that came before the call count
            // too.
            size_t n = 0;
            for (const auto& d : all)
                if (d.server == server && d.Command() == command) ++n;
            return n >= count;
        },
        timeoutMs);
}

void EngineServers::Run() {
    std::string buffer(65536, '\0');
    std::vector<pollfd> polls;
    // Entry i belongs to sockets_[i] and the wake descriptor comes last; the loop below relies on
    // this order.
    for (const Socket& socket : sockets_) polls.push_back({socket.fd, POLLIN, 0});
    polls.push_back({wakeFd_, POLLIN, 0});
    for (;;) {
        if (::poll(polls.data(), polls.size(), -1) < 0) continue;
        // Looked at before the sockets, so Stop doesn't wait for datagrams still queued.
        if (polls.back().revents) return;
        for (size_t i = 0; i < sockets_.size(); ++i) {
            // One datagram is read per socket and round; if more are waiting, the next poll
            // returns at once.
            if (!(polls[i].revents & POLLIN)) continue;
            sockaddr_in from{};
            socklen_t size = sizeof(from);
            ssize_t n = ::recvfrom(sockets_[i].fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &size);
            if (n < 0) continue;
            EngineDatagram datagram;
            datagram.server = sockets_[i].server;
            datagram.otherPort = sockets_[i].otherPort;
            char text[INET_ADDRSTRLEN] = {};
            datagram.fromHost =
                ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text)) ? text : "";
            datagram.fromPort = ntohs(from.sin_port);
            datagram.bytes = buffer.substr(0, static_cast<size_t>(n));
            Handle(sockets_[i], std::move(datagram));
        }
    }
}

void EngineServers::Handle(const Socket& socket, EngineDatagram datagram) {
    Mode mode = Mode::kAnswer;
    Answerer answerer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before the mode is looked up, so tests also see requests that get no answer.
        received_.push_back(datagram);
        auto key = Key(datagram.server, datagram.Command());
        if (auto it = modes_.find(key); it != modes_.end()) mode = it->second;
        // Copied and later called without the lock, so an answerer may use Received or change the
        // script.
        if (auto it = answers_.find(key); it != answers_.end()) answerer = it->second;
    }
    // Comes before the answer goes out: a test woken by WaitFor can't assume that the client
    // already has its reply.
    changed_.notify_all();
    if (socket.otherPort || socket.server == kWitness || mode == Mode::kSilent) return;
    // This request leads to a notice to another client, not to a reply, so it can't take the path
    // below. An answerer set for it takes over.
    if (!answerer && socket.server == kLogin && datagram.Command() == 50) {
        ForwardCallMe(socket, datagram);
        return;
    }

    std::optional<std::string> record = answerer ? answerer(datagram) : BuiltInAnswer(datagram);
    if (!record) return;
    // The second port is a different source for the client, although the request came in on the
    // main one.
    const Socket* from = mode == Mode::kAnswerFromOtherPort ? Find(socket.server, true) : &socket;
    // The answer repeats the request's sequence and goes out as a single fragment, count 1 and
    // index 0.
    if (from)
        SendFrom(*from, datagram.fromHost, datagram.fromPort,
                 EngineHeader(datagram.Sequence()) + *record);
}

void EngineServers::ForwardCallMe(const Socket& socket, const EngineDatagram& request) {
    Login called;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Offsets include the command and status bytes, so the first field is at 2 and a second
        // 64-bit field at 10. The one at 10 is the id looked up here; if it never logged in,
        // nothing is sent.
        auto it = logins_.find(request.U64(10));
        if (it == logins_.end()) return;
        called = it->second;
    }
    const EngineRecord notify =
        EngineRecord(52).U64(request.U64(2)).Address(request.fromHost).U16(request.fromPort);
    // Goes to the address the login was seen to come from, not the local one the client stated.
    SendFrom(socket, called.seenHost, called.seenPort, notify.Datagram(request.Sequence()));
}

std::optional<std::string> EngineServers::BuiltInAnswer(const EngineDatagram& request) {
    // Held throughout, as the cases read scripted values and change logins_ and the keep-alive
    // queue; nothing called from here may lock it again.
    std::lock_guard<std::mutex> lock(mutex_);
    auto mappedFor = [&](Server server) {
        auto it = mapped_.find(server);
        return it != mapped_.end() ? it->second : std::pair{request.fromHost, request.fromPort};
    };
    const uint8_t command = request.Command();
    // Each answer's command is the request's plus one, such as 16 and 17. The URL source server
    // has no case, so it answers only through a scripted answerer.
    switch (request.server) {
        case kRegister:
            if (command == 0) return EngineRecord(1).U64(clientId_).record();
            if (command == 2) {
                std::vector<ServerEntry> list;
                list = serverList_ ? *serverList_ : DefaultServerList();
                EngineRecord reply(3);
                // The count, then type, port and host text of each entry. The default list has 4
                // entries of 1 + 2 + 2 + 9 = 14 bytes, which with command, status and count makes
                // a record of 60 bytes.
                reply.U16(static_cast<uint16_t>(list.size()));
                for (const auto& e : list) reply.U8(e.type).U16(e.port).Text(e.host);
                return reply.record();
            }
            break;
        case kLogin:
            if (command == 16) {
                // The address block at 2 takes 17 bytes, so the port is at 19 and the id at 21.
                // Both the seen and the stated address are kept, whatever loginResult_ says, and a
                // later login with the same id replaces them.
                logins_[request.U64(21)] = Login{request.fromHost, request.fromPort,
                                                 request.AddressAt(2), request.U16(19)};
                return EngineRecord(17).U8(loginResult_).record();
            }
            if (command == 48) {
                auto it = logins_.find(request.U64(2));
                if (it == logins_.end()) return std::nullopt;
                // Gives the address the client stated at login; ForwardCallMe uses the seen one.
                return EngineRecord(49)
                    .Address(it->second.localHost)
                    .U16(it->second.localPort)
                    .record();
            }
            if (command == 20) {
                uint8_t state = 0;
                if (!keepAliveStates_.empty()) {
                    state = keepAliveStates_.front();
                    keepAliveStates_.pop_front();
                }
                return EngineRecord(21).U8(state).U64(0).record();
            }
            if (command == 32) {
                auto [host, port] = mappedFor(kLogin);
                return EngineRecord(33).Address(host).U16(port).record();
            }
            if (command == 34) return EngineRecord(35).record();
            if (command == 38) return EngineRecord(39).record();
            if (command == 46) return EngineRecord(47).U8(0).record();
            break;
        case kPeerSource:
            if (command == 64) return EngineRecord(65).U8(0).record();
            break;
        case kNatTest:
            if (command == 42) {
                auto [host, port] = mappedFor(kNatTest);
                return EngineRecord(43).Address(host).U16(port).record();
            }
            if (command == 44) return EngineRecord(45).record();
            break;
        default:
            break;
    }
    // Handle sends nothing for a request that gets here.
    return std::nullopt;
}

}  // namespace standin
