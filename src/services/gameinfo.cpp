/*
 * Turns a game record into the children of a GameInfo element and back. One table pairs each tag
 * with a pointer to the record member it fills, and reading, writing and copying all walk that
 * table, so a row added there takes part in all three. Related tools are a list and are handled
 * apart from the table. The text functions load a document and pass its cursor to the element
 * functions, which step into an element and must step out again before the caller goes on.
 */
#include "services/gameinfo.h"

#include "platform/codepage.h"
#include "platform/markup.h"
#include "platform/numberparse.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <type_traits>
#include <variant>

namespace {

using TextField = std::u16string GAMEINFO::*;
using Int32Field = int32_t GAMEINFO::*;
using ByteField = uint8_t GAMEINFO::*;
using Uint32Field = uint32_t GAMEINFO::*;
using Uint64Field = uint64_t GAMEINFO::*;
using BoolField = bool GAMEINFO::*;
using FieldMember =
    std::variant<TextField, Int32Field, ByteField, Uint32Field, Uint64Field, BoolField>;

// The kind of member pointer held here picks the conversion to and from text, so a row needs no
// type code of its own. It points to a member and not into one record, so the same row serves
// whichever record is being read, written or copied.
struct FieldSpec {
    const char* tag;
    FieldMember member;
    bool local;  // kept on this machine only; a platform reply never sets it
};

// In the order the elements are written.
const FieldSpec kFields[] = {
    {"GameID", &GAMEINFO::GameID, false},
    {"WebGameID", &GAMEINFO::WebGameID, false},
    {"CnName", &GAMEINFO::CnName, false},
    {"EnName", &GAMEINFO::EnName, false},
    {"ExeName", &GAMEINFO::ExeName, false},
    {"CommendLevel", &GAMEINFO::CommendLevel, false},
    {"Info", &GAMEINFO::Info, false},
    {"Icon", &GAMEINFO::Icon, false},
    {"IconFile", &GAMEINFO::IconFile, true},
    {"SmallHeadPic", &GAMEINFO::SmallHeadPic, false},
    {"SmallHeadPicFile", &GAMEINFO::SmallHeadPicFile, true},
    {"FileExt", &GAMEINFO::FileExt, false},
    {"FileSize", &GAMEINFO::FileSize, false},
    {"InstallSize", &GAMEINFO::InstallSize, false},
    {"Os", &GAMEINFO::Os, false},
    {"DetailUrl", &GAMEINFO::DetailUrl, false},
    {"ArtUrl", &GAMEINFO::ArtUrl, false},
    {"HeadPic", &GAMEINFO::HeadPic, false},
    {"HeadPicFile", &GAMEINFO::HeadPicFile, true},
    {"OfficialUrl", &GAMEINFO::OfficialUrl, false},
    {"CommuityUrl", &GAMEINFO::CommuityUrl, false},
    {"FeeMode", &GAMEINFO::FeeMode, false},
    {"FeeUrl", &GAMEINFO::FeeUrl, false},
    {"CategoryID", &GAMEINFO::CategoryID, false},
    {"InstallCondition", &GAMEINFO::InstallCondition, false},
    {"ZefUrl", &GAMEINFO::ZefUrl, false},
    {"ConfigFeature", &GAMEINFO::ConfigFeature, false},
    {"GameVer", &GAMEINFO::GameVer, false},
    {"UpdateVer", &GAMEINFO::UpdateVer, false},
    {"NeedPoint", &GAMEINFO::NeedPoint, false},
    {"InstallPath", &GAMEINFO::InstallPath, true},
    {"DownPath", &GAMEINFO::DownPath, true},
    {"State", &GAMEINFO::State, true},
    {"LastTime", &GAMEINFO::LastTime, true},
    {"Hide", &GAMEINFO::Hide, true},
};

// Older writers sent the install size under this name; it is read, never written.
const FieldSpec kDirSize = {"DirSize", &GAMEINFO::InstallSize, false};

// Tags must match exactly, case included. DirSize sits outside kFields, so it can be found here
// while writing and copying, which loop over kFields, do not meet it. An unknown tag gives
// nullptr, and the reader passes over that element.
const FieldSpec* FindField(std::string_view tag) {
    for (const auto& field : kFields)
        if (tag == field.tag) return &field;
    return tag == kDirSize.tag ? &kDirSize : nullptr;
}

// Numbers are C integer literals whose base comes from the text, as the platform's strtol
// family reads them with base 0: blanks, a sign, "0x" hexadecimal, a leading 0 octal.  Values
// out of range saturate; text that is no number gives 0.
template <typename T>
T ParseLiteral(const std::string& text) {
    return platform::ParseInteger<T>(text, {.base = 0}).value_or(0);
}

// Byte fields are read as 32-bit numbers and then cut to their low eight bits, so the text 258
// stores 2. A flag is read as a 64-bit number and set when that is not zero.
void ReadField(GAMEINFO& game, const FieldSpec& field, const std::string& text) {
    std::visit(
        [&](auto member) {
            using Field = decltype(member);
            if constexpr (std::is_same_v<Field, TextField>)
                game.*member = platform::Utf16FromUtf8(text);
            else if constexpr (std::is_same_v<Field, Int32Field>)
                game.*member = ParseLiteral<int32_t>(text);
            else if constexpr (std::is_same_v<Field, ByteField>)
                game.*member = static_cast<uint8_t>(ParseLiteral<uint32_t>(text));
            else if constexpr (std::is_same_v<Field, Uint32Field>)
                game.*member = ParseLiteral<uint32_t>(text);
            else if constexpr (std::is_same_v<Field, Uint64Field>)
                game.*member = ParseLiteral<uint64_t>(text);
            else
                game.*member = ParseLiteral<uint64_t>(text) != 0;
        },
        field.member);
}

// Numbers come out in decimal without leading zeros, so ReadField, which takes a leading 0 as
// octal, gets the same value back.
std::string FieldText(const GAMEINFO& game, const FieldSpec& field) {
    return std::visit(
        [&](auto member) -> std::string {
            using Field = decltype(member);
            if constexpr (std::is_same_v<Field, TextField>)
                return platform::Utf8FromUtf16(game.*member);
            else if constexpr (std::is_same_v<Field, BoolField>)
                return game.*member ? "1" : "0";
            else
                return std::to_string(game.*member);  // bytes as numbers, not characters
        },
        field.member);
}

// Reads the children of the RelationTool at the main position into a new tool.
GAMETOOL ReadTool(platform::CMarkup& xml) {
    GAMETOOL tool;
    xml.IntoElem();
    while (xml.FindElem()) {
        const std::string tag = xml.GetTagName();
        if (tag == "ToolID")
            tool.ToolID = ParseLiteral<int32_t>(xml.GetData());
        else if (tag == "Name")
            tool.Name = platform::Utf16FromUtf8(xml.GetData());
        else if (tag == "DownUrl")
            tool.DownUrl = platform::Utf16FromUtf8(xml.GetData());
        else if (tag == "Url")
            tool.Url = platform::Utf16FromUtf8(xml.GetData());
    }
    // Back to the RelationTool itself, so that the caller's FindElem goes on with its next
    // sibling.
    xml.OutOfElem();
    return tool;
}

}  // namespace

