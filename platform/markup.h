#pragma once
// CMarkup: a cursor over an XML document, read and written element by element.
//
// The cursor has three positions: the parent (the element whose children are being walked; the
// document itself at the top level), the main position (an element among those children, or
// none) and the child position (a child of the main element, or none).
//
// Searching never wraps: FindElem looks only at the elements after the main position (from the
// first one when there is none), so once an element was found, the ones before it are out of
// reach until ResetMainPos, ResetPos or leaving the element.  Readers rely on this to read fields
// in the order writers add them.  A search that fails leaves every position where it was.
//
// Text: every string this class takes or returns is UTF-8 (Qt-free code carries no wide text).
// Bytes as they stand in a file are decoded by Load and SetDocBytes: UTF-8, unless the XML
// declaration in the first 100 bytes names another encoding, in which case they are read as the
// system code page (CP936).  Save and GetDocBytes encode the same way, after the declaration the
// document holds at that moment, so a document declaring GB2312 is written in CP936 and one
// without a declaration or declaring UTF-8 is written as UTF-8.  Characters that XML reserves
// ("&", "<", quotes) are escaped on output and unescaped on input.
//
// Not thread-safe: one document is used by one thread at a time.

#include <memory>
#include <string>
#include <string_view>

namespace platform {

class CMarkup {
public:
    CMarkup();
    // Parses UTF-8 text as SetDoc does.
    explicit CMarkup(std::string_view text);
    ~CMarkup();
    CMarkup(CMarkup&&) noexcept;
    CMarkup& operator=(CMarkup&&) noexcept;
    CMarkup(const CMarkup&) = delete;
    CMarkup& operator=(const CMarkup&) = delete;

    // Whole documents.  Each of these resets the positions.
    //
    // SetDoc parses UTF-8 text.  False when the text is not a well-formed document with exactly
    // one root element (an empty text or a lone declaration included: elements can still be
    // added to it); what could be parsed is kept and GetError tells why.
    bool SetDoc(std::string_view text);
    // Like SetDoc, for bytes as they stand in a file (see the encoding rules above).
    bool SetDocBytes(std::string_view bytes);
    // Reads a whole file (narrow CP936 path) and parses it as SetDocBytes does.  On failure
    // GetFailure tells what went wrong and GetError says it in words for a log.
    bool Load(const std::string& path);
    // Writes GetDocBytes() to the file, atomically (a crash leaves the old file or the new).
    bool Save(const std::string& path) const;
    std::string GetDoc() const;       // UTF-8 text of the whole document
    std::string GetDocBytes() const;  // the same, encoded as its declaration asks
    // Why the last Load, SetDoc or SetDocBytes failed: decide on this, never on GetError's text,
    // which carries the C library's message in the user's language.
    enum class Failure {
        kNone,
        kFileMissing,     // no file at the path
        kFileUnreadable,  // there, but it could not be read (GetErrorNumber tells why)
        kEmptyDocument,   // nothing but white space
        kNoRootElement,
        kRootHasSibling,
        kMalformed,       // the parser stopped; what it read before stays in the document
    };
    Failure GetFailure() const { return failure_; }
    // The C library's error number of a file that could not be read; 0 otherwise.
    int GetErrorNumber() const { return errorNumber_; }
    const std::string& GetError() const { return error_; }

    // Positions.
    void ResetPos();       // back to the top level, no main or child position
    void ResetMainPos();   // no main position: the next FindElem starts at the first element
    void ResetChildPos();  // no child position: the next FindChildElem starts at the first child

    // Finds the next element after the main position, of that name (exact, case-sensitive) or of
    // any name when the name is empty, and makes it the main position.
    bool FindElem(std::string_view name = {});
    // The same among the children of the main element, after the child position.  Without a
    // main position it first takes the first element of the level as main position.
    bool FindChildElem(std::string_view name = {});
    // The main element becomes the parent and the child position the main position.  False
    // without a main position.
    bool IntoElem();
    // The parent becomes the main position again, and the former main position its child
    // position.  False at the top level.
    bool OutOfElem();

    // Reading the main element (and, with Child, the element at the child position).
    std::string GetTagName() const;
    std::string GetChildTagName() const;
    // The element's text; empty when it has child elements or there is no such position.
    std::string GetData() const;
    std::string GetChildData() const;
    std::string GetAttrib(std::string_view name) const;
    std::string GetChildAttrib(std::string_view name) const;
    // The complete markup of the main element, start tag to end tag, which parses as a document
    // of its own.  Empty without a main position.
    std::string GetSubDoc() const;

    // Changing the document.
    //
    // Replaces the main element's text.  False without a main position or when the element has
    // child elements (the text would mix with them).
    bool SetData(std::string_view data);
    bool SetAttrib(std::string_view name, std::string_view value);
    // Adds an element after the main position (at the end of the level when there is none) and
    // makes it the main position.  At the top level only one root element may exist.
    bool AddElem(std::string_view name, std::string_view data = {});
    // Adds a child of the main element after the child position (at the end when there is none)
    // and makes it the child position.  False without a main position.
    bool AddChildElem(std::string_view name, std::string_view data = {});
    // Removes the main element; the element before it becomes the main position (none when it
    // was the first), so that a following FindElem goes on with the element after it.
    bool RemoveElem();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string error_;
    Failure failure_ = Failure::kNone;
    int errorNumber_ = 0;

    bool Parse(std::string_view utf8);
};

}  // namespace platform
