// Passwords of URLs written to logs are masked; the rest of the text stays readable.

#include "platform/urlmask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::MaskUrlPasswords;

namespace {

TEST(MaskUrlPasswords, HidesThePasswordOfEveryUrlAndNothingElse) {
    struct Case {
        std::string text;
        std::string masked;
    };
    const std::vector<Case> cases = {
        {"URL=ftp://tovi:s3cret@127.0.0.1:2121/game.bin\n",
         "URL=ftp://tovi:****@127.0.0.1:2121/game.bin\n"},
        {"http://u:p@h/a and ftp://v:q@k:21/b", "http://u:****@h/a and ftp://v:****@k:21/b"},
        {"[url=ftp://u:pw@host]", "[url=ftp://u:****@host]"},
        {"<Url>http://u:pw@mirror/tovi-2.zip</Url>", "<Url>http://u:****@mirror/tovi-2.zip</Url>"},
        // An at sign in the password: the host follows the last one before the path.
        {"ftp://u:p@ss@host/x", "ftp://u:****@host/x"},
        // A password holding characters that would end the host part.
        {"ftp://u:pa/ss@host/x", "ftp://u:****@host/x"},
        {"ftp://u:pa?ss@host", "ftp://u:****@host"},
        {"ftp://u:a://b@host/x", "ftp://u:****@host/x"},
        {"FTP://U:PW@HOST/X", "FTP://U:****@HOST/X"},
        // Nothing to hide.
        {"ftp://user@host/x", "ftp://user@host/x"},
        {"ftp://u:@host/x", "ftp://u:@host/x"},
        {"http://host:8080/get?mail=a@b.c", "http://host:8080/get?mail=a@b.c"},
        {"http://host/path?x=1:2@3", "http://host/path?x=1:2@3"},
        {"user:password@host and no scheme", "user:password@host and no scheme"},
        {"a :// b:c d@e", "a :// b:c d@e"},
        {"", ""},
        {"ends with ://", "ends with ://"},
    };
    for (const Case& c : cases) EXPECT_EQ(MaskUrlPasswords(c.text), c.masked) << c.text;
}

}  // namespace
