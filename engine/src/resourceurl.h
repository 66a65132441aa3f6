#pragma once
// CResourceUrl: the URL the host hands to the engine.  "ZEF://name&size&hash=" names a file by
// its name, size and 16-byte hash; "HTTP://" and "FTP://" URLs are read for their last path
// element.  Schemes compare without regard to case.

#include <cstdint>
#include <string>

namespace kestrel {

class CResourceUrl {
public:
    enum Type { kZef = 1, kHttp = 2, kFtp = 3, kOther = 4 };

    CResourceUrl() = default;
    explicit CResourceUrl(std::string url);

    bool IsValid() const { return valid_; }
    int GetType() const { return type_; }
    uint64_t GetSize() const { return size_; }
    const std::string& GetName() const { return name_; }
    const std::string& GetUrl() const { return url_; }
    void GetHash(uint8_t out[16]) const;
    const uint8_t* Hash() const { return hash_; }
    // A "ZEF://" URL that can start a download: its size field is plain decimal digits giving
    // 1 byte to the largest file the engine handles, and its hash field is exactly 32
    // hexadecimal digits, not all zero.  Such URLs read leniently otherwise (a malformed size
    // reads as its leading digits, a malformed hash as zero), which is fine for finding a file
    // but not for creating one.
    bool IsDownloadable() const { return downloadable_; }

private:
    bool ReadZef();
    bool ReadServerUrl(size_t schemeLength);

    bool valid_ = false;
    bool downloadable_ = false;
    int type_ = kOther;
    uint64_t size_ = 0;
    std::string name_;
    std::string url_;
    uint8_t hash_[16] = {};
};

}  // namespace kestrel
