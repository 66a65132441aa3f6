// Prints how many request/reply round trips per second the engine's request pairing completes
// over loopback: 1 and 8 threads sending keep-alive exchanges (send and wait) through one UDP
// service to a plain echo server that answers each request with its reply code.

#include "basepackage.h"
#include "clientudpservice.h"
#include "commandset.h"
#include "enginetuning.h"
#include "localclientcommandaction.h"
#include "logicpackagepair.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace kestrel;
using Clock = std::chrono::steady_clock;

namespace {

// Answers every datagram with the same bytes, the command code turned into its reply code.
class EchoServer {
public:
    // The address leaves the port at 0, so the kernel picks a free one, and getsockname reads it
    // back into the same struct for port(). The thread starts last because Run uses both
    // descriptors.
    EchoServer() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        stop_ = ::eventfd(0, EFD_CLOEXEC);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        // Asks for a 4 MiB receive queue to hold bursts from several senders; the kernel may grant
        // less.
        int room = 4 << 20;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &room, sizeof(room));
        thread_ = std::thread([this] { Run(); });
    }
    // The write makes stop_ readable, which wakes the poll in Run. The join comes before the
    // closes, so the thread never polls a descriptor that is closed or already reused.
    ~EchoServer() {
        uint64_t one = 1;
        (void)!::write(stop_, &one, sizeof(one));
        thread_.join();
        ::close(fd_);
        ::close(stop_);
    }
    uint16_t port() const { return port_; }

private:
    void Run() {
        char buffer[2048];
        for (;;) {
            pollfd polls[2] = {{fd_, POLLIN, 0}, {stop_, POLLIN, 0}};
            ::poll(polls, 2, -1);
            // Checked before the socket, so a stop takes effect even while datagrams are still
            // queued.
            if (polls[1].revents) return;
            sockaddr_in from{};
            socklen_t size = sizeof(from);
            // poll can report a datagram that the kernel then discards. A blocking read would wait
            // there without watching stop_; this one returns -1 instead.
            ssize_t n = ::recvfrom(fd_, buffer, sizeof(buffer), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &size);
            // Covers a failed read (-1) as well as datagrams too short to have a byte 11.
            if (n < 12) continue;
            buffer[11] = static_cast<char>(buffer[11] + 1);
            ::sendto(fd_, buffer, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&from),
                     size);
        }
    }

    int fd_ = -1;
    int stop_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

// Runs `threads` workers on one shared sender, each with its own request and pair. Failed
// exchanges go into `failures` and are left out of the rate: 30,000 completed in 3.0 s give 10,000
// per second.
double RoundTripsPerSecond(CLocalClientCommandAction* sender, uint16_t port, int threads,
                           int seconds, long& failures) {
    std::atomic<long> done{0}, failed{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            auto request = CCommandSet::Pack(CMD_KEEP_ALIVE, ClientIdRecord{1});
            request->SetFragmentCount(1);
            request->SetAddress(CCommunicationAddr("127.0.0.1", port));
            CLogicPackagePair pair(std::move(request), 1, 10);
            while (!stop.load(std::memory_order_relaxed)) {
                // The request object is reused, so every round gives it a new sequence number to
                // set it apart from earlier ones.
                pair.GetRequest()->SetSequence(CCommandSet::NextSequence());
                bool ok = sender->Send(
                    &pair, CLocalClientCommandAction::kSend | CLocalClientCommandAction::kWait);
                // Resets the pair after failure as well as success, since the next round sends the
                // same object again.
                pair.ClearReplies();
                pair.SetState(CLogicPackagePair::kNew);
                (ok ? done : failed).fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    // Joining before the clock is read puts the exchanges still under way at the stop into both
    // the count and the elapsed time. It also makes the workers' relaxed counter updates visible
    // here.
    for (auto& w : workers) w.join();
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    failures = failed.load();
    return static_cast<double>(done.load()) / elapsed;
}

}  // namespace

int main() {
    EngineTuning::SetServicePort(0);
    EchoServer echo;
    CClientUdpService service;
    if (!service.Create() || !service.Start()) {
        std::fprintf(stderr, "the UDP service did not start\n");
        return 1;
    }
    std::printf("request/reply round trips over loopback (keep-alive exchanges, send and wait)\n");
    for (int threads : {1, 8}) {
        long failures = 0;
        double rate = RoundTripsPerSecond(service.GetSender(), echo.port(), threads, 3, failures);
        std::printf("  %d thread%s: %10.0f round trips/s  (%ld failed)\n", threads,
                    threads == 1 ? " " : "s", rate, failures);
    }
    service.Close();
    return 0;
}
