/*
 * Exercises an XML document class that is driven by a cursor with a main position and a child
 * position. Finds move these positions forward, entering and leaving elements changes the level,
 * and reads, additions and removals act on the current position, so the order of calls decides the
 * result. The tests first pin down the cursor rules, then sub-documents, encodings and escaping,
 * then the reporting of failures, and finally building and editing. Several save to a temporary
 * folder and load again, to show that bytes and text survive the trip.
 */
#include "platform/markup.h"
#include "platform/codepage.h"
#include "scopedlocale.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

using namespace platform;

namespace {

// Turns a result into one character, so that a whole run of calls can be compared as a single
// string.
std::string Flag(bool b) {
    return b ? "1" : "0";
}

// One row of the table: run makes its calls on a document already parsed from doc, and the string
// it returns must equal expected. A mismatch therefore shows at which step the cursor went astray.
struct CursorCase {
    const char* what;
    const char* doc;
    std::function<std::string(CMarkup&)> run;  // returns a trace of what the cursor saw
    const char* expected;
};

}  // namespace

TEST(Markup, CursorRules) {
    const CursorCase cases[] = {
        {"a find goes on after the element found last and never wraps",
         "<r><A>a</A><B>b</B><C>c</C></r>",
         [](CMarkup& m) {
             // Each digit is one call's result: entering r and finding C succeed, then A and B
             // fail because they lie before C. The failed finds leave the position on C, which is
             // why its name and data can still be read at the end.
             std::string t = Flag(m.FindElem("r"));
             t += Flag(m.IntoElem());
             t += Flag(m.FindElem("C"));
             t += Flag(m.FindElem("A"));
             t += Flag(m.FindElem("B"));
             return t + " " + m.GetTagName() + "=" + m.GetData();
         },
         "11100 C=c"},
        {"keys read in a fixed order: one placed before the one found last is not found",
         "<Control><Left>1</Left><Top>2</Top><Width>3</Width></Control>",
         [](CMarkup& m) {
             m.FindElem("Control");
             m.IntoElem();
             std::string t;
             // Rotate does not exist, and missing it leaves the position on Left, so Width is
             // still found ahead. Top lies between Left and Width, so it is behind the cursor by
             // the time it is asked for.
             for (const char* key : {"Left", "Rotate", "Width", "Top"})
                 t += std::string(key) + (m.FindElem(key) ? "=" + m.GetData() : "-") + " ";
             return t;
         },
         "Left=1 Rotate- Width=3 Top- "},
        {"into and out of nested elements", "<a><b><c>x</c></b><d>y</d></a>",
         [](CMarkup& m) {
             std::string t;
             // Each round finds one element and enters it, giving "1>" three times. Even c, which
             // holds only text, can be entered.
             for (const char* name : {"a", "b", "c"}) {
                 t += Flag(m.FindElem(name));
                 if (m.IntoElem()) t += ">";
             }
             t += m.GetTagName() + "/";  // inside c: no main position
             // Leaving an element makes that element the main position again: the first call gives
             // "1cx", the second "1b". From b the search can go on to its sibling d, and the last
             // call returns 0 because a is the root and there is nothing further out.
             t += Flag(m.OutOfElem());
             t += m.GetTagName() + m.GetData();
             t += Flag(m.OutOfElem());
             t += m.GetTagName();
             t += Flag(m.FindElem("d"));
             t += m.GetData();
             t += Flag(m.OutOfElem());
             t += m.GetTagName();
             t += Flag(m.OutOfElem());
             return t;
         },
         "1>1>1>/1cx1b1y1a0"},
        {"a nameless find visits every element in order and skips text and comments",
         "<r><a/>text<b/><!--note--><c/></r>",
         [](CMarkup& m) {
             // Without a name the find takes whatever element comes next, here the root r, which
             // has to be entered before its children can be walked.
             m.FindElem();
             m.IntoElem();
             std::string t;
             while (m.FindElem()) t += m.GetTagName();
             return t;
         },
         "abc"},
        {"child finds take the first element as main position and never wrap",
         "<a><b>1</b><c>2</c></a>",
         [](CMarkup& m) {
             // No main position is set beforehand, so this call settles on the root a and searches
             // its children. It finds c, and the later search for b fails because b comes before
             // c.
             std::string t = Flag(m.FindChildElem("c"));
             t += m.GetTagName() + m.GetChildData();
             t += Flag(m.FindChildElem("b"));
             t += m.GetChildTagName();
             // Entering with a child position set makes that child the main position, so the tag
             // name is now c. The search for its sibling b then fails, as b lies behind it.
             t += Flag(m.IntoElem());
             t += m.GetTagName();
             t += Flag(m.FindElem("b"));
             return t;
         },
         "1a20c1c0"},
        {"attributes, data of an element with children, data kept with its blanks",
         "<Control Type=\"Dialog\" Name=\"a &amp; b\"><k>  two words  </k></Control>",
         [](CMarkup& m) {
             m.FindElem("Control");
             // A missing attribute and the data of an element that holds only child elements both
             // read as empty strings, which gives the three bars in a row in the expected text.
             std::string t = m.GetAttrib("Type") + "|" + m.GetAttrib("Name") + "|" +
                             m.GetAttrib("Missing") + "|" + m.GetData() + "|";
             m.FindChildElem("k");
             return t + m.GetChildData() + "|";
         },
         "Dialog|a & b|||  two words  |"},
        {"names compare exactly", "<r><Name/></r>",
         [](CMarkup& m) {
             // The nameless find reaches r. The failed search for "name" leaves the cursor before
             // the first child, so "Name" can still be found after it.
             m.FindElem();
             m.IntoElem();
             std::string t = Flag(m.FindElem("name"));
             return t + Flag(m.FindElem("Name"));
         },
         "01"},
    };
    for (const auto& c : cases) {
        // A new object for each row starts without a position, so no row depends on where an
        // earlier one left its cursor.
        CMarkup m;
        ASSERT_TRUE(m.SetDoc(c.doc)) << c.what << ": " << m.GetError();
        EXPECT_EQ(c.run(m), c.expected) << c.what;
    }
}

