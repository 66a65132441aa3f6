// Base64 as the signature check and the password store need it: RFC 4648 text, read strictly.

#include "platform/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

using platform::DecodeBase64;
using platform::EncodeBase64;

namespace {

// The alphabet and padding of the encoder are checked by the client's Base64 tests.
TEST(StrictBase64, ReadsBackWhatWasWrittenForEveryPaddingAndByte) {
    std::mt19937 rng(7);
    for (size_t length = 0; length < 100; ++length) {
        std::string bytes(length, '\0');
        for (auto& c : bytes) c = static_cast<char>(rng() % 256);
        EXPECT_EQ(DecodeBase64(EncodeBase64(bytes)), bytes) << length;
    }
}

TEST(StrictBase64, RefusesAnythingButWholePaddedGroups) {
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