GAMEINFO& GAMEINFO::Assign(const GAMEINFO& other) {
    if (this == &other) return *this;
    // The field table names every field but the tools.
    for (const auto& field : kFields)
        std::visit([&](auto member) { this->*member = other.*member; }, field.member);
    return *this;
}

// Fields whose element is absent keep their old value, and tools are added behind those already
// there, so reading the same element twice into one record doubles its tools.
bool ParseGameInfoXml(platform::CMarkup& xml, GAMEINFO* game, GameInfoSource source) {
    if (game == nullptr || !xml.FindElem("GameInfo")) return false;
    xml.IntoElem();
    while (xml.FindElem()) {
        const std::string tag = xml.GetTagName();
        if (tag == "RelationTool") {
            game->Tools.push_back(ReadTool(xml));
            continue;
        }
        const FieldSpec* field = FindField(tag);
        if (field == nullptr) continue;
        // Skipped, not refused: the rest of the reply still counts.
        if (field->local && source == GameInfoSource::kPlatformReply) continue;
        ReadField(*game, *field, xml.GetData());
    }
    xml.OutOfElem();
    return true;
}

bool ParseGameInfoText(const std::u16string& xml, GAMEINFO* game, int32_t expectedId) {
    if (game == nullptr) return false;
    platform::CMarkup doc;
    if (!doc.SetDoc(platform::Utf8FromUtf16(xml))) return false;
    // Parse into a copy so that a refused reply leaves the caller's record as it was.
    // The reply must name the game itself.
    GAMEINFO parsed;
    parsed.Assign(*game);
    // Assign leaves the tools out, so they are copied separately; without this the final move
    // would replace the caller's list with the reply's tools alone.
    parsed.Tools = game->Tools;
    // Cleared so that the id copied from the caller cannot pass for one in the reply: a reply
    // without GameID leaves 0 here and is refused below, even when expectedId is 0.
    parsed.GameID = 0;
    if (!ParseGameInfoXml(doc, &parsed, GameInfoSource::kPlatformReply)) return false;
    if (parsed.GameID == 0 || parsed.GameID != expectedId) return false;
    *game = std::move(parsed);
    return true;
}

// Searching by tag passes over the other children, so nothing in the record but its tool list
// changes.
bool ParseRelationTools(platform::CMarkup& xml, GAMEINFO* game) {
    if (game == nullptr || !xml.FindElem("GameInfo")) return false;
    xml.IntoElem();
    while (xml.FindElem("RelationTool")) game->Tools.push_back(ReadTool(xml));
    xml.OutOfElem();
    return true;
}

bool ParseGameToolsText(const std::u16string& xml, GAMEINFO* game) {
    platform::CMarkup doc;
    if (!doc.SetDoc(platform::Utf8FromUtf16(xml))) return false;
    return ParseRelationTools(doc, game);
}

// The caller must pass a record and have made the GameInfo the document's main element. Local
// fields are written too, which is how folders and state survive a restart.
void BuildGameInfoXml(const GAMEINFO* game, platform::CMarkup& xml) {
    for (const auto& field : kFields) xml.AddChildElem(field.tag, FieldText(*game, field));
    for (const auto& tool : game->Tools) {
        xml.AddChildElem("RelationTool");
        xml.IntoElem();
        xml.AddChildElem("ToolID", std::to_string(tool.ToolID));
        xml.AddChildElem("Name", platform::Utf8FromUtf16(tool.Name));
        xml.AddChildElem("DownUrl", platform::Utf8FromUtf16(tool.DownUrl));
        xml.AddChildElem("Url", platform::Utf8FromUtf16(tool.Url));
        // Makes the GameInfo the main element again; otherwise the next RelationTool would be
        // added inside this one.
        xml.OutOfElem();
    }
}
