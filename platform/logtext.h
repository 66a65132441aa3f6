#pragma once
// Texts that go into a log line.  A log line is one line of the program's own words: text that
// came from outside (a page, another process, the command line, a file) may hold line feeds,
// escape sequences or any length, so it is written escaped and cut; the system's messages come
// in the locale's encoding and are given in the log's code page (CP936).

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Far beyond any address or name the platform hands out, small enough to keep a line readable.
constexpr size_t kLogTextMaxBytes = 512;

// `text` (CP936) with every control byte (below 0x20, and 0x7F) written as "\xNN"; when that is
// longer than maxBytes, as much of it as fits in maxBytes (never half a character or escape)
// followed by "...[N bytes]" with the text's whole length.  Control bytes never occur inside a
// CP936 character, so characters stay whole.
std::string LogText(std::string_view text, size_t maxBytes = kLogTextMaxBytes);

// The system's message for an error number, in CP936 (strerror gives it in the locale's
// encoding, UTF-8 for our users).
std::string SystemErrorText(int error);

}  // namespace platform
