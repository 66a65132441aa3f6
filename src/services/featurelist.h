#pragma once
// The scanner's feature list data/Features.xml: one signature (CONFIG_ITEM) per GameFeature, each
// naming a game's executable by its path below the install folder and its file hash.  The list is
// kept as a map from the executable's upper-case file name to the signatures that share it, in
// file order.
//
// Executable names arrive from the platform written with "\" ("BIN\GAME.EXE"); they are kept with
// "/" and in upper case, and a name that could point outside the install folder is refused.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char kFeatureListFile[] = "data/Features.xml";

struct CONFIG_ITEM {
    int32_t WebGameID = 0;  // always 0: the element is recognised and ignored
    int32_t GameID = 0;
    int32_t CategoryID = 0;
    std::u16string Name;     // the game's name as shown
    std::u16string ExeName;  // below the install folder, "/" separators, upper case
    uint8_t FileHash[16] = {};
    uint64_t FileSize = 0;  // as the list gives it: a signed 32-bit number, sign-extended
    std::u16string OtherFile;

    CONFIG_ITEM& Assign(const CONFIG_ITEM& other) {
        *this = other;
        return *this;
    }
};

using ConfigItemList = std::vector<std::unique_ptr<CONFIG_ITEM>>;
using FeatureMap = std::map<std::u16string, std::unique_ptr<ConfigItemList>>;

// ASCII letters upper-cased, everything else kept, so that positions stay the same.
std::u16string UpperCaseAscii(std::u16string text);

// An executable name as the list keeps it: "\" read as "/", upper case.  nullopt when it is empty,
// absolute (a leading "/" or "\", or a drive "X:"), or has an empty, "." or ".." part.
std::optional<std::u16string> NormalizeExeName(const std::u16string& exeName);

// Whether the upper-case path ends with the executable name in whole parts: ".../BIN/GAME.EXE"
// and "BIN/GAME.EXE" do, ".../XBIN/GAME.EXE" does not.
bool PathEndsWithExeName(const std::u16string& upperPath, const std::u16string& exeName);

// The map's key of an executable name: its file name.
std::u16string FeatureKey(const std::u16string& exeName);

// Replaces the map with the signatures of a Features.xml text (UTF-8).  False, with the map
// empty, when the text is no well-formed document or has no GameFeatures element.
bool ParseFeatureList(std::string_view text, FeatureMap& map);

// How many signatures the map holds.
size_t CountSignatures(const FeatureMap& map);
