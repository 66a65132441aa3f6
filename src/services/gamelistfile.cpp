/*
 * Turns the game index into XML and back, and maps the file names it holds to paths under a data
 * root. Reading and writing share one layout: a ToviGames element with a Games list (id, name,
 * info file) and a RunGames list of bare ids, whose order is kept. The reader returns each file
 * name as the raw text it found; ResolveDataFile is the separate step that accepts or refuses such
 * a name. Id 0 means "no id" throughout, so entries that carry it are skipped.
 */
#include "services/gamelistfile.h"

#include "platform/codepage.h"
#include "platform/fileio.h"
#include "platform/markup.h"
#include "platform/numberparse.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace {

// Ids are read as C literals, as the info files' numbers are.
// An id beyond 32 bits is no id: 0.
int32_t ParseId(const std::string& text) {
    return platform::ParseInteger<int32_t>(text, {.base = 0, .saturate = false}).value_or(0);
}

// The text of the first child element of that name of the main element.
std::string ChildText(platform::CMarkup& xml, std::string_view name) {
    // Searching from the first child each time lets callers ask for the children in any order.
    xml.ResetChildPos();
    return xml.FindChildElem(name) ? xml.GetChildData() : std::string();
}

}  // namespace

std::string GameInfoFileName(int32_t id) {
    return std::string(kGameInfoFolder) + "/" + std::to_string(id) + ".dat";
}

std::optional<std::string> ResolveDataFile(const std::string& root, std::string_view name,
                                           std::string_view folder) {
    std::string path(name);
    for (char& c : path)
        if (c == '\\') c = '/';
    // The slash after the root must match too: with root "/opt/app", "/opt/app/data/x" becomes
    // "data/x", but "/opt/app2/data/x" keeps its leading slash and is refused below.
    if (!root.empty() && path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
        path[root.size()] == '/') {
        path.erase(0, root.size() + 1);
    }
    if (path.empty() || path[0] == '/' || path.find('\0') != std::string::npos) return std::nullopt;
    const std::string prefix = std::string(folder) + "/";
    if (path.compare(0, prefix.size(), prefix) != 0 || path.size() == prefix.size())
        return std::nullopt;
    // Every step must be a plain name.
    size_t start = 0;
    // The bound includes path.size() so that a trailing slash yields one last empty step:
    // "data/info/a/" is refused, not taken as "data/info/a".
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string_view step(path.data() + start, end - start);
        if (step.empty() || step == "." || step == "..") return std::nullopt;
        start = end + 1;
    }
    return root + "/" + path;
}

GameListRead ReadGameListFile(const std::string& path, GameListIndex& index) {
    // Cleared first, so a missing file leaves no entries from an earlier read.
    index = {};
    if (!platform::PathExists(path)) return GameListRead::kMissing;
    platform::CMarkup xml;
    // A torn file still yields the part before the damage.
    const bool wellFormed = xml.Load(path);
    if (!xml.FindElem("ToviGames")) return GameListRead::kDamaged;
    xml.IntoElem();
    if (xml.FindElem("Games")) {
        xml.IntoElem();
        while (xml.FindElem("Game")) {
            GameListEntry entry;
            entry.id = ParseId(ChildText(xml, "GameID"));
            entry.file = ChildText(xml, "File");
            if (entry.id == 0 || entry.file.empty()) continue;
            entry.name = platform::Utf16FromUtf8(ChildText(xml, "GameName"));
            index.games.push_back(std::move(entry));
        }
        xml.OutOfElem();
    }
    // Back to the first list, so RunGames is found whether it stands before or after Games, or
    // without it.
    xml.ResetMainPos();
    if (xml.FindElem("RunGames")) {
        xml.IntoElem();
        while (xml.FindElem("Game")) {
            const int32_t id = ParseId(ChildText(xml, "GameID"));
            if (id != 0) index.runGames.push_back(id);
        }
        xml.OutOfElem();
    }
    // Even with kDamaged, index holds the entries read before the damage.
    return wellFormed ? GameListRead::kRead : GameListRead::kDamaged;
}

bool WriteGameListFile(const std::string& path, const std::vector<GameListEntry>& games,
                       const std::vector<int32_t>& runGames) {
    platform::CMarkup xml;
    xml.AddElem("ToviGames");
    xml.IntoElem();
    // Informational: the reader above counts the Game elements itself.
    xml.AddElem("Count", std::to_string(games.size()));
    xml.AddElem("Games");
    for (const auto& game : games) {
        xml.AddChildElem("Game");
        xml.IntoElem();
        xml.AddChildElem("GameID", std::to_string(game.id));
        xml.AddChildElem("GameName", platform::Utf8FromUtf16(game.name));
        xml.AddChildElem("File", game.file);
        xml.OutOfElem();
    }
    xml.AddElem("RunGames");
    for (int32_t id : runGames) {
        xml.AddChildElem("Game");
        xml.IntoElem();
        xml.AddChildElem("GameID", std::to_string(id));
        xml.OutOfElem();
    }
    return xml.Save(path);
}
