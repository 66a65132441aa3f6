#include "platform/codepage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {
namespace {

constexpr const char* kCp936 = "CP936";
constexpr const char* kUtf8 = "UTF-8";
constexpr const char* kUtf16 = "UTF-16LE";

const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

// Opening a descriptor loads the converter module, which costs far more than converting a short
// text, so each thread keeps its descriptors for its whole life.
class DescriptorCache {
public:
    ~DescriptorCache() {
        for (auto& e : entries_)
            if (e.cd != kNoDescriptor) iconv_close(e.cd);
    }
    iconv_t Get(const char* to, const char* from) {
        for (auto& e : entries_)
            if (e.to == to && e.from == from) return e.cd;
        entries_.push_back({to, from, iconv_open(to, from)});
        return entries_.back().cd;
    }

private:
    struct Entry {
        const char* to;  // one of the charset constants above, compared by address
        const char* from;
        iconv_t cd;
    };
    std::vector<Entry> entries_;
};

// The thread's cache, reached through plain thread-local values (which have no end): a
// conversion made after the thread's own objects were destroyed, such as by a destructor that
// the process runs at its exit on its main thread, finds the cache gone rather than freed.
thread_local DescriptorCache* t_cache = nullptr;
thread_local bool t_cacheEnded = false;

struct CacheOwner {
    CacheOwner() { t_cache = new DescriptorCache; }
    ~CacheOwner() {
        delete t_cache;
        t_cache = nullptr;
        t_cacheEnded = true;
    }
};

// A descriptor for the pair, reset to its initial state: the thread's cached one, or, once the
// thread's cache has ended, one of its own that is closed with the lease.
class DescriptorLease {
public:
    DescriptorLease(const char* to, const char* from) {
        if (!t_cacheEnded) {
            thread_local CacheOwner owner;
            (void)owner;
        }
        if (t_cache) {
            cd_ = t_cache->Get(to, from);
            if (cd_ != kNoDescriptor) iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        } else {
            cd_ = iconv_open(to, from);
            own_ = true;
        }
    }
    ~DescriptorLease() {
        if (own_ && cd_ != kNoDescriptor) iconv_close(cd_);
    }
    DescriptorLease(const DescriptorLease&) = delete;
    DescriptorLease& operator=(const DescriptorLease&) = delete;
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_ = kNoDescriptor;
    bool own_ = false;
};

// How many input bytes make up the character at `p` that could not be converted, so that it is
// replaced by one replacement character however many bytes it spans.  inUnit 1 reads the bytes
// as UTF-8 (CP936 input never reaches here with a valid character), 2 as UTF-16LE.
size_t UnconvertibleLength(const char* p, size_t left, size_t inUnit) {
    auto b = [p](size_t i) { return static_cast<unsigned char>(p[i]); };
    if (inUnit == 2) {
        bool pair = left >= 4 && (b(1) & 0xFC) == 0xD8 && (b(3) & 0xFC) == 0xDC;
        return pair ? 4 : 2;
    }
    size_t len = b(0) >= 0xF0 && b(0) <= 0xF4  ? 4
                 : b(0) >= 0xE0                ? 3
                 : b(0) >= 0xC2 && b(0) < 0xE0 ? 2
                                               : 1;
    if (len > left) return 1;
    for (size_t i = 1; i < len; ++i)
        if ((b(i) & 0xC0) != 0x80) return 1;
    return len;
}

// Converts `in` (bytes) from one charset to another.  In lenient mode an input byte or character
// that cannot be converted is replaced by `replacement` (already in the target encoding) and the
// conversion goes on; in strict mode the call fails.
std::optional<std::string> Convert(const char* to, const char* from, const char* in, size_t inLen,
                                   std::string_view replacement, size_t inUnit, bool strict) {
    std::string out;
    if (inLen == 0) return out;
    const DescriptorLease lease(to, from);
    iconv_t cd = lease.get();
    if (cd == kNoDescriptor) return std::nullopt;

    out.resize(inLen * 4 + 16);
    char* src = const_cast<char*>(in);
    size_t srcLeft = inLen;
    size_t written = 0;
    bool ok = true;
    while (srcLeft > 0) {
        char* dst = out.data() + written;
        size_t dstLeft = out.size() - written;
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        written = out.size() - dstLeft;
        if (r != static_cast<size_t>(-1)) {
            if (strict && r > 0) ok = false;  // irreversible (inexact) conversions happened
            break;
        }
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // EILSEQ or EINVAL: a byte or character that cannot be converted.
        if (strict) {
            ok = false;
            break;
        }
        if (out.size() - written < replacement.size()) out.resize(out.size() * 2);
        std::memcpy(out.data() + written, replacement.data(), replacement.size());
        written += replacement.size();
        size_t skip = std::min(UnconvertibleLength(src, srcLeft, inUnit), srcLeft);
        src += skip;
        srcLeft -= skip;
    }
    // Flush any shift state (none for these charsets, but cheap).
    if (ok) {
        char* dst = out.data() + written;
        size_t dstLeft = out.size() - written;
        iconv(cd, nullptr, nullptr, &dst, &dstLeft);
        written = out.size() - dstLeft;
    }
    if (!ok) return std::nullopt;
    out.resize(written);
    return out;
}

std::u16string ToU16(const std::string& bytes) {
    std::u16string s(bytes.size() / 2, u'\0');
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

const char kReplacementUtf8[] = "\xEF\xBF\xBD";
const char kReplacementUtf16[] = "\xFD\xFF";

}  // namespace

std::string Cp936FromUtf16(std::u16string_view text) {
    return Convert(kCp936, kUtf16, reinterpret_cast<const char*>(text.data()), text.size() * 2, "?",
                   2, false)
        .value_or(std::string());
}

std::u16string Utf16FromCp936(std::string_view text) {
    return ToU16(Convert(kUtf16, kCp936, text.data(), text.size(),
                         std::string_view(kReplacementUtf16, 2), 1, false)
                     .value_or(std::string()));
}

std::string Utf8FromUtf16(std::u16string_view text) {
    return Convert(kUtf8, kUtf16, reinterpret_cast<const char*>(text.data()), text.size() * 2,
                   kReplacementUtf8, 2, false)
        .value_or(std::string());
}

std::u16string Utf16FromUtf8(std::string_view text) {
    return ToU16(Convert(kUtf16, kUtf8, text.data(), text.size(),
                         std::string_view(kReplacementUtf16, 2), 1, false)
                     .value_or(std::string()));
}

std::string Utf8FromCp936(std::string_view text) {
    return Convert(kUtf8, kCp936, text.data(), text.size(), kReplacementUtf8, 1, false)
        .value_or(std::string());
}

std::string Cp936FromUtf8(std::string_view text) {
    return Convert(kCp936, kUtf8, text.data(), text.size(), "?", 1, false).value_or(std::string());
}

std::optional<std::string> StrictUtf8FromCp936(std::string_view text) {
    return Convert(kUtf8, kCp936, text.data(), text.size(), {}, 1, true);
}

std::optional<std::string> StrictCp936FromUtf8(std::string_view text) {
    return Convert(kCp936, kUtf8, text.data(), text.size(), {}, 1, true);
}

std::optional<std::string> NarrowPath(std::u16string_view path) {
    if (path.find(u'\0') != std::u16string_view::npos) return std::nullopt;
    return StrictCp936FromUtf8(Utf8FromUtf16(path));
}

}  // namespace platform
