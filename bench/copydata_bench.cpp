// Round-trip latency of the copy-data channel: one client sending to a server in this process,
// the handler run on the server's own thread and, as in the program, on an owner's thread the
// server hands each call to.  Prints p50, p99 and the worst round trip per payload size.

#include "platform/copydata.h"
#include "platform/messagethread.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace platform;
using Clock = std::chrono::steady_clock;

namespace {

// These first rounds are sent and checked like the rest, but their times are not kept.
constexpr int kWarmUp = 200;
constexpr int kRounds = 5000;

// Nearest-rank percentile. The vector must be in ascending order and not empty, since size() - 1
// would wrap at zero. With 5000 samples, p = 0.99 gives 0.99 * 4999 + 0.5 = 4949.51, so index
// 4949.
double Percentile(std::vector<double>& sorted, double p) {
    size_t i = static_cast<size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(i, sorted.size() - 1)];
}

bool Measure(const char* mode, uint32_t windowId, size_t size) {
    const std::string payload(size, 'x');
    std::vector<double> micros;
    micros.reserve(kRounds);
    for (int i = 0; i < kWarmUp + kRounds; ++i) {
        auto start = Clock::now();
        int64_t result = 0;
        // The handler returns the payload's length, so comparing it with size shows that the whole
        // payload arrived. For size 0 the expected result equals the initial value, and only
        // Send's return value tells success from failure.
        if (!CopyDataClient::Send(windowId, kCopyDataKind, 0x502, 0, payload, 2000, &result) ||
            result != static_cast<int64_t>(size)) {
            std::fprintf(stderr, "round trip %d failed\n", i);
            return false;
        }
        if (i >= kWarmUp)
            micros.push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    std::printf("%-16s %8zu B  p50 %8.1f us  p99 %8.1f us  max %8.1f us  (%d round trips)\n", mode,
                size, Percentile(micros, 0.50), Percentile(micros, 0.99), micros.back(), kRounds);
    return true;
}

}  // namespace

int main() {
    auto handler = [](const CopyDataRequest& r) { return static_cast<int64_t>(r.payload.size()); };
    const size_t sizes[] = {0, 1024, 16 * 1024, kMaxCopyDataPayload};

    CopyDataServer server;
    if (!server.Start(handler)) {
        std::perror("server start");
        return 1;
    }
    for (size_t size : sizes)
        if (!Measure("server thread", server.WindowId(), size)) return 1;
    server.Stop();

    MessageThread owner;
    // Each message carries an owning pointer in lParam. A message that comes here instead of to
    // the handler below has its call freed without being run.
    owner.SetDropHandler(
        [](const ThreadMessage& m) { delete reinterpret_cast<std::function<void()>*>(m.lParam); });
    owner.Start([](const ThreadMessage& m) {
        auto* call = reinterpret_cast<std::function<void()>*>(m.lParam);
        (*call)();
        delete call;
    });
    // Boxes the call on the heap because a message carries only integers. A successful Post hands
    // the box over to the message; after a failed one it still belongs to this lambda, which frees
    // it and reports false.
    auto dispatcher = [&owner](std::function<void()> call) {
        auto* boxed = new std::function<void()>(std::move(call));
        if (owner.Post(kUserMessage, 0, reinterpret_cast<intptr_t>(boxed))) return true;
        delete boxed;
        return false;
    };
    if (!server.Start(handler, dispatcher)) {
        std::perror("server start");
        return 1;
    }
    for (size_t size : sizes)
        if (!Measure("owner's thread", server.WindowId(), size)) return 1;
    // The dispatcher refers to owner, so the server that uses it stops first.
    server.Stop();
    owner.Stop();
    return 0;
}
