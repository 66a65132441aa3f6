/*
 * Strips HTTP chunk framing with a state machine that runs from size line to data to the data's
 * line end and back, until a size of 0 leads to the trailer and the end. The state, the partial
 * line and the bytes left in the chunk live in the object, so input may be split at any byte
 * between calls to Feed.
 */
#include "chunkeddecoder.h"

#include "utility.h"

#include <algorithm>

namespace kestrel {

bool ChunkedDecoder::EndOfSizeLine() {
    // "<hex size>[ ][;extension...]"; the extensions mean nothing to us.
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    size_t i = 0;
    uint64_t size = 0;
    for (; i < line_.size() && HexDigitValue(line_[i]) >= 0; ++i) {
        // If one of the top four bits is set, another hex digit would push it out. "1a" gives 1 *
        // 16 + 10 = 26.
        if (size >> 60) return false;  // beyond 64 bits
        size = size * 16 + static_cast<uint64_t>(HexDigitValue(line_[i]));
    }
    if (i == 0) return false;
    while (i < line_.size() && (line_[i] == ' ' || line_[i] == '\t')) ++i;
    if (i < line_.size() && line_[i] != ';') return false;
    line_.clear();
    left_ = size;
    state_ = size == 0 ? State::kTrailer : State::kData;
    return true;
}

bool ChunkedDecoder::Feed(const char* bytes, size_t count, std::string& out) {
    size_t i = 0;
    while (i < count) {
        switch (state_) {
            case State::kDone:
                return true;
            case State::kError:
                return false;
            case State::kData: {
                // Takes what is left of the chunk or of the input, whichever is less; a chunk with
                // more to come stays in kData for the next call.
                const size_t n = static_cast<size_t>(std::min<uint64_t>(left_, count - i));
                out.append(bytes + i, n);
                i += n;
                left_ -= n;
                if (left_ == 0) {
                    state_ = State::kDataEnd;
                    sawCr_ = false;
                }
                break;
            }
            case State::kDataEnd: {
                // The chunk's data end with CRLF (a bare LF is taken too).
                const char c = bytes[i++];
                // Only one CR may come before the LF; a second one falls through to the error.
                if (c == '\r' && !sawCr_) {
                    sawCr_ = true;
                } else if (c == '\n') {
                    state_ = State::kSizeLine;
                } else {
                    state_ = State::kError;
                }
                break;
            }
            case State::kSizeLine:
            // Both kinds of line are collected in line_ and limited alike, so a peer that sends no
            // line end can't make it grow without bound.
            case State::kTrailer: {
                const char c = bytes[i++];
                if (c != '\n') {
                    line_ += c;
                    if (line_.size() > kMaxLine) state_ = State::kError;
                    break;
                }
                if (state_ == State::kSizeLine) {
                    if (!EndOfSizeLine()) state_ = State::kError;
                    break;
                }
                // Trailer fields until an empty line.
                const bool empty = line_.empty() || line_ == "\r";
                line_.clear();
                if (empty) state_ = State::kDone;
                break;
            }
        }
    }
    // An error raised by the last byte ends the loop before the switch sees it, so it is reported
    // here.
    return state_ != State::kError;
}

}  // namespace kestrel
