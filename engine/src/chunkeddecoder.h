#pragma once
// ChunkedDecoder: takes the body of an HTTP answer sent with "Transfer-Encoding: chunked" apart
// as it arrives, in pieces of any size, and hands out only the data the chunks carry: the size
// lines, their extensions, the line ends after each chunk and the trailer never reach the file.
//
// Framing that does not follow the form (a size that is not hexadecimal or too large, a chunk
// not followed by its line end, an overlong line) is an error: the decoder takes no more.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrel {

class ChunkedDecoder {
public:
    // A size line, an extension or a trailer line longer than this is not framing we accept.
    static constexpr size_t kMaxLine = 4096;

    // Decodes `count` bytes and appends the data they carry to `out`; false on an error (then
    // and afterwards nothing more is appended).  Bytes after the end of the body are ignored.
    bool Feed(const char* bytes, size_t count, std::string& out);
    // The last chunk and the trailer have arrived.
    bool Done() const { return state_ == State::kDone; }
    bool Failed() const { return state_ == State::kError; }

private:
    enum class State { kSizeLine, kData, kDataEnd, kTrailer, kDone, kError };
    // A whole line (without its line end) has arrived in line_.
    bool EndOfSizeLine();

    State state_ = State::kSizeLine;
    std::string line_;    // the line read so far
    uint64_t left_ = 0;   // data bytes of the current chunk still to come
    bool sawCr_ = false;  // kDataEnd: the CR after the data came
};

}  // namespace kestrel
