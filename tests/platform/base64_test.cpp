// Base64 as the signature check and the password store need it: RFC 4648 text, read strictly.

#include "platform/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

using platform::DecodeBase64;
using platform::EncodeBase64;

namespace {

TEST(Base64, EncodesTheRfcVectorsAndReadsThemBack) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\0\xFF\xFE", 3), "AP/+"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(EncodeBase64(bytes), text);
        EXPECT_EQ(DecodeBase64(text), bytes) << text;
    }
}

TEST(Base64, DecodesOnlyStrictBase64) {
    struct Case {
        const char* text;
        std::optional<std::string> bytes;
    };
    for (const auto& c : std::vector<Case>{
             {"", std::string()},
             {"TWFu", std::string("Man")},
             {"TWE=", std::string("Ma")},
             {"TQ==", std::string("M")},
             {"TQ=", std::nullopt},
             {"T===", std::nullopt},
             {"TQ=a", std::nullopt},
             {"TW\nu", std::nullopt},
             {"TQ==TWFu", std::nullopt},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DecodeBase64(c.text), c.bytes);
    }
}

}  // namespace
