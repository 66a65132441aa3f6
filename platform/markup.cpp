/*
 * Keeps an XML document as a pugixml tree and walks it with three node handles, which searching,
 * moving and editing shift and reading uses. Text comes in through Load, SetDocBytes or SetDoc,
 * all ending in Parse, which first empties the tree and puts the handles back to the top level.
 * Inside the tree all text is UTF-8; CP936 appears only when file bytes are decoded in SetDocBytes
 * and when they are produced in GetDocBytes. Edits go straight into the tree, so a later GetDoc or
 * Save sees them.
 */
#include "platform/markup.h"

#include "platform/atomicfile.h"
#include "platform/codepage.h"
#include "platform/fileio.h"

#include <pugixml.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

// A null handle in main or child means "no such position"; parent is never null. When main is set
// it is a child of parent, and child is a child of main, so code that moves one handle must reset
// or shift the ones below it.
struct CMarkup::Impl {
    pugi::xml_document doc;
    pugi::xml_node parent;  // the document itself at the top level
    pugi::xml_node main;
    pugi::xml_node child;

    Impl() : parent(doc) {}
};

namespace {

// Element text is kept as written: its line ends stay as they are (no end-of-line
// normalisation), and so does text that is only blanks; the blanks between elements are layout
// and dropped.  Comments and processing instructions survive a load and save.
constexpr unsigned kParseFlags = (pugi::parse_default & ~pugi::parse_eol) |
                                 pugi::parse_declaration | pugi::parse_ws_pcdata_single |
                                 pugi::parse_comments | pugi::parse_pi;
// Without format_no_declaration pugixml would add a declaration of its own to a document that has
// none. A declaration node held in the tree is still written.
constexpr unsigned kFormatFlags = pugi::format_indent | pugi::format_no_declaration;

// pugixml may deliver its output in several chunks, so each call appends.
struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override {
        text.append(static_cast<const char*>(data), size);
    }
};

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// An empty name counts as UTF-8, so a document with no declaration, or one that names no encoding,
// takes the UTF-8 path on reading and on writing.
bool IsUtf8Name(std::string_view encoding) {
    return encoding.empty() || EqualsNoCase(encoding, "utf-8") || EqualsNoCase(encoding, "utf8");
}

// The encoding named by an XML declaration within the first 100 bytes; empty when none.
std::string DeclaredEncoding(std::string_view bytes) {
    // The search runs on raw bytes before any decoding, which works because the declaration is
    // plain ASCII in both UTF-8 and CP936.
    std::string_view head = bytes.substr(0, 100);
    size_t start = head.find("<?xml");
    if (start == std::string_view::npos) return {};
    size_t end = head.find("?>", start);
    std::string_view decl =
        head.substr(start, end == std::string_view::npos ? head.npos : end - start);
    size_t at = decl.find("encoding");
    if (at == std::string_view::npos) return {};
    // Steps over the 8 letters of "encoding"; for encoding="GB2312" the loop below then skips "=",
    // the quote is remembered, and the text up to the same quote, GB2312, is returned.
    at += 8;
    while (at < decl.size() && (decl[at] == ' ' || decl[at] == '\t' || decl[at] == '=' ||
                                decl[at] == '\r' || decl[at] == '\n'))
        ++at;
    if (at >= decl.size() || (decl[at] != '"' && decl[at] != '\'')) return {};
    char quote = decl[at++];
    size_t close = decl.find(quote, at);
    // A name whose closing quote lies beyond the 100 bytes counts as none, so the bytes are read
    // as UTF-8.
    if (close == std::string_view::npos) return {};
    return std::string(decl.substr(at, close - at));
}

// Decodes one UTF-8 sequence at `i`; its length, or 1 for a stray byte.
size_t Utf8Length(std::string_view s, size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    // The top bits of the lead byte give the length: 0xE4 >> 4 is 0xE, so 3 bytes.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off by the end of the text counts as a single byte, so callers never step
    // past the end.
    return i + n <= s.size() ? n : 1;
}

// Joins the payload bits of a sequence measured by Utf8Length: E4 B8 AD gives 0x4000 | 0xE00 |
// 0x2D = 0x4E2D.
uint32_t CodePoint(std::string_view seq) {
    auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(seq[k])); };
    switch (seq.size()) {
        case 2:
            return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        case 3:
            return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        case 4:
            return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) |
                   (b(3) & 0x3F);
        default:
            return b(0);
    }
}

