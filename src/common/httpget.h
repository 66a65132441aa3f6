#pragma once
// Blocking HTTP requests on the calling thread: a URL's body as text, a URL's body into a file,
// or an empty POST.  Only http and https URLs are fetched; redirects are followed (at most 5 unless
// limited), the proxy comes from the usual environment variables (http_proxy, https_proxy,
// no_proxy).
//
// A GET succeeds only on status 200 with a Content-Length header (plain decimal, within a limit)
// and the whole body of that length.  Nothing is logged here; callers log and retry.

#include <cstdint>
#include <string>

// Limits of one request.  The three functions below use the defaults with the caller's connect
// time-out; tests shorten them.
struct HttpLimits {
    long connectTimeoutMs = 2000;
    int connectTries = 3;    // attempts when the connection cannot be made
    long stallSeconds = 30;  // a transfer with no byte for this long fails
    uint64_t maxTextBody = 16u << 20;
    uint64_t maxFileBody = 1u << 30;
    long maxRedirects = 5;  // 0: a redirect is an answer like any other, and fails the request
};

// On success sets `text` to the body read as system-code-page text (left as it was when the body
// is empty) and returns true.
bool HttpGetText(const std::u16string& url, std::u16string& text, int timeoutMs);
bool HttpGetText(const std::u16string& url, std::u16string& text, const HttpLimits& limits);

// Writes the body to `path` (wide text, stored under its system-code-page name).  The body goes
// to a temporary file beside it that replaces the target only when the whole body arrived, so a
// failed download leaves an existing file as it was and creates none.
bool HttpGetFile(const std::u16string& url, const std::u16string& path, int timeoutMs);
bool HttpGetFile(const std::u16string& url, const std::u16string& path, const HttpLimits& limits);

// Sends a POST with an empty body; true when the server answered with status 200.  The answer's
// body is not read.
bool HttpPostUrl(const std::u16string& url, int timeoutMs);
bool HttpPostUrl(const std::u16string& url, const HttpLimits& limits);
