/*
 * Converts text between CP936, UTF-16 and UTF-8, splits and joins paths, escapes bytes, classifies
 * file systems and starts programs. The pointer overloads turn their argument into a view and pass
 * it to the view overloads, which cut it at the first NUL before the platform conversion. Narrow
 * and wide versions of the path and escaping helpers share one template each. Paths arrive in
 * CP936 and are translated by platform::KernelPath before this code hands them to a system call
 * itself.
 */
#include "common/textutil.h"

#include "platform/codepage.h"
#include "platform/fileio.h"
#include "platform/process.h"

#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The result is a view into the same characters, valid only as long as the caller's text.
template <class Char>
std::basic_string_view<Char> UpToNul(std::basic_string_view<Char> text) {
    size_t nul = text.find(Char(0));
    return nul == text.npos ? text : text.substr(0, nul);
}

// Building a string view from a null pointer is undefined, so null becomes an empty view here.
template <class Char>
std::basic_string_view<Char> ViewOf(const Char* text) {
    return text ? std::basic_string_view<Char>(text) : std::basic_string_view<Char>();
}

bool IsBlank(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// The slash is added only if something is left after trimming. A blank folder therefore stays
// empty, and a name appended to it remains relative instead of starting at the root.
void TrimAndTerminate(std::u16string& folder) {
    size_t begin = 0;
    size_t end = folder.size();
    while (begin < end && IsBlank(folder[begin])) ++begin;
    while (end > begin && IsBlank(folder[end - 1])) --end;
    folder = folder.substr(begin, end - begin);
    if (!folder.empty() && folder.back() != u'/') folder += u'/';
}

template <class String>
String ExtensionOf(const String& path) {
    size_t dot = path.rfind('.');
    return dot == String::npos ? String() : path.substr(dot + 1);
}

// The backslash is tried only when the path has no slash at all: "a\b" gives "b", but "a/b\c"
// gives "b\c".
template <class String>
String FileNameOf(const String& path) {
    size_t sep = path.rfind('/');
    if (sep == String::npos) sep = path.rfind('\\');
    return sep == String::npos ? path : path.substr(sep + 1);
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

template <class String>
String EscapeBytes(const void* data, size_t length) {
    String out;
    if (!data) return out;
    const auto* p = static_cast<const uint8_t*>(data);
    out.reserve(length * 3);
    for (size_t i = 0; i < length; ++i) {
        out += '%';
        // The high four bits come first: byte 0xAF becomes "%AF", and byte 5 becomes "%05".
        out += kHexDigits[p[i] >> 4];
        out += kHexDigits[p[i] & 15];
    }
    return out;
}

// "scheme://...": an address for the desktop's handler.
bool IsAddress(const std::string& file) {
    size_t colon = file.find("://");
    if (colon == std::string::npos || colon == 0) return false;
    for (size_t i = 0; i < colon; ++i) {
        char c = file[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!ok) return false;
    }
    return true;
}

// The current folder in CP936; empty when it cannot be read or converted.
std::string CurrentFolder() {
    std::string buf(4096, '\0');
    // ERANGE means the path did not fit, so the buffer doubles from 4096 and the call is repeated;
    // other errors end the search.
    while (!::getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE) return {};
        buf.resize(buf.size() * 2);
    }
    // Cuts the buffer down to the path itself, without the zero bytes behind it.
    buf.resize(std::strlen(buf.c_str()));
    return platform::StrictCp936FromUtf8(buf).value_or(std::string());
}

// For a folder, X_OK means permission to enter it, so this can be true for folders as well; the
// caller has to rule them out first.
bool IsExecutableFile(const std::string& path) {
    auto kernel = platform::KernelPath(path);
    return kernel && ::access(kernel->c_str(), X_OK) == 0;
}

}  // namespace

// --- Conversions -------------------------------------------------------------------------------

