#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks), shared by the client's
// helpers, the stored-password protection and the updater's signature check.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

std::string EncodeBase64(std::string_view bytes);

// Strict: whole groups of four, "=" only as padding of the last group, nothing outside the
// alphabet (no blanks); nullopt for anything else.
std::optional<std::string> DecodeBase64(std::string_view text);

// The 6-bit value of an alphabet character; -1 for any other character.
int Base64Value(char c);

}  // namespace platform
