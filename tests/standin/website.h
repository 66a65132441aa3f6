#pragma once
// The platform's web pages as the stand-in serves them on an HttpServer: plain HTML in Chinese
// (UTF-8, declared), a little CSS, no outside resources.  Pages that drive the client call the
// bridge object `ToviCom`; the client offers it over QWebChannel, so every page carries a small
// script that, when `qt.webChannelTransport` exists, loads qrc:///qtwebchannel/qwebchannel.js
// (unless QWebChannel is there already) and sets window.ToviCom from channel.objects.ToviCom.
// Methods that answer (GetLoginUserInfo and the game lists) take a callback as their last
// argument, as QWebChannel hands results back.  Outside the client the pages say so instead.
//
// Game-info site (the catalogue and the game pages):
//   /GameSearch.aspx       ?category=<id> or ?key=<text>, with "&action=date" or "&action=hot"
//                          (sort by date or popularity) and "&model=simple" (list view); each
//                          game has a download button calling ToviCom.AddDownloadTask(id, zef)
//   /DoloadModelPage.aspx  hot games;  /GameDetail.aspx?id=<id>  one game
//   /MyHome.aspx           the user's home page: user, installed and downloaded games
//   /GetToviActivity.aspx  activities
//   /Notice.aspx           the day's notice, hex-scrambled with the page key as the bridge's
//                          GetEncodePage reads it (MyHome shows it through the bridge)
// Sites of the platform:
//   /                      the mini site (mini home page)
//   /official/             official site: new windows (target=_blank, window.open), bridge calls
//   /help/, /forum/        help and feedback, the help forum
//   /closeself.html        a page that closes its own window
// Account site:
//   /v1/Register.Aspx      registration form; with username and password it registers
//   /v1/FindPassword.aspx  forgot-password form
//   /service/tovi/login.aspx?username=&password=<hex scrambled>[&forward=<base64 URL>]
//                          signs in: the account settings page, or on to `forward` on this site
// Any other path answers 404 with a page of its own.

#include "standin/accountsite.h"
#include "standin/httpserver.h"
#include "standin/samplecatalogue.h"

namespace standin {

namespace webpath {
inline constexpr char kMiniSite[] = "/";
inline constexpr char kOfficialSite[] = "/official/";
inline constexpr char kHelp[] = "/help/";
inline constexpr char kForum[] = "/forum/";
inline constexpr char kCloseSelf[] = "/closeself.html";
inline constexpr char kGameSearch[] = "/GameSearch.aspx";
inline constexpr char kHotGames[] = "/DoloadModelPage.aspx";
inline constexpr char kGameDetail[] = "/GameDetail.aspx";
inline constexpr char kMyHome[] = "/MyHome.aspx";
inline constexpr char kActivity[] = "/GetToviActivity.aspx";
inline constexpr char kNotice[] = "/Notice.aspx";
inline constexpr char kRegister[] = "/v1/Register.Aspx";
inline constexpr char kFindPassword[] = "/v1/FindPassword.aspx";
inline constexpr char kAccountLogin[] = "/service/tovi/login.aspx";
}  // namespace webpath

// Routes the pages on `server`; they show `catalogue` (names in the system code page, as the
// catalogue keeps them) and register and check accounts of `accounts` (a handle on its state).
// The routes keep what they need alive.
void ServeWebSite(HttpServer& server, const SampleCatalogue& catalogue, AccountSite accounts);

// The notice that /Notice.aspx carries (UTF-8).
inline constexpr char kNoticeText[] = "今日公告：新游《星际远征》免费下载，登录即送100Tovi点。";

}  // namespace standin
