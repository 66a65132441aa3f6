/*
 * Replaces unsafe characters one for one, so a name keeps its length, and joins a name to a folder
 * only if that replacement would change nothing.
 */
#include "transfer/core/pathsafety.h"

std::u16string SafePathComponent(std::u16string_view name) {
    std::u16string safe;
    safe.reserve(name.size());
    bool dotsOnly = true;
    for (char16_t c : name) {
        switch (c) {
            case u':':
            case u'"':
            case u'*':
            case u'<':
            case u'>':
            case u'|':
            case u'\\':
            case u'/':
                safe += u'_';
                break;
            default:
                safe += (c < 0x20 || c == 0x7F) ? u'_' : c;
                break;
        }
        dotsOnly = dotsOnly && c == u'.';
    }
    // ".." becomes "__"; an empty name also gets here with the flag still set, but stays empty.
    if (dotsOnly) safe.assign(safe.size(), u'_');
    return safe;
}

bool IsSafePathComponent(std::u16string_view name) {
    return !name.empty() && SafePathComponent(name) == name;
}

std::u16string JoinInsideFolder(std::u16string_view folder, std::u16string_view name) {
    if (folder.empty() || !IsSafePathComponent(name)) return {};
    std::u16string path(folder);
    // The size check keeps the root: "/" and "a" give "/a", just as "/tmp/" and "a" give "/tmp/a".
    if (path.size() > 1 && path.back() == u'/') path.pop_back();
    if (path.back() != u'/') path += u'/';
    return path + std::u16string(name);
}
