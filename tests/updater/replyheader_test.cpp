/*
 * Tables of input and expected result for the functions that read an HTTP reply head: where it
 * ends, its status, its content length, and the decimal numbers in it. Malformed input is part of
 * each table, because the functions answer it with an empty optional or 0 instead of throwing.
 */
#include "replyheader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace updater;

TEST(ReplyHeader, FindsTheEndOfTheHead) {
    struct Case {
        std::string data;
        std::optional<size_t> end;
    };
    // The end is the offset just past the blank line, so it equals the head's size and is also
    // where the body begins.
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n";
    for (const auto& c : std::vector<Case>{
             {head, head.size()},
             {head + "ab", head.size()},  // two body bytes after the blank line
             {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", std::nullopt},
             {"HTTP/1.1 200 OK\r\nX: 1\r\n\r", std::nullopt},
             {"HTTP/1.1 200 OK\n\n", std::nullopt},  // LF LF: no byte between them
             {"", std::nullopt},
         }) {
        SCOPED_TRACE(c.data);
        // A head that is still incomplete, even by its last byte, gives no end.
        EXPECT_EQ(FindHeadEnd(c.data), c.end);
    }
}

// A status that cannot be found reads as 0. An overlong one is cut to its first nine digits,
// 1234567890123 becoming 123456789, which always fits an int.
TEST(ReplyHeader, ReadsTheStatus) {
    struct Case {
        const char* head;
        int code;
        bool is200;
    };
    for (const auto& c : std::vector<Case>{
             {"HTTP/1.1 200 OK\r\n", 200, true},
             {"HTTP/1.1 206 Partial Content\r\n", 206, false},
             {"HTTP/1.0 404 Not Found\r\n", 404, false},
             {"HTTP/1.1 1234567890123 Long\r\n", 123456789, false},
             {"HTTP/1.1\r\n", 0, false},
             {"garbage", 0, false},
         }) {
        SCOPED_TRACE(c.head);
        EXPECT_EQ(StatusCode(c.head), c.code);
        EXPECT_EQ(StatusTextIs200(c.head), c.is200);
    }
}

// Lengths may exceed 32 bits, as 5000000000 does. The header name must match in exact case,
// although HTTP itself ignores case there.
TEST(ReplyHeader, ReadsContentLength) {
    struct Case {
        const char* head;
        std::optional<uint64_t> length;
    };
    for (const auto& c : std::vector<Case>{
             {"HTTP/1.1 200 OK\r\nContent-Length: 1234\r\n\r\n", 1234},
             {"HTTP/1.1 200 OK\r\nContent-Length:    7\r\n\r\n", 7},
             {"HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\n\r\n", 5000000000ull},
             {"HTTP/1.1 200 OK\r\ncontent-length: 12\r\n\r\n", std::nullopt},  // exact case
             {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", std::nullopt},
             {"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n", std::nullopt},
             {"HTTP/1.1 200 OK\r\nContent-Length: \r\n\r\n", std::nullopt},
             {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n", std::nullopt},
             {"HTTP/1.1 200 OK\r\n\r\n", std::nullopt},
         }) {
        SCOPED_TRACE(c.head);
        // A length of zero gives the same empty result as a missing, negative, blank or
        // overflowing one, so a caller cannot tell an empty body from an unknown length.
        EXPECT_EQ(ContentLength(c.head), c.length);
    }
}

// Leading spaces and a sign are accepted, and reading stops at the first other character, so
// "12abc" is 12. Text without digits is 0, not an error.
TEST(ReplyHeader, ParsesDecimalsAsTheServerWritesThem) {
    struct Case {
        const char* text;
        std::optional<int64_t> value;
    };
    for (const auto& c : std::vector<Case>{
             {"9030717", 9030717},
             {"  42", 42},
             {"-5", -5},
             {"+5", 5},
             {"12abc", 12},
             {"", 0},
             {"abc", 0},
             {"9223372036854775807", INT64_MAX},
             {"-9223372036854775808", INT64_MIN},
             {"9223372036854775808", std::nullopt},
             {"-9223372036854775809", std::nullopt},
         }) {
        SCOPED_TRACE(c.text);
        // Only overflow gives no value: both 64-bit limits still parse, and one step beyond either
        // of them does not.
        EXPECT_EQ(ParseDecimal64(c.text), c.value);
    }
}

}  // namespace
