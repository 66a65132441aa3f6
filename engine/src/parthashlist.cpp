/*
 * Downloads a list of 16-byte hashes over HTTP and answers lookups by value or by index. Fetch
 * empties the old list, follows redirects with one client, gathers the body under a size limit and
 * hands it to Parse, which appends. The loaded flag is set only after that, so a failed fetch
 * leaves an empty, unloaded list.
 */
#include "parthashlist.h"

#include "p2shttpclient.h"
#include "utility.h"

#include <strings.h>

#include <cstring>

namespace kestrel {

std::string CPartHashList::ListUrl(const std::string& baseUrl, const uint8_t fileHash[16]) {
    const std::string h = bytes_to_hex(fileHash, 16);
    std::string url = baseUrl;
    if (url.empty() || url.back() != '/') url += '/';
    return url + h.substr(0, 1) + "/" + h.substr(1, 2) + "/" + h.substr(3, 2) + "/" + h + ".md5";
}

bool CPartHashList::Contains(const uint8_t hash[16]) const {
    for (const auto& entry : hashes_)
        if (std::memcmp(entry.data(), hash, 16) == 0) return true;
    return false;
}

bool CPartHashList::Get(size_t index, uint8_t out[16]) const {
    if (index >= hashes_.size()) return false;
    std::memcpy(out, hashes_[index].data(), 16);
    return true;
}

void CPartHashList::Clear() {
    loaded_ = false;
    hashes_.clear();
}

void CPartHashList::Parse(const std::string& body) {
    // Testing at + 16 keeps the copy inside the body: 40 bytes give two records.
    for (size_t at = 0; at + 16 <= body.size(); at += 16) {
        std::array<uint8_t, 16> entry;
        std::memcpy(entry.data(), body.data() + at, 16);
        hashes_.push_back(entry);
    }
}

bool CPartHashList::Fetch(const std::string& firstUrl, size_t parts) {
    Clear();
    const size_t cap = parts * 16;
    CP2SHttpClient client;
    if (!client.SetUrl(firstUrl)) return false;
    // Six requests at most: the first and five redirects; a sixth redirect ends in false.
    for (int redirects = 0; redirects <= kMaxRedirects; ++redirects) {
        if (client.Get(0, 0) < 0) {
            client.Close();
            return false;
        }
        std::string head, body;
        if (client.ReadHead(head, body) != 0) {
            client.Close();
            return false;
        }
        int code = -1;
        CP2SHttpClient::ParseStatus(head, static_cast<int>(head.size()), code);
        if (CP2SHttpClient::IsRedirect(code)) {
            client.Close();
            std::string location;
            if (!CP2SHttpClient::HeaderValue(head, "Location:", location) ||
                !client.FollowLocation(location))
                return false;
            continue;
        }
        if (code != 200 && code != 206) {
            client.Close();
            return false;
        }
        char chunk[4096];
        int emptyReads = 0;
        // Reading goes on while the body just fills the cap, so that excess shows: 10 parts give a
        // cap of 160, and a body of 161 bytes is refused below.
        while (body.size() <= cap) {
            const int n = client.ReceiveData(chunk, sizeof(chunk));
            if (n < 0) break;
            if (n == 0) {
                // The fourth empty read in a row ends the body; any data restarts the count.
                if (++emptyReads > 3) break;
                continue;
            }
            emptyReads = 0;
            body.append(chunk, static_cast<size_t>(n));
        }
        client.Close();
        if (body.size() > cap) return false;
        Parse(body);
        loaded_ = true;
        return true;
    }
    return false;
}

}  // namespace kestrel