// UTF-8 document text to CP936.  A character that CP936 lacks is written as a character
// reference, which any XML reader turns back into the character, so nothing is lost.
std::string Cp936Document(std::string_view utf8) {
    // The usual case: when every character exists in CP936, the text is converted in one go and
    // the loop is not needed.
    if (auto exact = StrictCp936FromUtf8(utf8)) return *exact;
    std::string out;
    size_t runStart = 0;
    size_t i = 0;
    // Converts the pending run of representable text, from runStart up to end, in one call.
    auto flush = [&](size_t end) { out += Cp936FromUtf8(utf8.substr(runStart, end - runStart)); };
    while (i < utf8.size()) {
        size_t n = Utf8Length(utf8, i);
        std::string_view seq = utf8.substr(i, n);
        // Single bytes stay in the run; only a longer sequence that the strict conversion refuses
        // becomes a reference. F0 9F 98 80, for example, is written as "&#x1F600;".
        if (n > 1 && !StrictCp936FromUtf8(seq)) {
            flush(i);
            char ref[16];
            std::snprintf(ref, sizeof ref, "&#x%X;", static_cast<unsigned>(CodePoint(seq)));
            out += ref;
            runStart = i + n;
        }
        i += n;
    }
    // The last run has no reference after it to trigger its conversion, so it is added here.
    flush(i);
    return out;
}

// Element and attribute names are written as given, so a name that is no XML name would break
// the document (or add markup to it).
bool IsXmlName(std::string_view name) {
    // Digits, "-" and "." are accepted only after the first character: "a1" passes, "1a" does not.
    // Bytes from 0x80 up count as letters, which lets UTF-8 names through without decoding them.
    if (name.empty()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        bool letter =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
        bool other = (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!letter && !(i > 0 && other)) return false;
    }
    return true;
}

// The type test makes searches pass over comments, text, processing instructions and the
// declaration, which are siblings of the elements in the tree.
bool NameMatches(const pugi::xml_node& node, std::string_view name) {
    return node.type() == pugi::node_element && (name.empty() || name == node.name());
}

// The node passed in is itself a candidate, so a caller going on from a found element must pass
// its next sibling.
pugi::xml_node NextElement(pugi::xml_node from, std::string_view name) {
    for (; from; from = from.next_sibling())
        if (NameMatches(from, name)) return from;
    return {};
}

bool HasChildElement(const pugi::xml_node& node) {
    for (auto c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) return true;
    return false;
}

// Text split by a comment or a CDATA section lies in several nodes; joining them gives "ab" for
// "a<!--x-->b".
std::string ElementData(const pugi::xml_node& node) {
    if (!node || HasChildElement(node)) return {};
    std::string text;
    for (auto c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) text += c.value();
    return text;
}

// The name is copied because pugixml needs a terminated string. A missing attribute reads as
// empty, the same as one with an empty value.
std::string Attribute(const pugi::xml_node& node, std::string_view name) {
    if (!node) return {};
    return node.attribute(std::string(name).c_str()).value();
}

bool IsBlank(std::string_view text) {
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    return true;
}

}  // namespace

CMarkup::CMarkup() : impl_(std::make_unique<Impl>()) {}

// A constructor can't return the parse result; GetFailure tells whether the text was accepted.
CMarkup::CMarkup(std::string_view text) : CMarkup() {
    SetDoc(text);
}

// The destructor and the moves are defined here because unique_ptr needs the complete Impl. A
// moved-from object has no Impl, so it may only be destroyed or assigned to.
CMarkup::~CMarkup() = default;
CMarkup::CMarkup(CMarkup&&) noexcept = default;
CMarkup& CMarkup::operator=(CMarkup&&) noexcept = default;

