/*
 * Keeps the protocol layer's time unit, port and clock in three process-wide atomics that the
 * getters read afresh on each call, so a setter or Reset takes effect at the next read.
 */
#include "enginetuning.h"

#include <atomic>

namespace kestrel {

namespace {

std::atomic<int> g_secondMs{EngineTuning::kSecondMs};
std::atomic<int> g_servicePort{EngineTuning::kServicePort};
std::atomic<EngineTuning::NowFunction> g_now{nullptr};

}  // namespace

std::chrono::milliseconds EngineTuning::Second() {
    return std::chrono::milliseconds(g_secondMs.load(std::memory_order_relaxed));
}

std::chrono::milliseconds EngineTuning::Slice() {
    // Integer division turns a second of 1 ms into 0, so the slice is held at 1 ms or more: 1000
    // gives 500, 1 gives 1.
    int half = g_secondMs.load(std::memory_order_relaxed) / 2;
    return std::chrono::milliseconds(half > 0 ? half : 1);
}

uint16_t EngineTuning::ServicePort() {
    return static_cast<uint16_t>(g_servicePort.load(std::memory_order_relaxed));
}

EngineTuning::Clock::time_point EngineTuning::Now() {
    NowFunction now = g_now.load(std::memory_order_acquire);
    return now ? now() : Clock::now();
}

void EngineTuning::SetSecond(std::chrono::milliseconds second) {
    int ms = static_cast<int>(second.count());
    g_secondMs.store(ms > 0 ? ms : 1, std::memory_order_relaxed);
}

void EngineTuning::SetServicePort(uint16_t port) {
    g_servicePort.store(port, std::memory_order_relaxed);
}

void EngineTuning::SetClock(NowFunction now) {
    g_now.store(now, std::memory_order_release);
}

// Three separate stores: a thread reading meanwhile can see old and default values mixed.
void EngineTuning::Reset() {
    g_secondMs.store(kSecondMs, std::memory_order_relaxed);
    g_servicePort.store(kServicePort, std::memory_order_relaxed);
    g_now.store(nullptr, std::memory_order_release);
}

}  // namespace kestrel
