#include "services/gameinfofile.h"

#include "common/scrambledfile.h"
#include "platform/atomicfile.h"
#include "platform/codepage.h"
#include "platform/markup.h"

namespace {
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"GB2312\"?>";
}

std::string EncodeGameInfoFile(const GAMEINFO& game) {
    platform::CMarkup xml;
    xml.SetDoc(kDeclaration);  // a lone declaration: elements are added below it
    xml.AddElem("GameInfo");
    BuildGameInfoXml(&game, xml);
    // The document's own bytes are CP936 as its declaration says; characters that CP936 lacks
    // are written as character references there, so no text is lost on the way into the
    // container, which stores the system code page.
    return EncodeScrambledText(platform::Utf16FromCp936(xml.GetDocBytes()));
}

bool WriteGameInfoFile(const GAMEINFO* game, const std::string& path) {
    return game != nullptr && platform::WriteFileAtomically(path, EncodeGameInfoFile(*game));
}

bool ReadGameInfoFile(const std::string& path, GAMEINFO* game) {
    std::u16string text;
    if (game == nullptr || !LoadScrambledFile(path, text)) return false;
    platform::CMarkup xml;
    if (!xml.SetDoc(platform::Utf8FromUtf16(text))) return false;
    return ParseGameInfoXml(xml, game, GameInfoSource::kLocalFile);
}
