/*
 * Turns calls from a page into requests to the client program, or into HTTP and machine queries,
 * and reports the result as S_OK or S_FALSE. Texts pass through RequestText and a payload builder,
 * and SendToClient then finds the window and delivers; a text or payload that cannot be built ends
 * the call before anything is sent. After that the paths differ: download and run requests fall
 * back to starting the program, queries read a shared block once the request is delivered, and
 * page and window requests just report failure. The methods share settings_ alone and do not
 * change it.
 */
#include "tovicom.h"

#include "installreport.h"
#include "launcher.h"
#include "mainwindow.h"
#include "requests.h"
#include "tovibridge.h"

#include "common/bridgecodes.h"
#include "common/checksum.h"
#include "common/hardware.h"
#include "common/httpget.h"
#include "common/textutil.h"
#include "platform/platformsettings.h"

namespace bridge {
namespace {

constexpr int kHttpTimeoutMs = 2000;
// A scrambled page is two hex digits a byte; pages are small, this leaves ample room.
constexpr uint64_t kMaxEncodedPageBytes = 1u << 20;

int32_t Result(bool ok) {
    return ok ? TOVI_S_OK : TOVI_S_FALSE;
}

// A callback in the settings takes precedence over the machine's own address. The reported length
// is capped at the buffer size, so a length above 1024 cannot make the string read past the
// buffer.
std::string MacAddressText(const BridgeSettings& settings) {
    if (settings.macAddressText) return settings.macAddressText();
    char buffer[1024] = {};
    const size_t length = GetMacAddressText(buffer, sizeof buffer);
    return std::string(buffer, std::min(length, sizeof buffer));
}

}  // namespace

// True needs both a window and the outcome kDelivered, so any other outcome looks the same to
// callers as having no client.
bool CToviCom::SendToClient(uint32_t code, const std::string& payload) const {
    const auto window = FindMainWindow(settings_);
    return window && SendRequest(*window, code, payload, settings_.requestTimeoutMs) ==
                         SendOutcome::kDelivered;
}

// A missing payload ends the call without a launch, because the same text would be incomplete on
// the command line too. Any failed delivery leads to the launch, and S_OK then means that
// LaunchMainProgram succeeded, not that a client took the request.
int32_t CToviCom::SendOrLaunch(uint32_t code, const std::optional<std::string>& payload,
                               const std::vector<std::string>& arguments) const {
    if (!payload) return TOVI_S_FALSE;  // a text no request can carry whole
    if (SendToClient(code, *payload)) return TOVI_S_OK;
    return Result(LaunchMainProgram(settings_, arguments));
}

// The block is read only after delivery, so text left in it earlier is not taken for an answer
// when the request failed.
Text CToviCom::Ask(uint32_t code, const std::string& payload, const std::string& block) const {
    if (!SendToClient(code, payload)) return std::nullopt;
    return ReadSharedText(block);
}

// The launch arguments are built even when the URL was refused. The empty text from value_or only
// keeps that step valid: payload is null then, and SendOrLaunch returns before using the
// arguments.
int32_t CToviCom::AddDownloadTask(int32_t id, std::u16string_view zefurl) const {
    const auto url = RequestText(zefurl);
    const auto payload = url ? NewDownloadTaskPayload(id, *url) : std::nullopt;
    return SendOrLaunch(bridgecode::kNewDownloadTask, payload,
                        {"-download", "-url", url.value_or(""), "-id", std::to_string(id)});
}

int32_t CToviCom::RunGame(int32_t gameId) const {
    return SendOrLaunch(bridgecode::kRunGame, IntPayload(gameId),
                        {"-rungame", "-id", std::to_string(gameId)});
}

// This call has no task id, so the command line carries "-id 0" and adds the type, which
// AddDownloadTask does not pass.
int32_t CToviCom::DownloadFile(std::u16string_view zefurl, int32_t downType) const {
    const auto url = RequestText(zefurl);
    const auto payload = url ? DownloadFilePayload(*url, downType) : std::nullopt;
    return SendOrLaunch(
        bridgecode::kDownloadFile, payload,
        {"-download", "-url", url.value_or(""), "-id", "0", "-type", std::to_string(downType)});
}

// S_OK is returned even when no list was found; callers must test gameList for null. The fallback
// runs when Ask gives null, whether delivery or reading the block failed, and it does not take cid
// into account.
int32_t CToviCom::GetInstalledGameList(int32_t cid, Text& gameList) const {
    gameList = Ask(bridgecode::kGetInstallGames, IntPayload(cid), settings_.installGamesBlock);
    if (gameList) return TOVI_S_OK;
    const auto ids = InstalledGamesWithoutClient(settings_);
    gameList = ids ? Text(AnsiToWide(*ids)) : std::nullopt;
    return TOVI_S_OK;
}

int32_t CToviCom::GetDownedGameList(Text& gameList) const {
    gameList = Ask(bridgecode::kGetDownGames, {}, settings_.downGamesBlock);
    return TOVI_S_OK;
}

int32_t CToviCom::GetLoginUserInfo(Text& userInfo) const {
    userInfo = Ask(bridgecode::kGetUserInfos, {}, settings_.userInfoBlock);
    return TOVI_S_OK;
}

// The call also wants a buffer for a name, but only the numeric code reaches the caller.
int32_t CToviCom::GetOS(int32_t& os) const {
    char name[64] = {};
    os = GetOsVersionCode(name, sizeof name);
    return TOVI_S_OK;
}

// Both texts must convert before a payload is built, and the && keeps a null payload from being
// dereferenced. Without a client the answer is S_FALSE; nothing is launched.
int32_t CToviCom::OpenNewPage(std::u16string_view name, std::u16string_view url) const {
    const auto n = RequestText(name);
    const auto u = RequestText(url);
    const auto payload = n && u ? NewWebPagePayload(*n, *u) : std::nullopt;
    return Result(payload && SendToClient(bridgecode::kNewWebPage, *payload));
}

int32_t CToviCom::OpenSmallGame(int32_t id, std::u16string_view name, std::u16string_view pic,
                                std::u16string_view url, int32_t categoryId) const {
    const auto n = RequestText(name);
    const auto p = RequestText(pic);
    const auto u = RequestText(url);
    const auto payload =
        n && p && u ? OpenSmallGamePayload(id, *n, *p, *u, categoryId) : std::nullopt;
    return Result(payload && SendToClient(bridgecode::kOpenSmallGame, *payload));
}

int32_t CToviCom::SkipLable(int32_t pageIndex) const {
    return Result(SendToClient(bridgecode::kSkipLable, IntPayload(pageIndex)));
}

int32_t CToviCom::WindowOpen(std::u16string_view title, std::u16string_view url, int32_t width,
                             int32_t height) const {
    const auto t = RequestText(title);
    const auto u = RequestText(url);
    const auto payload = t && u ? WindowOpenPayload(*t, *u, width, height) : std::nullopt;
    return Result(payload && SendToClient(bridgecode::kWindowOpen, *payload));
}

int32_t CToviCom::Response(int32_t areaId, int32_t gameId) const {
    return Result(SendToClient(bridgecode::kResponse, ResponsePayload(areaId, gameId)));
}

// Each exit returns S_OK, so null in outString is the only sign of a refused address or a failed
// fetch. It is cleared first so that the early returns leave no old text behind.
int32_t CToviCom::GetEncodePage(std::u16string_view url, Text& outString) const {
    outString = std::nullopt;
    // Only the platform's own sites may hand a page to the client's pages through here.
    if (!platform::IsConfiguredOrigin(WideToUtf8(url))) return TOVI_S_OK;
    HttpLimits limits;
    limits.connectTimeoutMs = kHttpTimeoutMs;
    limits.maxTextBody = kMaxEncodedPageBytes;
    limits.maxRedirects = 0;  // a redirect could leave the configured sites
    std::u16string reply;
    if (!HttpGetText(std::u16string(url), reply, limits)) return TOVI_S_OK;
    // The decoder takes a narrow string, so the reply is narrowed first; the decoded bytes are
    // text in the ANSI code page and are widened again for the page.
    const std::string hex = WideToAnsi(reply);
    outString = AnsiToWide(HexDecodeXor(hex.c_str()));
    return TOVI_S_OK;
}

int32_t CToviCom::GetCPUID(Text& outString) const {
    outString = GetCpuIdString();
    return TOVI_S_OK;
}

// The address and the host are checked before any connection is made. Port 80 applies when the
// setting names none, and S_OK means that the GET succeeded: the reply's content is not looked at.
int32_t CToviCom::SendInstallMsg(int32_t pid) const {
    const std::string mac = MacAddressText(settings_);
    if (mac.empty()) return TOVI_S_FALSE;
    const auto host = platform::ParseHostPort(settings_.installReportHost, 80);
    if (!host) return TOVI_S_FALSE;
    const std::string url = "http://" + host->host + ":" + std::to_string(host->port) +
                            InstallReportTarget(BuildInstallReport(pid, mac));
    std::u16string reply;
    return Result(HttpGetText(AnsiToWide(url), reply, kHttpTimeoutMs));
}

}  // namespace bridge