std::string WideToAnsi(std::u16string_view text) {
    return platform::Cp936FromUtf16(UpToNul(text));
}
std::string WideToAnsi(const char16_t* text) {
    return WideToAnsi(ViewOf(text));
}
std::u16string AnsiToWide(std::string_view text) {
    return platform::Utf16FromCp936(UpToNul(text));
}
std::u16string AnsiToWide(const char* text) {
    return AnsiToWide(ViewOf(text));
}
std::string WideToUtf8(std::u16string_view text) {
    return platform::Utf8FromUtf16(UpToNul(text));
}
std::string WideToUtf8(const char16_t* text) {
    return WideToUtf8(ViewOf(text));
}
std::u16string Utf8ToWide(std::string_view text) {
    return platform::Utf16FromUtf8(UpToNul(text));
}
std::u16string Utf8ToWide(const char* text) {
    return Utf8ToWide(ViewOf(text));
}
std::string AnsiToUtf8(std::string_view text) {
    // There is no direct route between the two encodings, so the text passes through UTF-16.
    return WideToUtf8(AnsiToWide(text));
}
std::string AnsiToUtf8(const char* text) {
    return AnsiToUtf8(ViewOf(text));
}

// With count >= 0 exactly that many characters are read, including any NUL among them, so `text`
// must really have them. The return value then counts such NULs too, and may exceed what strlen
// finds in the buffer.
int WideToAnsi(const char16_t* text, int count, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    std::u16string_view in;
    if (text) in = count < 0 ? std::u16string_view(text) : std::u16string_view(text, size_t(count));
    const std::string out = platform::Cp936FromUtf16(in);
    // Keep whole characters only: a CP936 lead byte (0x81..0xFE) takes its trail byte with it.
    size_t limit = size_t(size) - 1;
    size_t n = 0;
    while (n < out.size()) {
        auto b = static_cast<uint8_t>(out[n]);
        // Example: two double-byte characters make 4 bytes. With size 4 the limit is 3; the first
        // pair brings n to 2, the second would need 4, so the loop stops and 2 is returned. A lead
        // byte at the very end has no trail byte and counts as one.
        size_t len = (b >= 0x81 && b <= 0xFE && n + 1 < out.size()) ? 2 : 1;
        if (n + len > limit) break;
        n += len;
    }
    std::memcpy(buffer, out.data(), n);
    buffer[n] = '\0';
    return int(n);
}

// --- Paths -------------------------------------------------------------------------------------

std::u16string GetFileExt(const std::u16string& path) {
    return ExtensionOf(path);
}
std::string GetFileExtA(const std::string& path) {
    return ExtensionOf(path);
}

std::u16string GetFolderPath(const std::u16string& path) {
    // The slash is kept, so a file name can be appended directly: "/a/b.txt" gives "/a/".
    size_t sep = path.rfind(u'/');
    return sep == std::u16string::npos ? std::u16string() : path.substr(0, sep + 1);
}

std::u16string GetFileName(const std::u16string& path) {
    return FileNameOf(path);
}
std::string GetFileNameA(const std::string& path) {
    return FileNameOf(path);
}

void MakeFolderPath(std::u16string& folder, const std::u16string& name) {
    TrimAndTerminate(folder);
    folder += name;
    // With an empty name the folder already ends in a slash, and this test prevents a second one.
    if (!folder.empty() && folder.back() != u'/') folder += u'/';
}

void AppendPath(std::u16string& folder, const std::u16string& name) {
    TrimAndTerminate(folder);
    // Drops one leading slash, because the folder already supplies the separator: "/games" and
    // "/a.txt" give "/games/a.txt".
    folder += (!name.empty() && name.front() == u'/') ? name.substr(1) : name;
}

// --- Percent escaping --------------------------------------------------------------------------

std::string PercentEscapeBytes(const void* data, size_t length) {
    return EscapeBytes<std::string>(data, length);
}

std::u16string PercentEscapeBytesW(const void* data, size_t length) {
    return EscapeBytes<std::u16string>(data, length);
}

std::string PercentEscapeString(const char* text) {
    auto view = ViewOf(text);
    return PercentEscapeBytes(view.data(), view.size());
}