TEST(Markup, SubDocumentParsesAsItsOwnDocument) {
    CMarkup skin(
        "<Skin><Faces>"
        "<Control Name=\"GeneralButton\" Type=\"Button\"><Normal>btn.png</Normal>"
        "<Url>a?x=1&amp;y=2</Url></Control>"
        "<Control Name=\"Other\" Type=\"List\"/>"
        "</Faces></Skin>");
    // The chain relies on running from left to right: each level must be found before it can be
    // entered, and a failure anywhere stops the rest.
    ASSERT_TRUE(skin.FindElem("Skin") && skin.IntoElem() && skin.FindElem("Faces") &&
                skin.IntoElem() && skin.FindElem("Control"));
    // Takes the element at the main position with everything inside it. The sibling named Other
    // must not come along.
    std::string face = skin.GetSubDoc();
    EXPECT_EQ(face.find("Other"), std::string::npos) << face;

    CMarkup control;
    ASSERT_TRUE(control.SetDoc(face)) << control.GetError();
    ASSERT_TRUE(control.FindElem("Control"));
    EXPECT_EQ(control.GetAttrib("Type"), "Button");
    EXPECT_FALSE(control.FindElem());  // the face is the only root
    ASSERT_TRUE(control.IntoElem());
    ASSERT_TRUE(control.FindElem("Normal"));
    EXPECT_EQ(control.GetData(), "btn.png");
    ASSERT_TRUE(control.FindElem("Url"));
    EXPECT_EQ(control.GetData(), "a?x=1&y=2");

    // Without a main position there is nothing to extract, and the result is an empty string.
    EXPECT_EQ(CMarkup().GetSubDoc(), "");
}

