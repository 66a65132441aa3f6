/*
 * Writes and reads desktop entries that start a program, and uses one such entry as the autostart
 * switch. CreateShortcut quotes the path as an Exec argument and then escapes it as a value;
 * ResolveShortcut undoes the two steps in reverse order, so the path comes back as it went in. No
 * autostart flag is kept in memory: IsAutoStartSet resolves the entry file and compares the result
 * with the program's path, and SetAutoStart writes or removes that file.
 */
#include "services/shortcuts.h"

#include "platform/atomicfile.h"
#include "platform/codepage.h"
#include "platform/fileio.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <sstream>

namespace {

constexpr char kAutoStartEntryName[] = "Tovi.desktop";

// Escapes of every value of a desktop entry: "\\" for "\", "\n", "\t", "\r" for the controls.
std::string EscapeValue(const std::string& text) {
    // Working byte by byte is fine for UTF-8, since the bytes of its multi-byte characters are all
    // 0x80 or above and cannot match a case below.
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string UnescapeValue(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept. Escapes are consumed in
        // one pass, so an escaped backslash followed by "n" yields a backslash and an "n", not a
        // line break.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char c = text[++i];
        switch (c) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            default:
                out += c;  // "\\" and anything unknown
        }
    }
    return out;
}

// One argument of an Exec line: in double quotes, with the four characters that stay special
// inside quotes escaped and "%" doubled (a lone "%" would be a field code).
std::string QuoteExecArgument(const std::string& arg) {
    std::string out = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    return out + "\"";
}

// The first argument of an Exec line (already unescaped as a value).
std::string FirstExecArgument(const std::string& exec) {
    size_t i = exec.find_first_not_of(" \t");
    if (i == std::string::npos) return {};
    std::string arg;
    if (exec[i] == '"') {
        for (++i; i < exec.size() && exec[i] != '"'; ++i) {
            // The character after a backslash is taken literally, so an escaped quote does not end
            // the argument.
            if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
            arg += exec[i];
        }
        if (i >= exec.size()) return {};  // no closing quote
    } else {
        size_t end = exec.find_first_of(" \t", i);
        arg = exec.substr(i, end == std::string::npos ? std::string::npos : end - i);
    }
    // Undoes the doubling of "%": "100%%" becomes "100%", while a single "%" stays with the
    // character after it.
    std::string out;
    for (size_t k = 0; k < arg.size(); ++k) {
        out += arg[k];
        if (arg[k] == '%' && k + 1 < arg.size() && arg[k + 1] == '%') ++k;
    }
    return out;
}

std::string ConfigHome() {
    // A relative or empty XDG_CONFIG_HOME is ignored in favour of the folder under HOME.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config";
}

}  // namespace

bool CreateShortcut(const std::string& target, const std::string& linkPath) {
    // The empty test must precede front(), which is undefined on an empty string.
    if (target.empty() || target.front() != '/') return false;
    if (target.find_first_of("\r\n") != std::string::npos) return false;
    // The strict conversion refuses bytes that are not valid text, where a lenient one could write
    // the path of a different file.
    auto utf8 = platform::StrictUtf8FromCp936(target);
    if (!utf8) return false;
    const size_t slash = utf8->rfind('/');
    // "/opt/game/run" gives "/opt/game"; for "/run" the slash is at 0 and the part before it would
    // be empty, so the root is named explicitly.
    const std::string folder = slash == 0 ? "/" : utf8->substr(0, slash);
    const std::string name = utf8->substr(slash + 1);

    std::string entry = "[Desktop Entry]\nType=Application\n";
    entry += "Name=" + EscapeValue(name) + "\n";
    // Quoting comes first, because its backslashes must themselves be escaped: /a$b becomes
    // "/a\$b" and then "/a\\$b" in the file.
    entry += "Exec=" + EscapeValue(QuoteExecArgument(*utf8)) + "\n";
    entry += "Path=" + EscapeValue(folder) + "\n";
    entry += "Terminal=false\n";
    // The desktop reads launchers; they are 0644 as the desktop's own are.
    return platform::WriteFileAtomically(linkPath, entry, 0644);
}

std::string ResolveShortcut(const std::string& linkPath) {
    auto content = platform::ReadWholeFile(linkPath);
    if (!content) return {};
    std::istringstream lines(*content);
    std::string line;
    bool inEntry = false;
    bool application = false;
    std::optional<std::string> exec;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Other groups of an entry can have Exec lines of their own; leaving the main group
            // switches them off.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        std::string value = line.substr(eq + 1);
        // For a value of blanks only, find_first_not_of gives npos and the whole value is erased.
        value.erase(0, value.find_first_not_of(' '));
        if (key == "Type") application = value == "Application";
        // The first Exec line wins, whereas a later Type line replaces an earlier one. Both are
        // judged after the loop, as they may come in either order.
        if (key == "Exec" && !exec) exec = UnescapeValue(value);
    }
    if (!application || !exec) return {};
    std::string target = FirstExecArgument(*exec);
    if (target.empty()) return {};
    auto cp936 = platform::StrictCp936FromUtf8(target);
    return cp936 ? *cp936 : std::string();
}

std::string AutoStartEntryPath() {
    return platform::Cp936FromUtf8(ConfigHome() + "/autostart/" + kAutoStartEntryName);
}

std::string CurrentProgramPath() {
    char path[PATH_MAX];
    // readlink writes no terminating NUL, so the string is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    return platform::Cp936FromUtf8(std::string(path, static_cast<size_t>(n)));
}

bool IsAutoStartSet() {
    return IsAutoStartSet(AutoStartEntryPath(), CurrentProgramPath());
}

bool IsAutoStartSet(const std::string& entryPath, const std::string& programPath) {
    // ResolveShortcut answers an absent entry with an empty string, which would equal an empty
    // program path and report autostart as set.
    if (programPath.empty()) return false;
    return ResolveShortcut(entryPath) == programPath;
}

bool SetAutoStart(bool on) {
    return SetAutoStart(on, AutoStartEntryPath(), CurrentProgramPath());
}

bool SetAutoStart(bool on, const std::string& entryPath, const std::string& programPath) {
    if (!on) {
        if (!platform::StatPath(entryPath, false)) return true;
        return platform::RemoveFile(entryPath);
    }
    // An entry that already starts this program is left untouched; one that starts another program
    // goes on to be written anew.
    if (IsAutoStartSet(entryPath, programPath)) return true;
    const size_t slash = entryPath.rfind('/');
    // A bare file name, or a file directly under the root, has no folder to create.
    if (slash != std::string::npos && slash > 0 &&
        !platform::MakeDirs(entryPath.substr(0, slash), 0755))
        return false;
    return CreateShortcut(programPath, entryPath);
}