// Splits each character by shifting, so the order does not depend on the machine: "A" (U+0041)
// becomes "%41%00".
std::u16string PercentEscapeStringW(const char16_t* text) {
    auto view = ViewOf(text);
    std::string bytes;
    bytes.reserve(view.size() * 2);
    for (char16_t c : view) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return PercentEscapeBytesW(bytes.data(), bytes.size());
}

// --- File system and programs ------------------------------------------------------------------

int VolumeKindFromMagic(uint64_t magic) {
    // Where f_type is a signed 32-bit value, widening it fills the upper half with ones for magics
    // such as 0xFF534D42; the mask removes them so the cases still match.
    switch (magic & 0xFFFFFFFFu) {
        case 0x4D44:  // vfat, msdos
            return 1;
        case 0xEF53:      // ext2, ext3, ext4
        case 0x58465342:  // XFS
        case 0x9123683E:  // Btrfs
        case 0x01021994:  // tmpfs
        case 0x858458F6:  // ramfs
        case 0x5346544E:  // NTFS
        case 0x2011BAB0:  // exFAT
        case 0xF2F52010:  // F2FS
        case 0x794C7630:  // overlayfs
        case 0x2FC12FC1:  // ZFS
        case 0xCA451A4E:  // bcachefs
        case 0x52654973:  // ReiserFS
        case 0x3153464A:  // JFS
        case 0x6969:      // NFS
        case 0xFF534D42:  // CIFS
        case 0xFE534D42:  // SMB2
            return 2;
        default:
            return 0;
    }
}

int GetVolumeFileSystem(const std::string& path) {
    if (path.empty()) return 0;
    auto kernel = platform::KernelPath(path);
    if (!kernel) return 0;
    std::string p = *kernel;
    // A folder that does not exist yet will be created on the file system of its nearest parent.
    for (;;) {
        struct statfs info {};
        if (::statfs(p.c_str(), &info) == 0) return VolumeKindFromMagic(uint64_t(info.f_type));
        // Only a missing or non-folder component leads on to the parent; an error such as denied
        // access ends the search with 0.
        if (errno != ENOENT && errno != ENOTDIR) return 0;
        while (p.size() > 1 && p.back() == '/') p.pop_back();
        // Each round removes the last component: "/mnt/new/sub" is followed by "/mnt/new", "/mnt"
        // and "/". A relative path such as "new/sub" goes to "new" and then to ".". If "/" or "."
        // itself fails there is no parent left, which ends the loop.
        size_t sep = p.rfind('/');
        if (sep == std::string::npos) {
            if (p == ".") return 0;
            p = ".";
        } else if (sep == 0) {
            if (p == "/") return 0;
            p = "/";
        } else {
            p.resize(sep);
        }
    }
}

bool RunProgram(const std::string& file, const std::vector<std::string>& arguments,
                const std::string& directory, bool wait) {
    if (file.empty()) return false;
    // Documents, folders and addresses are handed to the desktop's opener, without arguments.
    auto open = [&](const std::string& target) {
        return platform::RunProgramArgv({"xdg-open", target}, directory, wait);
    };
    auto start = [&](const std::string& program) {
        // The program's own name comes first, as argv[0], followed by the caller's arguments.
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return platform::RunProgramArgv(argv, directory, wait);
    };
    // Tested before any path handling, because an address contains slashes and would otherwise be
    // taken for a relative path.
    if (IsAddress(file)) return open(file);
    // A bare name is a program from PATH unless the current folder holds something of that name.
    if (file.find('/') == std::string::npos && !platform::PathExists(file)) return start(file);

    std::string path = file;
    if (path.front() != '/') {
        // The path is made absolute because the new process runs in `directory`, where a relative
        // path would point to something else.
        const std::string cwd = CurrentFolder();
        if (cwd.empty()) return false;
        path = cwd + "/" + path;
    }
    auto info = platform::StatPath(path);
    if (!info) return false;
    // The folder test comes first, since folders usually pass the execute check and would
    // otherwise be started as programs. Any other file without execute permission counts as a
    // document.
    if (info->isDirectory || !IsExecutableFile(path)) return open(path);
    return start(path);
}
