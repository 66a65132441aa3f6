#pragma once
// The payloads of the copy-data requests that web pages send through the bridge (codes 0x500 to
// 0x50C), read field by field and checked against the payload's length: a payload shorter than
// the fields read, a string whose length runs past the end, or a URL without its NUL inside the
// payload reads as nothing.  Texts stay in the system code page (CP936).  No Qt here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>


struct NewWebPageRequest {
    std::string name;
    std::string url;
};

struct NewDownloadRequestData {
    int32_t gameId = 0;
    std::string url;
    bool textAfterNul = false;  // the address field goes on past a NUL: no address of a page
};

struct SmallGameRequest {
    int32_t gameId = 0;
    std::string name;
    std::string pictureUrl;
    std::string pageUrl;
    int32_t categoryId = 0;
};

struct WindowOpenRequest {
    std::string title;
    std::string url;
    int32_t width = 0;
    int32_t height = 0;
};

struct ClickRequest {
    int32_t areaId = 0;
    int32_t gameId = 0;
};

struct DownloadFileRequest {
    int32_t downloadType = 0;
    std::string url;
    bool textAfterNul = false;
};

// A little-endian int32 at offset; nullopt when it does not lie inside the payload.
std::optional<int32_t> ReadPayloadInt(std::string_view payload, size_t offset);
// A NUL-ended text from offset; nullopt when its NUL is not inside the payload.
std::optional<std::string> ReadPayloadText(std::string_view payload, size_t offset);

std::optional<NewWebPageRequest> ParseNewWebPage(std::string_view payload);          // 0x500
std::optional<NewDownloadRequestData> ParseNewDownloadTask(std::string_view payload);  // 0x502
std::optional<SmallGameRequest> ParseSmallGame(std::string_view payload);            // 0x504
std::optional<WindowOpenRequest> ParseWindowOpen(std::string_view payload);          // 0x508
std::optional<ClickRequest> ParseClick(std::string_view payload);                    // 0x50A
std::optional<DownloadFileRequest> ParseDownloadFile(std::string_view payload);      // 0x50C

// True for an address that may be opened as a page: http or https with a host.
bool IsWebAddress(std::string_view url);
