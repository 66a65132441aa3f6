#pragma once
// The payloads of the bridge's copy-data requests, byte for byte as the main window reads them.
// Integers are little-endian; "string" is a u16 byte count and the bytes without a NUL
// (CByteStream); texts are in the system code page.
//
// A payload that the channel cannot carry whole is refused (nullopt) rather than cut, since a
// cut text would be another request: see RequestText, and every payload is at most
// platform::kMaxCopyDataPayload bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bridge {

// A page's text in the system code page; a character the code page lacks becomes "?".  nullopt
// when the text holds a NUL or needs more than 65,535 bytes (what a u16 count can hold).
std::optional<std::string> RequestText(std::u16string_view text);

// One i32 (RunGame, GetInstalledGameList, SkipLable).
std::string IntPayload(int32_t value);
// i32 areaID, i32 gameID.
std::string ResponsePayload(int32_t areaId, int32_t gameId);
// string name, string url.
std::optional<std::string> NewWebPagePayload(const std::string& name, const std::string& url);
// u32 total length (text + 17), i32 id, 8 zero bytes, the URL and its NUL.
std::optional<std::string> NewDownloadTaskPayload(int32_t id, const std::string& url);
// i32 id, string name, string pic, string url, i32 categoryid.
std::optional<std::string> OpenSmallGamePayload(int32_t id, const std::string& name,
                                                const std::string& pic, const std::string& url,
                                                int32_t categoryId);
// string title, string url, i32 width, i32 height.
std::optional<std::string> WindowOpenPayload(const std::string& title, const std::string& url,
                                             int32_t width, int32_t height);
// u32 zero, i32 downType, the URL and its NUL.
std::optional<std::string> DownloadFilePayload(const std::string& url, int32_t downType);

}  // namespace bridge
