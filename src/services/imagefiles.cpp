/*
 * Builds file names from URLs and other outside text, and joins relative names to the program
 * folder. The two functions that look for separators step over double-byte characters as pairs,
 * and ImageFileNameOfUrl hands its cut to SafeNamePart for the final filtering.
 */
#include "services/imagefiles.h"

namespace {

bool IsAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether byte i begins a double-byte character of the system code page; its second byte may
// look like "\" and must not be taken for one.
bool IsLeadByte(const std::string& text, size_t i) {
    // A high byte at the very end has no partner and counts as a single byte, so the callers'
    // steps over a pair stay within the text.
    return static_cast<unsigned char>(text[i]) >= 0x81 && i + 1 < text.size();
}

}  // namespace

std::string ImageExtensionOfUrl(const std::string& url) {
    const size_t dot = url.rfind('.');
    if (dot == std::string::npos) return {};
    std::string ext;
    for (size_t i = dot + 1; i < url.size() && IsAsciiAlnum(url[i]); ++i) {
        if (ext.size() == kMaxImageExtension) break;
        ext += url[i];
    }
    return ext;
}

std::optional<std::string> SafeNamePart(const std::string& text) {
    std::string name;
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsLeadByte(text, i)) {
            name += text.substr(i, 2);
            ++i;
            continue;
        }
        const char c = text[i];
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) continue;
        name += c;
    }
    // The dots go last because dropping separators can bring them to the front: "/../a.png"
    // becomes "..a.png" and then "a.png".
    const size_t start = name.find_first_not_of('.');
    if (start == std::string::npos) return std::nullopt;
    return name.substr(start);
}

std::optional<std::string> ImageFileNameOfUrl(const std::string& url) {
    size_t backslash = std::string::npos;
    size_t slash = std::string::npos;
    for (size_t i = 0; i < url.size(); ++i) {
        if (IsLeadByte(url, i)) {
            ++i;
        } else if (url[i] == '\\') {
            backslash = i;
        } else if (url[i] == '/') {
            slash = i;
        }
    }
    // A backslash wins even over a later slash: "a\b/c.png" is cut to "b/c.png", which
    // SafeNamePart turns into "bc.png".
    const size_t cut = backslash != std::string::npos ? backslash : slash;
    return SafeNamePart(cut == std::string::npos ? url : url.substr(cut + 1));
}

std::string InProgramFolder(const std::string& programFolder, const std::string& relative) {
    if (programFolder.empty()) return relative;
    std::string path = programFolder;
    if (path.back() != '/') path += '/';
    return path + relative;
}
