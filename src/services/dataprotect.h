#pragma once
// Protects the secrets the client keeps on disk (the saved passwords of data/config.dat) for the
// user account that runs it: AES-256-GCM under a random 256-bit key that lives in the file
// "data.key" (mode 0600, owned by the user) of the user's configuration folder.  Other accounts
// cannot read the key, and a copied data folder is useless without it.
//
// The protected form is text: "{AES256GCM}" followed by the Base64 of the 12-byte nonce, the
// ciphertext and the 16-byte tag.  Thread-safe: every call reads the key afresh.

#include <optional>
#include <string>
#include <string_view>

class CDataProtector {
public:
    // `keyFolder` holds the key file (narrow, system code page); with an empty folder every
    // operation fails.
    explicit CDataProtector(std::string keyFolder);

    // The protected form of the bytes; the key is made on first use.  nullopt when no key can be
    // made or the existing key file is not a private file of this user.
    std::optional<std::string> Protect(std::string_view plain) const;
    // The bytes again; nullopt when the text is not in protected form, there is no usable key,
    // or the text was altered or protected under another key.
    std::optional<std::string> Unprotect(std::string_view text) const;

    // True when the text has the protected form's prefix.
    static bool IsProtected(std::string_view text);

    const std::string& KeyFile() const { return keyFile_; }

private:
    std::string keyFile_;
};

// The program's protector: the key in platform::ConfigDir().  Its operations fail when that
// folder is unavailable.
CDataProtector UserDataProtector();
