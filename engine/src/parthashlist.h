#pragma once
// CPartHashList: the 16-byte hash of every part of a file, as the check server lists them at
// "/H0/H1H2/H3H4/H.md5" (H the file hash in lower-case hexadecimal): the raw hashes one after
// the other in part order, nothing else.
//
// A list is only ever as long as the file has parts: the body is read up to that many records
// and a longer one is refused, so a server cannot make the engine hold more than it needs.
//
// Threads: filled and cleared by the task's thread, read by the part thread afterwards.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrel {

class CPartHashList {
public:
    static constexpr int kMaxRedirects = 5;

    // The list's URL under the check server's base URL ("http://host[:port]/").
    static std::string ListUrl(const std::string& baseUrl, const uint8_t fileHash[16]);

    // Fetches and parses the list; `parts` is how many the file has.  False (not loaded) when
    // the server cannot be reached, answers another status, or sends more than `parts` records.
    bool Fetch(const std::string& url, size_t parts);
    bool IsLoaded() const { return loaded_; }
    size_t Size() const { return hashes_.size(); }
    bool Contains(const uint8_t hash[16]) const;
    // The entry of a part; false past the end.
    bool Get(size_t index, uint8_t out[16]) const;
    void Clear();
    // Takes 16-byte records from the start of the body; a shorter tail is ignored.
    void Parse(const std::string& body);

private:
    bool loaded_ = false;
    std::vector<std::array<uint8_t, 16>> hashes_;
};

}  // namespace kestrel