TEST(Markup, Cp936DocumentDeclaringGb2312RoundTrips) {
    testsupport::TempDir tmp;
    const std::string name = "仙剑奇侠传";  // UTF-8 in this source
    const std::string gbkName = Cp936FromUtf8(name);
    // If the conversion changed nothing, the later checks that tell the two encodings apart would
    // prove nothing.
    ASSERT_NE(gbkName, name);
    const std::string bytes = "<?xml version=\"1.0\" encoding=\"GB2312\"?>\r\n<GameInfo><CnName>" +
                              gbkName + "</CnName><Id>7</Id></GameInfo>";
    testsupport::WriteFile(tmp.File("in.xml"), bytes);

    CMarkup doc;
    ASSERT_TRUE(doc.Load(tmp.File("in.xml"))) << doc.GetError();
    ASSERT_TRUE(doc.FindElem("GameInfo") && doc.FindChildElem("CnName"));
    EXPECT_EQ(doc.GetChildData(), name);
    EXPECT_NE(doc.GetDoc().find(name), std::string::npos);  // the text API is UTF-8

    // Saved in CP936 with the declaration it had, and read back the same.
    ASSERT_TRUE(doc.Save(tmp.File("out.xml")));
    std::string saved = testsupport::ReadFile(tmp.File("out.xml"));
    // Searching backwards from offset 0 can match only at the very start, so this asks whether the
    // file begins with the declaration.
    EXPECT_EQ(saved.rfind("<?xml version=\"1.0\" encoding=\"GB2312\"?>", 0), 0u) << saved;
    EXPECT_NE(saved.find(gbkName), std::string::npos);
    // The UTF-8 bytes must be absent as well, or the file would mix two encodings under one
    // declaration.
    EXPECT_EQ(saved.find(name), std::string::npos);
    CMarkup again;
    ASSERT_TRUE(again.Load(tmp.File("out.xml")));
    ASSERT_TRUE(again.FindElem("GameInfo") && again.FindChildElem("CnName"));
    EXPECT_EQ(again.GetChildData(), name);

    // A document built in memory follows the declaration the caller set; a character that
    // CP936 lacks survives as a character reference.
    CMarkup built;
    // The document has a declaration and no root yet. AddElem supplies the root, and the
    // declaration kept here decides the encoding that GetDocBytes writes.
    built.SetDoc("<?xml version=\"1.0\" encoding=\"GB2312\"?>");
    ASSERT_TRUE(built.AddElem("GameInfo"));
    ASSERT_TRUE(built.AddChildElem("CnName", name + " 😀"));
    std::string builtBytes = built.GetDocBytes();
    EXPECT_NE(builtBytes.find(gbkName), std::string::npos) << builtBytes;
    CMarkup fromBytes;
    ASSERT_TRUE(fromBytes.SetDocBytes(builtBytes)) << fromBytes.GetError();
    // No FindElem is needed first: a child find without a main position starts from the root,
    // GameInfo.
    ASSERT_TRUE(fromBytes.FindChildElem("CnName"));
    EXPECT_EQ(fromBytes.GetChildData(), name + " 😀");

    // Without a declaration, or declaring UTF-8, the bytes are UTF-8 both ways.
    for (const char* decl : {"", "<?xml version=\"1.0\" encoding=\"utf-8\"?>"}) {
        CMarkup utf8;
        ASSERT_TRUE(utf8.SetDocBytes(std::string(decl) + "<a>" + name + "</a>"));
        ASSERT_TRUE(utf8.FindElem("a"));
        EXPECT_EQ(utf8.GetData(), name);
        EXPECT_NE(utf8.GetDocBytes().find(name), std::string::npos);
    }
}

TEST(Markup, ReservedCharactersInDataAndAttributesRoundTrip) {
    testsupport::TempDir tmp;
    // Holds all five characters that XML has predefined entities for, including both kinds of
    // quote, so an attribute value cannot be written unescaped whichever quote surrounds it.
    const std::string url = "zef://http://dl.example.com/get.aspx?id=12&name=a<b>&sig=\"x'y\"";
    CMarkup doc;
    ASSERT_TRUE(doc.AddElem("Task_List"));
    ASSERT_TRUE(doc.IntoElem());
    ASSERT_TRUE(doc.AddElem("Task_Item"));
    ASSERT_TRUE(doc.SetAttrib("Url", url));
    ASSERT_TRUE(doc.AddChildElem("Url", url));
    const std::string info = "line one\r\nline two\n";  // line ends are kept as written
    ASSERT_TRUE(doc.AddChildElem("Info", info));
    ASSERT_TRUE(doc.Save(tmp.File("tasks.xml")));
    std::string saved = testsupport::ReadFile(tmp.File("tasks.xml"));
    EXPECT_NE(saved.find("&amp;name=a&lt;b"), std::string::npos) << saved;

    CMarkup back;
    ASSERT_TRUE(back.Load(tmp.File("tasks.xml"))) << back.GetError();
    ASSERT_TRUE(back.FindElem("Task_List") && back.IntoElem() && back.FindElem("Task_Item"));
    EXPECT_EQ(back.GetAttrib("Url"), url);
    ASSERT_TRUE(back.FindChildElem("Url"));
    EXPECT_EQ(back.GetChildData(), url);
    ASSERT_TRUE(back.FindChildElem("Info"));
    EXPECT_EQ(back.GetChildData(), info);
    // The child position is on Info, which comes after Url, and child finds do not wrap. Without
    // the reset the next search would fail.
    back.ResetChildPos();
    ASSERT_TRUE(back.FindChildElem("Url"));

    // Replacing the data escapes it the same way.
    ASSERT_TRUE(back.IntoElem());
    ASSERT_TRUE(back.SetData("a&b"));
    EXPECT_NE(back.GetDoc().find("<Url>a&amp;b</Url>"), std::string::npos) << back.GetDoc();
}

