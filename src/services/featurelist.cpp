/*
 * Turns the XML list of game features into a map from executable file name to the signatures that
 * share that name, and supplies the name helpers that go with it. ParseFeatureList fills one item
 * per element, normalises its ExeName and files it under FeatureKey. PathEndsWithExeName then
 * compares whole relative names, for which both sides must be upper case with forward slashes.
 */
#include "services/featurelist.h"

#include "common/debuglog.h"
#include "common/filehash.h"
#include "platform/codepage.h"
#include "platform/markup.h"
#include "platform/numberparse.h"

#include <cstdint>

namespace {

// Numbers are C literals whose base comes from their prefix, as the platform writes them.
int64_t ParseNumber(const std::string& text) {
    // Text that does not parse gives 0, which callers cannot tell from a written 0.
    return platform::ParseInteger<int64_t>(text, {.base = 0}).value_or(0);
}

// Handles one child element, in whatever order they come. A repeated tag overwrites the earlier
// value, except for a hash that may fail to parse.
void ReadField(CONFIG_ITEM& item, const std::string& tag, const std::string& data) {
    if (tag == "GameID") {
        item.GameID = static_cast<int32_t>(ParseNumber(data));
    } else if (tag == "CategoryID") {
        item.CategoryID = static_cast<int32_t>(ParseNumber(data));
    } else if (tag == "Name") {
        item.Name = platform::Utf16FromUtf8(data);
    } else if (tag == "ExeName") {
        item.ExeName = platform::Utf16FromUtf8(data);
    } else if (tag == "FileHash") {
        HexToHash(data, item.FileHash);  // a malformed hash stays zero
    } else if (tag == "FileSize") {
        const auto size = static_cast<int32_t>(ParseNumber(data));
        item.FileSize = static_cast<uint64_t>(static_cast<int64_t>(size));
    } else if (tag == "OtherFile") {
        item.OtherFile = platform::Utf16FromUtf8(data);
    }
    // WebGameID and UpdateTime are recognised and ignored, like any other child.
}

}  // namespace

// Changes only a to z, so the length stays the same and Chinese characters pass through, whatever
// the locale.
std::u16string UpperCaseAscii(std::u16string text) {
    for (char16_t& c : text)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return text;
}

// Turns "Bin\Game.exe" into "BIN/GAME.EXE". Backslashes are converted before the checks so that
// these see one kind of separator.
std::optional<std::u16string> NormalizeExeName(const std::u16string& exeName) {
    std::u16string name = UpperCaseAscii(exeName);
    for (char16_t& c : name)
        if (c == u'\\') c = u'/';
    if (name.empty() || name.front() == u'/') return std::nullopt;
    if (name.size() >= 2 && name[1] == u':') return std::nullopt;  // "C:GAME.EXE", "C:/..."
    size_t start = 0;
    for (;;) {
        const size_t end = name.find(u'/', start);
        const std::u16string_view part(name.data() + start,
                                       (end == std::u16string::npos ? name.size() : end) - start);
        // The empty-part test refuses doubled and trailing slashes, as in "A//B" and "A/"; the
        // other two refuse steps such as "../B".
        if (part.empty() || part == u"." || part == u"..") return std::nullopt;
        if (end == std::u16string::npos) break;
        start = end + 1;
    }
    return name;
}

bool PathEndsWithExeName(const std::u16string& upperPath, const std::u16string& exeName) {
    if (exeName.empty() || upperPath.size() < exeName.size()) return false;
    const size_t at = upperPath.size() - exeName.size();
    if (upperPath.compare(at, exeName.size(), exeName) != 0) return false;
    // The match must start at a path component: "C:/GAMES/MYGAME.EXE" ends with "GAME.EXE" but is
    // refused, because the character before it is Y.
    return at == 0 || upperPath[at - 1] == u'/';
}

// "BIN/GAME.EXE" gives "GAME.EXE". Both separators are accepted, so names that were not normalised
// work too.
std::u16string FeatureKey(const std::u16string& exeName) {
    const size_t slash = exeName.find_last_of(u"/\\");
    return slash == std::u16string::npos ? exeName : exeName.substr(slash + 1);
}

bool ParseFeatureList(std::string_view text, FeatureMap& map) {
    WriteDebugLog("CScanThread::ParseConfigureXml begin");
    // Cleared before the document is checked, so a false result leaves an empty map, not the old
    // one.
    map.clear();
    platform::CMarkup xml;
    if (!xml.SetDoc(text) || !xml.FindElem("GameFeatures")) return false;
    xml.IntoElem();
    while (xml.FindElem("GameFeature")) {
        auto item = std::make_unique<CONFIG_ITEM>();
        xml.IntoElem();
        while (xml.FindElem()) ReadField(*item, xml.GetTagName(), xml.GetData());
        xml.OutOfElem();
        // Checked after all children are read, since ExeName may stand anywhere among them. An
        // item without one has an empty name and is refused.
        const auto exeName = NormalizeExeName(item->ExeName);
        if (!exeName) {
            // A name that could leave the install folder would make the scanner record (and the
            // run steps start) a file outside the game.
            WriteDebugLog("CScanThread::ParseConfigureXml refused ExeName [%s] of game %d",
                          platform::Cp936FromUtf16(item->ExeName).c_str(), item->GameID);
            continue;
        }
        item->ExeName = *exeName;
        // Games with the same file name share one list, in document order. Indexing a new key
        // creates a null pointer, which the next line fills.
        auto& list = map[FeatureKey(item->ExeName)];
        if (!list) list = std::make_unique<ConfigItemList>();
        list->push_back(std::move(item));
    }
    WriteDebugLog("CScanThread::ParseConfigureXml end");
    return true;
}

// Counts items, not keys: two games sharing GAME.EXE count as two. A null list counts as none.
size_t CountSignatures(const FeatureMap& map) {
    size_t n = 0;
    for (const auto& [key, list] : map) n += list ? list->size() : 0;
    return n;
}
