/*
 * Checks how text is made fit for a log line: control bytes become visible escapes, text over a
 * limit is cut and gets its original length appended, and system error messages arrive in the
 * log's code page. The first two tests compare exact output for fixed input, while the last one
 * compares with strerror under the user's locale.
 */
#include "platform/logtext.h"

#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <string>

namespace {

using platform::LogText;

// The loop variable is unsigned because bytes of double-byte characters lie above 0x7F; as signed
// values they would be negative and count as below 0x20.
bool HasControlByte(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

TEST(LogText, ControlBytesAreEscapedAndTheRestKept) {
    const std::string gbk = platform::Cp936FromUtf8("下载地址");
    const struct {
        const char* what;
        std::string in, out;
    } cases[] = {
        {"plain", "ZEF://a b.rar&1&x=", "ZEF://a b.rar&1&x="},
        {"a forged line", "a\n[00:00:00-000] FORGED LOG LINE",
         "a\\x0A[00:00:00-000] FORGED LOG LINE"},
        {"carriage return", "a\rb", "a\\x0Db"},
        {"escape sequence", "\x1b[2Jx", "\\x1B[2Jx"},
        {"NUL and DEL", std::string("a\0b\x7F", 4), "a\\x00b\\x7F"},
        {"tab", "a\tb", "a\\x09b"},
        {"characters of the code page", gbk + "\n", gbk + "\\x0A"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(LogText(c.in), c.out) << c.what;
}

TEST(LogText, LongTextsAreCutAtWholeCharactersWithTheirLength) {
    const std::string longText(60000, 'a');
    const std::string cut = LogText(longText);
    EXPECT_EQ(cut, std::string(platform::kLogTextMaxBytes, 'a') + "...[60000 bytes]");

    // Cutting never leaves half a double-byte character behind.
    const std::string wide = platform::Cp936FromUtf8("下");
    // The byte counts and limits below hold only if this character takes two bytes, so the test
    // stops here otherwise.
    ASSERT_EQ(wide.size(), 2u);
    const std::string odd = "a" + wide + wide;  // 5 bytes
    // With limit 2 the "a" fits, but the next character would end at byte 3, so it is left out
    // whole. The note itself does not count towards the limit.
    EXPECT_EQ(LogText(odd, 2), "a...[5 bytes]");
    EXPECT_EQ(LogText(odd, 3), "a" + wide + "...[5 bytes]");
    EXPECT_EQ(LogText(odd, 5), odd);

    // The limit holds for the escaped text; an escape is never cut.
    EXPECT_EQ(LogText(std::string(1000, '\n'), 11), "\\x0A\\x0A...[1000 bytes]");
    // The input is just 3 bytes, but escaped it is 2 + 4 = 6, so the newline goes and the note
    // still gives the unescaped length.
    EXPECT_EQ(LogText("ab\n", 3), "ab...[3 bytes]");
}

// The system's messages come in the locale's encoding; the log gets them in its code page.
TEST(SystemErrorText, IsTheSystemsMessageInTheLogsCodePage) {
    // Must come before both messages are fetched, since strerror follows the current locale. The
    // last line sets "C" again for the tests that run afterwards.
    std::setlocale(LC_ALL, "");
    const std::string message = std::strerror(ENOENT);
    const std::string text = platform::SystemErrorText(ENOENT);
    EXPECT_FALSE(text.empty());
    EXPECT_FALSE(HasControlByte(text));
    if (std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0)
        EXPECT_EQ(platform::Utf8FromCp936(text), message);
    else
        EXPECT_EQ(text, message);
    std::setlocale(LC_ALL, "C");
}

}  // namespace
