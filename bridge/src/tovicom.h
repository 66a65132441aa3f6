#pragma once
// CToviCom: the scriptable object's fifteen methods.  Each turns a page's call into one request
// to the running client (found anew for every call), or, without a client, starts it or reads
// its files; two methods do their own HTTP work and two describe the machine.
//
// Results are only S_OK (0) or S_FALSE (1).  Text results are nullopt for the null string.
// The object keeps nothing between calls; any thread may call it, several at a time.

#include "bridgesettings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bridge {

using Text = std::optional<std::u16string>;

class CToviCom {
public:
    explicit CToviCom(BridgeSettings settings) : settings_(std::move(settings)) {}

    int32_t AddDownloadTask(int32_t id, std::u16string_view zefurl) const;
    int32_t RunGame(int32_t gameId) const;
    int32_t GetInstalledGameList(int32_t cid, Text& gameList) const;
    int32_t GetDownedGameList(Text& gameList) const;
    int32_t GetOS(int32_t& os) const;
    int32_t OpenNewPage(std::u16string_view name, std::u16string_view url) const;
    int32_t OpenSmallGame(int32_t id, std::u16string_view name, std::u16string_view pic,
                          std::u16string_view url, int32_t categoryId) const;
    int32_t SkipLable(int32_t pageIndex) const;
    int32_t GetLoginUserInfo(Text& userInfo) const;
    int32_t WindowOpen(std::u16string_view title, std::u16string_view url, int32_t width,
                       int32_t height) const;
    int32_t GetEncodePage(std::u16string_view url, Text& outString) const;
    int32_t DownloadFile(std::u16string_view zefurl, int32_t downType) const;
    int32_t Response(int32_t areaId, int32_t gameId) const;
    int32_t GetCPUID(Text& outString) const;
    int32_t SendInstallMsg(int32_t pid) const;

private:
    // Sends to the client's window; false when there is none (or it has gone).
    bool SendToClient(uint32_t code, const std::string& payload) const;
    // Sends, or starts the client with `arguments` when it is not running.
    int32_t SendOrLaunch(uint32_t code, const std::optional<std::string>& payload,
                         const std::vector<std::string>& arguments) const;
    // Sends and reads the answer block; null without a client.
    Text Ask(uint32_t code, const std::string& payload, const std::string& block) const;

    BridgeSettings settings_;
};

}  // namespace bridge
