// Bodies in chunks taken apart: whatever pieces they arrive in, only the data come out.

#include "chunkeddecoder.h"

#include <gtest/gtest.h>

#include <string>

using kestrel::ChunkedDecoder;

namespace {

// The outcome of one body: whether the last piece was accepted, whether the end of the body was
// reached, and the data handed out so far.
struct Fed {
    bool ok;
    bool done;
    std::string data;
};

// Feeds `body` in pieces of `piece` bytes (all of it at once for 0).
Fed Feed(const std::string& body, size_t piece) {
    ChunkedDecoder decoder;
    Fed fed{true, false, {}};
    // Makes the step at least 1, even for an empty body.
    if (piece == 0) piece = body.size() ? body.size() : 1;
    // The loop stops at the first refused piece, so data holds just what came out up to then. The
    // last piece may be shorter: 8 bytes in pieces of 7 are fed as 7 and 1.
    for (size_t at = 0; at < body.size() && fed.ok; at += piece)
        fed.ok = decoder.Feed(body.data() + at, std::min(piece, body.size() - at), fed.data);
    // Asked separately from ok, because a body that is cut short has no error in it: ok stays true
    // and done is false.
    fed.done = decoder.Done();
    return fed;
}

TEST(KestrelChunkedDecoder, GivesOnlyTheDataWhateverPiecesTheBodyArrivesIn) {
    struct Case {
        std::string what, body, data;
        bool done;
    };
    // Sizes are hexadecimal, so "A" announces 10 bytes and "b" 11. Data are counted and not
    // searched for an end: the 7 bytes "\r\n0\r\n\r\n" are data although they look like the last
    // chunk.
    const Case cases[] = {
        {"one chunk", "5\r\nhello\r\n0\r\n\r\n", "hello", true},
        {"several, upper- and lower-case sizes",
         "3\r\nabc\r\nA\r\n0123456789\r\nb\r\nxxxxxxxxxxx\r\n0\r\n\r\n", "abc0123456789xxxxxxxxxxx",
         true},
        {"extensions and blanks after the size", "4 ;a=b;c\r\nwxyz\r\n0;end\r\n\r\n", "wxyz", true},
        {"trailer fields", "2\r\nok\r\n0\r\nX-One: 1\r\nX-Two: 2\r\n\r\n", "ok", true},
        {"bare line ends", "2\nok\n0\n\n", "ok", true},
        {"data holding line ends and a size's text", "7\r\n\r\n0\r\n\r\n\r\n0\r\n\r\n",
         "\r\n0\r\n\r\n", true},
        {"leading zeros", "0003\r\nabc\r\n000\r\n\r\n", "abc", true},
        {"bytes after the end are no data", "1\r\na\r\n0\r\n\r\nHTTP/1.1 200", "a", true},
        {"cut short", "5\r\nhel", "hel", false},
    };
    for (const auto& c : cases) {
        // Pieces of one byte split every size, line end and chunk, so the decoder must carry its
        // whole state from call to call.
        for (size_t piece : {size_t{0}, size_t{1}, size_t{2}, size_t{7}}) {
            SCOPED_TRACE(c.what + ", pieces of " + std::to_string(piece));
            const Fed fed = Feed(c.body, piece);
            EXPECT_TRUE(fed.ok);
            EXPECT_EQ(fed.data, c.data);
            EXPECT_EQ(fed.done, c.done);
        }
    }
}

TEST(KestrelChunkedDecoder, RefusesFramingThatIsNotChunks) {
    struct Case {
        std::string what, body, dataBefore;
    };
    // dataBefore is what may come out ahead of the error. With size 3 and "abcd", "abc" is
    // delivered before the "d" turns up where the line end belongs. The size beyond 64 bits is 16
    // to the power of 16, one more than the largest value that fits.
    const Case cases[] = {
        {"a size that is no number", "zz\r\nabc\r\n", ""},
        {"an empty size line", "\r\nabc\r\n", ""},
        {"text after the size", "3 x\r\nabc\r\n", ""},
        {"data longer than their size", "3\r\nabcd\r\n0\r\n\r\n", "abc"},
        {"a size beyond 64 bits", "10000000000000000\r\n", ""},
        {"a size line without end", std::string(ChunkedDecoder::kMaxLine + 10, '1'), ""},
    };
    for (const auto& c : cases) {
        for (size_t piece : {size_t{0}, size_t{1}}) {
            SCOPED_TRACE(c.what + ", pieces of " + std::to_string(piece));
            const Fed fed = Feed(c.body, piece);
            EXPECT_FALSE(fed.ok);
            EXPECT_FALSE(fed.done);
            EXPECT_EQ(fed.data, c.dataBefore);
        }
    }
    // Once failed, it takes nothing more.
    ChunkedDecoder decoder;
    std::string out;
    EXPECT_FALSE(decoder.Feed("x\r\n", 3, out));
    // This would be a valid chunk for a new decoder; it is refused here because the failure lasts.
    EXPECT_FALSE(decoder.Feed("1\r\na\r\n", 6, out));
    EXPECT_TRUE(decoder.Failed());
    EXPECT_EQ(out, "");
}

}  // namespace
