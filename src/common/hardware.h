#pragma once
// Texts that describe the machine: the operating-system code, the first network adapter's
// hardware address and the processor identification.  All functions are thread-safe.

#include <cstddef>
#include <cstdint>
#include <string>

// Operating-system codes.  They are bit values so that the systems a game supports can be given
// as a mask; the platform's game records use them.  This program runs on none of the listed
// systems, so it always reports kOsOther.
enum OsVersionCode : int {
    kOsOther = 1,
    kOsWin9x = 2,
    kOsWin2000 = 4,
    kOsWinXp = 8,
    kOsWinXp64 = 16,
    kOsWin2003 = 32,
    kOsWin2003_64 = 64,
    kOsWinVista = 128,
    kOsWinVista64 = 256,
};

// The operating-system code.  A name is copied into `name` (at most `size` bytes, like strncpy)
// only for the systems of the table that have one, so here the buffer is left as it is.
int GetOsVersionCode(char* name, size_t size);

// The address text of the first network adapter: lower-case "%02x" bytes joined by ':' (17
// characters for a 6-byte address).  Copies min(size, length) characters into `buffer` without
// a terminator (callers clear it first) and returns the full length; a null buffer only asks for
// the length.  0, with the buffer untouched, when there is no adapter with an address.
// Loopback is not an adapter; adapters backed by a device come before virtual ones, so that the
// text stays the same while tunnels and bridges come and go.
size_t GetMacAddressText(char* buffer, size_t size);

// The text form used above for `n` address bytes; empty when n is 0 or the text would not fit
// the 4096-byte limit of the adapter list.
std::string HardwareAddressText(const uint8_t* bytes, size_t n);

// The processor identification: the 12-character vendor text (leaf 0: EBX, EDX, ECX), leaf 1
// EDX as "%x", leaf 1 EDX and EAX as "%08x%08x", leaf 3 EDX and ECX as "%08x%08x".  Empty on a
// processor without the identification instruction.
std::u16string GetCpuIdString();