bool CMarkup::Parse(std::string_view utf8) {
    // Resetting the tree frees its nodes and leaves the three handles dangling, so ResetPos must
    // follow before anything uses them.
    impl_->doc.reset();
    ResetPos();
    error_.clear();
    failure_ = Failure::kNone;
    errorNumber_ = 0;
    if (IsBlank(utf8)) {
        failure_ = Failure::kEmptyDocument;
        error_ = "Empty document";
        return false;
    }
    // load_buffer works on its own copy, so the caller's text needn't outlive the call. Naming the
    // encoding stops pugixml from guessing one.
    pugi::xml_parse_result result =
        impl_->doc.load_buffer(utf8.data(), utf8.size(), kParseFlags, pugi::encoding_utf8);
    if (result.status == pugi::status_no_document_element) {
        failure_ = Failure::kNoRootElement;
        error_ = "No root element";
        return false;
    }
    if (!result) {
        // The part parsed before the error stays in the document.
        failure_ = Failure::kMalformed;
        error_ = std::string(result.description()) + " at offset " + std::to_string(result.offset);
        return false;
    }
    // pugixml itself accepts several top-level elements, so they are counted here; the tree keeps
    // them all even though the result is false.
    int roots = 0;
    for (auto node = impl_->doc.first_child(); node; node = node.next_sibling())
        if (node.type() == pugi::node_element) ++roots;
    if (roots > 1) {
        failure_ = Failure::kRootHasSibling;
        error_ = "Root element has sibling";
        return false;
    }
    return true;
}

bool CMarkup::SetDoc(std::string_view text) {
    return Parse(text);
}

bool CMarkup::SetDocBytes(std::string_view bytes) {
    // A UTF-8 byte order mark outweighs whatever the declaration names. It is dropped here and not
    // written back.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return Parse(bytes.substr(3));
    if (!IsUtf8Name(DeclaredEncoding(bytes))) return Parse(Utf8FromCp936(bytes));
    return Parse(bytes);
}

bool CMarkup::Load(const std::string& path) {
    // Cleared so that an error number left by an earlier call isn't taken for the reason of this
    // failure; if none is set, EIO stands in and GetErrorNumber is still nonzero.
    errno = 0;
    auto bytes = ReadWholeFile(path);
    if (!bytes) {
        impl_->doc.reset();
        ResetPos();
        errorNumber_ = errno != 0 ? errno : EIO;
        failure_ = errorNumber_ == ENOENT ? Failure::kFileMissing : Failure::kFileUnreadable;
        error_ = std::strerror(errorNumber_);
        return false;
    }
    return SetDocBytes(*bytes);
}

bool CMarkup::Save(const std::string& path) const {
    return WriteFileAtomically(path, GetDocBytes());
}

std::string CMarkup::GetDoc() const {
    StringWriter writer;
    impl_->doc.save(writer, "\t", kFormatFlags, pugi::encoding_utf8);
    return std::move(writer.text);
}

std::string CMarkup::GetDocBytes() const {
    std::string text = GetDoc();
    std::string encoding;
    // The declaration is looked up at each call, so the result follows the tree's current content;
    // only the first one counts.
    for (auto node = impl_->doc.first_child(); node; node = node.next_sibling()) {
        if (node.type() == pugi::node_declaration) {
            encoding = node.attribute("encoding").value();
            break;
        }
    }
    if (IsUtf8Name(encoding)) return text;
    return Cp936Document(text);
}

void CMarkup::ResetPos() {
    impl_->parent = impl_->doc;
    ResetMainPos();
}

void CMarkup::ResetMainPos() {
    impl_->main = {};
    impl_->child = {};
}

void CMarkup::ResetChildPos() {
    impl_->child = {};
}

bool CMarkup::FindElem(std::string_view name) {
    // With main on the first of A, B, A, a search for "A" starts at B and finds the last one;
    // repeating it fails and main stays there.
    auto from = impl_->main ? impl_->main.next_sibling() : impl_->parent.first_child();
    auto found = NextElement(from, name);
    if (!found) return false;
    impl_->main = found;
    impl_->child = {};
    return true;
}

bool CMarkup::FindChildElem(std::string_view name) {
    // The main position taken here is kept even if the child search below then finds nothing.
    if (!impl_->main && !FindElem()) return false;
    auto from = impl_->child ? impl_->child.next_sibling() : impl_->main.first_child();
    auto found = NextElement(from, name);
    if (!found) return false;
    impl_->child = found;
    return true;
}

