#pragma once
// A TCP port on 127.0.0.1 that was free a moment ago, for servers that must be told their port in
// advance (a program's configuration file).  Another process may take it meanwhile, so a caller
// that starts a server on it retries with a new port when the start fails.

#include <cstdint>

namespace testsupport {

// 0 when no port could be had.
uint16_t PickFreePort();

// Whether a TCP connection to 127.0.0.1:port is accepted now (a server started and listening).
bool CanConnect(uint16_t port);

}  // namespace testsupport
