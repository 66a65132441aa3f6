// Serving data to other clients through the whole engine: a running engine (its servers played
// by the stand-in) holds a file with one complete part, and a plain UDP client on loopback asks
// it for 1300-byte units inside one block, so every answer comes from the warm block cache.
// Prints the data datagrams served per second, one request at a time and with a window of
// requests in flight, and whether requests of 65,535 bytes (51 fragments) arrive complete.
//
// Usage: upload_bench [seconds per run]

#include "clientcore.h"
#include "clientserviceholder.h"
#include "engineconst.h"
#include "enginetuning.h"
#include "knownfilemanager.h"

#include "standin/enginedatagram.h"
#include "standin/engineservers.h"
#include "tempdir.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>

using Clock = std::chrono::steady_clock;
using standin::EngineDatagram;
using standin::EngineRecord;

namespace {

constexpr uint32_t kUnit = 1300;
constexpr size_t kDataLength = 27, kDataBytes = 29;  // inside a CMD_DATA record

class Client {
public:
    explicit Client(uint16_t enginePort) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int size = 8 << 20;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local));
        engine_.sin_family = AF_INET;
        engine_.sin_port = htons(enginePort);
        engine_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~Client() { ::close(fd_); }

    int32_t Ask(const std::string& hash, uint64_t offset, uint16_t length) {
        const int32_t sequence = next_++;
        const std::string bytes =
            EngineRecord(96).Bytes(hash).U64(offset).U16(length).Datagram(sequence);
        ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&engine_),
                 sizeof(engine_));
        return sequence;
    }
    // One datagram, or false after timeoutMs.
    bool Receive(EngineDatagram& out, int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return false;
        char buffer[2048];
        const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
        if (n <= 0) return false;
        out.bytes.assign(buffer, static_cast<size_t>(n));
        return true;
    }

private:
    int fd_ = -1;
    sockaddr_in engine_{};
    int32_t next_ = 1;
};

// Units inside the first block, `window` requests in flight; a request whose answer does not
// come within 200 ms counts as lost.
void Serve(Client& client, const std::string& hash, int window, double seconds) {
    uint64_t asked = 0, answered = 0, lost = 0;
    int inFlight = 0;
    EngineDatagram reply;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        while (inFlight < window) {
            client.Ask(hash, (asked % 141) * kUnit, kUnit);  // 141 whole units in a block
            ++asked;
            ++inFlight;
        }
        if (client.Receive(reply, 200)) {
            if (reply.Command() == 97 && reply.U16(kDataLength) == kUnit) ++answered;
            --inFlight;
        } else {
            lost += static_cast<uint64_t>(inFlight);
            inFlight = 0;
        }
    }
    while (inFlight > 0 && client.Receive(reply, 200)) --inFlight;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("window %3d: %9.0f datagrams/s  (%llu served, %llu lost, %.1f MB/s of data)\n",
                window, answered / elapsed, static_cast<unsigned long long>(answered),
                static_cast<unsigned long long>(lost + static_cast<uint64_t>(inFlight)),
                answered * double(kUnit) / elapsed / 1e6);
}

// Requests of 65,535 bytes, one at a time: complete when all 51 fragments arrive with count
// 51, every index once and the file's bytes.
void Largest(Client& client, const std::string& hash, const std::string& content, int rounds) {
    int complete = 0;
    uint64_t fragments = 0;
    const auto start = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        const uint64_t offset = static_cast<uint64_t>(r % 20) * 9973;
        const int32_t sequence = client.Ask(hash, offset, 65535);
        std::set<int> indexes;
        bool good = true;
        EngineDatagram reply;
        while (indexes.size() < 51 && client.Receive(reply, 500)) {
            if (reply.Sequence() != sequence) continue;
            const int index = reply.FragmentIndex();
            const uint16_t n = reply.U16(kDataLength);
            const uint32_t want = index == 50 ? 65535 - 50 * kUnit : kUnit;
            good = good && reply.FragmentCount() == 51 && n == want &&
                   reply.Bytes(kDataBytes, n) == content.substr(offset + index * kUnit, n);
            indexes.insert(index);
            ++fragments;
        }
        if (good && indexes.size() == 51) ++complete;
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf(
        "65,535-byte requests: %d of %d complete (51 fragments, bytes equal)%s; "
        "%.0f datagrams/s\n",
        complete, rounds, complete == rounds ? ", no loss" : "", fragments / elapsed);
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    testsupport::TempDir dir;
    const std::string data = dir.File("data");
    std::filesystem::create_directories(data);
    standin::EngineServers servers;
    if (!servers.Start() || !servers.WriteRegCfg(data)) return 1;
    kestrel::EngineTuning::SetServicePort(0);

    kestrel::CClientCore core;
    if (!core.Init(data.c_str(), "MD5")) return 1;
    const uint64_t size = 2'000'000;
    std::string content(size, '\0');
    std::mt19937_64 random(11);
    for (size_t i = 0; i + 8 <= content.size(); i += 8) {
        const uint64_t value = random();
        std::memcpy(&content[i], &value, 8);
    }
    std::string hash(16, '\0');
    for (size_t i = 0; i < 16; ++i) hash[i] = static_cast<char>(0x30 + i);
    auto* manager = kestrel::CKnownFileManager::Current();
    auto created =
        manager->CreateNew(data + "/game.bin", reinterpret_cast<uint8_t*>(hash.data()), size);
    if (!created) return 1;
    created->WaitAllocation();
    kestrel::CKnownFile* file = created.get();
    if (!manager->Add(created, true) ||
        file->WriteData(0, content.data(), static_cast<int64_t>(size)) !=
            static_cast<int64_t>(size))
        return 1;
    file->Part(0)->SetState(kestrel::kPartComplete);
    uint64_t id = 0;
    if (!core.Run(&id)) return 1;

    Client client(kestrel::CClientServiceHolder::Current()->GetLocalPort());
    std::printf("CMD_DATA datagrams of 1300 bytes served from a warm block on 127.0.0.1\n");
    for (int window : {1, 16, 64}) Serve(client, hash, window, seconds);
    Largest(client, hash, content, 1000);
    core.Stop();
    core.Close();
    return 0;
}
