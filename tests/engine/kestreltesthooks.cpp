// The one function of the test-only build of the engine library (kestrel_testing): the exports'
// tests and the second engine of the peer tests shorten the engine's time-outs and let the
// kernel choose its UDP port through it.  The shipped library has no such function.

#include "enginetuning.h"

#include <chrono>
#include <cstdint>

extern "C" __attribute__((visibility("default"))) void KestrelTestTune(int secondMs, int udpPort) {
    if (secondMs > 0) kestrel::EngineTuning::SetSecond(std::chrono::milliseconds(secondMs));
    if (udpPort >= 0 && udpPort <= 0xFFFF)
        kestrel::EngineTuning::SetServicePort(static_cast<uint16_t>(udpPort));
}