// What went wrong is told by a kind and an error number, the same in every locale; the words of
// GetError are the C library's, in the user's language.
TEST(Markup, LoadFailuresNameTheirCauseInEveryLocale) {
    using Failure = CMarkup::Failure;
    // The error number is an errno value where the file system refused, and 0 where the file was
    // read and its content was at fault.
    struct Case {
        const char* what;
        const char* content;  // null: no file; "/": a folder in its place
        Failure failure;
        int errorNumber;
    } cases[] = {
        {"no file", nullptr, Failure::kFileMissing, ENOENT},
        {"a folder", "/", Failure::kFileUnreadable, EISDIR},
        {"empty", "", Failure::kEmptyDocument, 0},
        {"blank", " \r\n", Failure::kEmptyDocument, 0},
        {"declaration only", "<?xml version=\"1.0\"?>", Failure::kNoRootElement, 0},
        {"two roots", "<a/><b/>", Failure::kRootHasSibling, 0},
        {"cut short", "<a><b>", Failure::kMalformed, 0},
    };
    for (const std::string& locale : testsupport::TestLocales()) {
        // The locale changes for one round of the loop. The kinds and numbers must stay equal
        // across rounds, while the message is only required not to be empty because its words
        // vary.
        testsupport::ScopedLocale scoped(locale);
        ASSERT_TRUE(scoped.ok()) << locale << " is not installed (scripts/install-deps.sh)";
        for (const auto& c : cases) {
            SCOPED_TRACE(locale + ": " + c.what);
            // A new folder for each case means that case.xml does not exist yet, which the "no
            // file" row depends on.
            testsupport::TempDir tmp;
            const std::string path = tmp.File("case.xml");
            // The null check has to come first, since building a std::string from a null pointer
            // is undefined.
            if (c.content && std::string(c.content) == "/")
                std::filesystem::create_directory(path);
            else if (c.content)
                testsupport::WriteFile(path, c.content);
            CMarkup doc;
            EXPECT_FALSE(doc.Load(path));
            EXPECT_EQ(doc.GetFailure(), c.failure);
            EXPECT_EQ(doc.GetErrorNumber(), c.errorNumber);
            EXPECT_NE(doc.GetError(), "");
        }
    }
    // A document that loads, and one set afterwards, leave no failure behind.
    testsupport::TempDir tmp;
    testsupport::WriteFile(tmp.File("ok.xml"), "<ok/>");
    CMarkup doc;
    // The same object fails first and loads afterwards, so the checks that follow show that a
    // successful load clears the earlier kind, number and message.
    EXPECT_FALSE(doc.Load(tmp.File("missing.xml")));
    EXPECT_TRUE(doc.Load(tmp.File("ok.xml")));
    EXPECT_EQ(doc.GetFailure(), Failure::kNone);
    EXPECT_EQ(doc.GetErrorNumber(), 0);
    EXPECT_EQ(doc.GetError(), "");

    // A malformed document fails with the parser's message and keeps what was parsed.
    CMarkup broken;
    // DownloadEd is opened and not closed, so the closing tag of Task_List does not match the
    // innermost open element.
    EXPECT_FALSE(broken.SetDoc("<Task_List><DownloadIng/><DownloadEd></Task_List>"));
    EXPECT_NE(broken.GetError(), "");
    EXPECT_EQ(broken.GetFailure(), CMarkup::Failure::kMalformed);
    EXPECT_TRUE(broken.FindElem("Task_List"));

    EXPECT_TRUE(broken.SetDoc("<ok/>"));
    EXPECT_EQ(broken.GetError(), "");
    EXPECT_EQ(broken.GetFailure(), CMarkup::Failure::kNone);
}

