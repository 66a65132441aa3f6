#pragma once
// Logs never hold a password: every URL in a text written to a log has the password of its
// "user:password@" part replaced.

#include <string>
#include <string_view>

namespace platform {

// `text` with the password of every "scheme://user:password@host" in it written as "****".
// The user name, the host and everything else stay as they are.  A password that holds a
// character a URL cannot hold unescaped ("/", "?", "#") is masked up to the "@" all the same.
std::string MaskUrlPasswords(std::string_view text);

}  // namespace platform