bool CMarkup::IntoElem() {
    if (!impl_->main) return false;
    // Each handle moves one level down. If there was no child position, main becomes null and the
    // next FindElem starts at the first child; otherwise it goes on after that child.
    impl_->parent = impl_->main;
    impl_->main = impl_->child;
    impl_->child = {};
    return true;
}

bool CMarkup::OutOfElem() {
    // At the top level parent is the document node, not an element, so there is nothing to leave.
    if (impl_->parent.type() != pugi::node_element) return false;
    impl_->child = impl_->main;
    impl_->main = impl_->parent;
    // Parent moves last because main takes its old value just above.
    impl_->parent = impl_->parent.parent();
    return true;
}

std::string CMarkup::GetTagName() const {
    return impl_->main ? impl_->main.name() : "";
}
std::string CMarkup::GetChildTagName() const {
    return impl_->child ? impl_->child.name() : "";
}
std::string CMarkup::GetData() const {
    return ElementData(impl_->main);
}
std::string CMarkup::GetChildData() const {
    return ElementData(impl_->child);
}

std::string CMarkup::GetAttrib(std::string_view name) const {
    return Attribute(impl_->main, name);
}

std::string CMarkup::GetChildAttrib(std::string_view name) const {
    return Attribute(impl_->child, name);
}

std::string CMarkup::GetSubDoc() const {
    if (!impl_->main) return {};
    StringWriter writer;
    impl_->main.print(writer, "\t", kFormatFlags, pugi::encoding_utf8);
    return std::move(writer.text);
}

bool CMarkup::SetData(std::string_view data) {
    auto& node = impl_->main;
    if (!node || HasChildElement(node)) return false;
    for (auto c = node.first_child(); c;) {
        // The next sibling is fetched first, since removing the node invalidates its handle.
        // Comments and processing instructions stay, and the new text goes after them.
        auto next = c.next_sibling();
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) node.remove_child(c);
        c = next;
    }
    if (!data.empty()) node.append_child(pugi::node_pcdata).set_value(std::string(data).c_str());
    return true;
}

bool CMarkup::SetAttrib(std::string_view name, std::string_view value) {
    if (!impl_->main || !IsXmlName(name)) return false;
    std::string key(name);
    auto attr = impl_->main.attribute(key.c_str());
    // An existing attribute is overwritten in place, so its order among the others is kept; a new
    // one goes to the end.
    if (!attr) attr = impl_->main.append_attribute(key.c_str());
    return attr.set_value(std::string(value).c_str());
}

bool CMarkup::AddElem(std::string_view name, std::string_view data) {
    if (!IsXmlName(name)) return false;
    auto& parent = impl_->parent;
    if (parent.type() == pugi::node_document) {
        for (auto n = parent.first_child(); n; n = n.next_sibling())
            if (n.type() == pugi::node_element) return false;  // one root element only
    }
    std::string tag(name);
    // With main on A in the level A, C, adding B gives A, B, C; since main then moves to B,
    // repeated calls add elements in call order.
    auto node = impl_->main ? parent.insert_child_after(tag.c_str(), impl_->main)
                            : parent.append_child(tag.c_str());
    if (!node) return false;
    if (!data.empty()) node.append_child(pugi::node_pcdata).set_value(std::string(data).c_str());
    impl_->main = node;
    impl_->child = {};
    return true;
}

bool CMarkup::AddChildElem(std::string_view name, std::string_view data) {
    if (!impl_->main || !IsXmlName(name)) return false;
    std::string tag(name);
    auto node = impl_->child ? impl_->main.insert_child_after(tag.c_str(), impl_->child)
                             : impl_->main.append_child(tag.c_str());
    if (!node) return false;
    if (!data.empty()) node.append_child(pugi::node_pcdata).set_value(std::string(data).c_str());
    // Moving the child position to the new element keeps successive additions in call order.
    impl_->child = node;
    return true;
}

bool CMarkup::RemoveElem() {
    auto node = impl_->main;
    if (!node) return false;
    // The neighbour must be found before the removal, because the node has no siblings to ask
    // afterwards.
    auto before = node.previous_sibling();
    while (before && before.type() != pugi::node_element) before = before.previous_sibling();
    impl_->parent.remove_child(node);
    // If this is null, the next FindElem starts at the first element of the level, which is the
    // one that followed the removed element.
    impl_->main = before;
    impl_->child = {};
    return true;
}

}  // namespace platform