TEST(Markup, BuildingADocument) {
    testsupport::TempDir tmp;
    CMarkup doc;
    doc.SetDoc("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    ASSERT_TRUE(doc.AddElem("Task_List"));
    // The document already has its root, and XML permits just one. The next two are refused for
    // their names: a space or a "<" cannot be part of an element name.
    EXPECT_FALSE(doc.AddElem("Second_Root"));
    EXPECT_FALSE(doc.AddElem("bad name"));
    EXPECT_FALSE(doc.AddElem("<x"));
    ASSERT_TRUE(doc.IntoElem());
    for (const char* section : {"DownloadIng", "UploadIng", "UploadEd"})
        ASSERT_TRUE(doc.AddElem(section));
    // AddElem goes after the main position: back to DownloadIng and add after it.
    doc.ResetMainPos();
    ASSERT_TRUE(doc.FindElem("DownloadIng"));
    // The new element lands between DownloadIng and UploadIng rather than at the end, as the order
    // read back below shows.
    ASSERT_TRUE(doc.AddElem("DownloadEd", "x"));
    EXPECT_FALSE(doc.AddChildElem("Bad Name"));
    ASSERT_TRUE(doc.OutOfElem());
    ASSERT_TRUE(doc.Save(tmp.File("tasklist.xml")));

    CMarkup back;
    ASSERT_TRUE(back.Load(tmp.File("tasklist.xml"))) << back.GetError();
    EXPECT_EQ(back.GetDoc().rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u);
    ASSERT_TRUE(back.FindElem("Task_List") && back.IntoElem());
    std::string order;
    while (back.FindElem()) order += back.GetTagName() + " ";
    EXPECT_EQ(order, "DownloadIng DownloadEd UploadIng UploadEd ");

    // Children are added after the child position, or at the end.
    CMarkup item("<Task_Item><A/><C/></Task_Item>");
    // With the child position on A, the new B goes between A and C. Further down D follows C in
    // the same way, which makes the children read "ABCD".
    ASSERT_TRUE(item.FindChildElem("A"));
    ASSERT_TRUE(item.AddChildElem("B", "2"));
    item.ResetChildPos();
    ASSERT_TRUE(item.FindChildElem("C"));
    ASSERT_TRUE(item.AddChildElem("D"));
    item.ResetChildPos();
    std::string children;
    while (item.FindChildElem()) children += item.GetChildTagName();
    EXPECT_EQ(children, "ABCD");
    // Setting text is refused while child elements exist, so it cannot silently replace them.
    EXPECT_FALSE(item.SetData("text beside child elements"));
    // On an empty document there is no element to act on, so each of these three calls returns
    // false.
    EXPECT_FALSE(CMarkup().AddChildElem("NoParent"));
    EXPECT_FALSE(CMarkup().SetData("x"));
    EXPECT_FALSE(CMarkup().SetAttrib("a", "x"));

    // Saving into a missing folder fails and writes nothing.
    EXPECT_FALSE(doc.Save(tmp.File("missing/tasklist.xml")));
}

TEST(Markup, RemovingElementsWhileWalkingThem) {
    CMarkup doc("<List><Item>1</Item><Item>bad</Item><Item>bad</Item><Item>4</Item></List>");
    ASSERT_TRUE(doc.FindElem("List") && doc.IntoElem());
    std::string kept;
    // The loop relies on RemoveElem leaving the cursor where the next find reaches the element
    // right after the removed one. The two "bad" items stand side by side to prove it: if the
    // cursor moved on too far, the second would be skipped and kept would become "1bad4".
    while (doc.FindElem("Item")) {
        if (doc.GetData() == "bad")
            ASSERT_TRUE(doc.RemoveElem());
        else
            kept += doc.GetData();
    }
    EXPECT_EQ(kept, "14");
    // Goes back to the start of the whole document, so that List has to be found and entered again
    // before the remaining two items are counted.
    doc.ResetPos();
    ASSERT_TRUE(doc.FindElem("List") && doc.IntoElem());
    int count = 0;
    while (doc.FindElem()) ++count;
    EXPECT_EQ(count, 2);
    doc.ResetMainPos();
    ASSERT_TRUE(doc.FindElem());
    ASSERT_TRUE(doc.RemoveElem());  // the first: no main position remains
    // With no main position the find starts at the first remaining child. Item 1 has just been
    // removed, so that is the one holding "4".
    ASSERT_TRUE(doc.FindElem());
    EXPECT_EQ(doc.GetData(), "4");
    EXPECT_FALSE(CMarkup().RemoveElem());
}
