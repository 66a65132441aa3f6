#pragma once
// The test-only build of the engine library: the shipped exports plus this one function.

extern "C" {
// Engine seconds of `secondMs` (when above 0) and the UDP port to try first (0: the kernel
// chooses; below 0: unchanged).  Call before PPInit.
void KestrelTestTune(int secondMs, int udpPort);
}
