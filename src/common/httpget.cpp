#include "common/httpget.h"

#include "common/textutil.h"
#include "platform/atomicfile.h"
#include "platform/codepage.h"
#include "platform/numberparse.h"

#include <curl/curl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

enum class Method { kGetText, kGetFile, kPost };

// State of one request, shared with libcurl's callbacks.
struct Transfer {
    CURL* curl = nullptr;
    Method method = Method::kGetText;
    uint64_t maxBody = 0;

    // Headers of the response being received; reset at each status line, so that only the final
    // response after redirects counts.
    std::optional<uint64_t> contentLength;
    bool lengthBad = false;

    bool bodyAccepted = false;  // checked once, at the first body bytes
    uint64_t received = 0;
    std::string* text = nullptr;
    platform::AtomicFileWriter* file = nullptr;
};

bool IsDigits(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string_view Trim(std::string_view s) {
    const char* blanks = " \t\r\n";
    size_t start = s.find_first_not_of(blanks);
    if (start == std::string_view::npos) return {};
    return s.substr(start, s.find_last_not_of(blanks) - start + 1);
}

// Only a plain decimal number is a length: no sign, no "0x", no list; too many digits is bad.
std::optional<uint64_t> ParseLength(std::string_view value) {
    value = Trim(value);
    if (!IsDigits(value) || value.size() > 18) return std::nullopt;
    return platform::ParseInteger<uint64_t>(value);
}

size_t OnHeader(char* data, size_t size, size_t count, void* context) {
    auto* t = static_cast<Transfer*>(context);
    std::string_view line(data, size * count);
    if (line.substr(0, 5) == "HTTP/") {
        t->contentLength.reset();
        t->lengthBad = false;
        return line.size();
    }
    constexpr std::string_view kName = "content-length:";
    if (line.size() >= kName.size() && strncasecmp(line.data(), kName.data(), kName.size()) == 0) {
        auto length = ParseLength(line.substr(kName.size()));
        if (!length || (t->contentLength && *t->contentLength != *length))
            t->lengthBad = true;
        else
            t->contentLength = length;
    }
    return line.size();
}

long StatusOf(CURL* curl) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

// The first body bytes show that the headers are complete: refuse anything but a 200 answer
// with a usable length before a byte is kept.
bool AcceptBody(Transfer* t) {
    return StatusOf(t->curl) == 200 && t->contentLength && !t->lengthBad &&
           *t->contentLength <= t->maxBody;
}

size_t OnBody(char* data, size_t size, size_t count, void* context) {
    auto* t = static_cast<Transfer*>(context);
    size_t n = size * count;
    if (t->method == Method::kPost) return 0;  // the answer is not read
    if (!t->bodyAccepted) {
        if (!AcceptBody(t)) return 0;
        t->bodyAccepted = true;
    }
    if (n > *t->contentLength - t->received) return 0;
    t->received += n;
    if (t->text) {
        t->text->append(data, n);
        return n;
    }
    return t->file->Write(data, n) ? n : 0;
}

// The User-Agent text: the program's file name without its extension.
std::string AgentName() {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return "tovi";
    std::string name(buffer, static_cast<size_t>(n));
    name = name.substr(name.find_last_of('/') + 1);
    auto dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

void InitCurlOnce() {
    static const bool done = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)done;
}

// Runs one request; true when it ended with status 200 and, for a GET, the whole body of the
// announced length.
bool Perform(const std::u16string& url, Transfer& t, const HttpLimits& limits) {
    InitCurlOnce();
    CURL* curl = curl_easy_init();
    if (!curl) return false;
    t.curl = curl;
    const std::string utf8Url = platform::Utf8FromUtf16(url);
    static const std::string agent = AgentName();

    curl_easy_setopt(curl, CURLOPT_URL, utf8Url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, limits.maxRedirects > 0 ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, limits.maxRedirects);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.stallSeconds);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    if (t.method == Method::kPost) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, 0L);
    }

    CURLcode result = CURLE_OK;
    for (int attempt = 0; attempt < std::max(1, limits.connectTries); ++attempt) {
        result = curl_easy_perform(curl);
        curl_off_t connectTime = 0;
        curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connectTime);
        bool notConnected = result == CURLE_COULDNT_CONNECT ||
                            (result == CURLE_OPERATION_TIMEDOUT && connectTime == 0);
        if (!notConnected) break;
    }

    bool ok;
    if (t.method == Method::kPost) {
        ok = StatusOf(curl) == 200;
    } else {
        // An empty body never reaches the body callback, so the headers are judged here too.
        ok = result == CURLE_OK && AcceptBody(&t) && t.received == *t.contentLength;
    }
    curl_easy_cleanup(curl);
    return ok;
}

HttpLimits WithTimeout(int timeoutMs) {
    HttpLimits limits;
    limits.connectTimeoutMs = timeoutMs;
    return limits;
}

}  // namespace

bool HttpGetText(const std::u16string& url, std::u16string& text, const HttpLimits& limits) {
    std::string body;
    Transfer t;
    t.method = Method::kGetText;
    t.maxBody = limits.maxTextBody;
    t.text = &body;
    if (!Perform(url, t, limits)) return false;
    if (!body.empty()) text = AnsiToWide(body);
    return true;
}

bool HttpGetText(const std::u16string& url, std::u16string& text, int timeoutMs) {
    return HttpGetText(url, text, WithTimeout(timeoutMs));
}

bool HttpGetFile(const std::u16string& url, const std::u16string& path, const HttpLimits& limits) {
    // A name that has no system-code-page form must not be written under a guessed one.
    auto narrowPath = platform::NarrowPath(path);
    if (!narrowPath) return false;
    platform::AtomicFileWriter file(*narrowPath);
    if (!file.ok()) return false;
    Transfer t;
    t.method = Method::kGetFile;
    t.maxBody = limits.maxFileBody;
    t.file = &file;
    return Perform(url, t, limits) && file.Commit();
}

bool HttpGetFile(const std::u16string& url, const std::u16string& path, int timeoutMs) {
    return HttpGetFile(url, path, WithTimeout(timeoutMs));
}

bool HttpPostUrl(const std::u16string& url, const HttpLimits& limits) {
    Transfer t;
    t.method = Method::kPost;
    return Perform(url, t, limits);
}

bool HttpPostUrl(const std::u16string& url, int timeoutMs) {
    return HttpPostUrl(url, WithTimeout(timeoutMs));
}
