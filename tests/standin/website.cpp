/*
 * Serves a small game web site whose pages are put together as strings on each request.
 * ServeWebSite ties paths to page functions; these read the catalogue or the accounts, build a
 * body from shared pieces such as cards, tables and buttons, and pass it to Page, which adds the
 * frame, style and bridge script. In the browser, buttons go through toviCall to the ToviCom
 * object, or show a note when there is none. Game names are stored in code page 936 and converted
 * on the way out, while the pages themselves are UTF-8.
 */
#include "standin/website.h"

#include "common/checksum.h"
#include "common/textutil.h"
#include "platform/codepage.h"
#include "standin/markuptext.h"

#include <algorithm>
#include <memory>

namespace standin {
namespace {

std::string Html(std::string_view text) {
    return EscapeMarkup(text);
}

constexpr char kStyle[] = R"(
body { margin: 0; font-family: "WenQuanYi Zen Hei", "Microsoft YaHei", sans-serif; font-size: 14px;
       color: #333; background: #f4f7fb; }
.top { background: #2b7bd6; color: #fff; padding: 8px 16px; }
.top a { color: #fff; margin-right: 14px; text-decoration: none; }
.top .brand { font-weight: bold; font-size: 16px; }
.main { padding: 12px 16px; }
.foot { color: #999; font-size: 12px; padding: 8px 16px; }
h1 { font-size: 20px; margin: 4px 0 12px; }
.bar { margin-bottom: 10px; }
.bar a { margin-right: 10px; }
.bar .on { font-weight: bold; color: #d04a02; }
.games { display: flex; flex-wrap: wrap; gap: 12px; }
.game { width: 210px; background: #fff; border: 1px solid #d7e1ee; border-radius: 6px; padding: 8px; }
.game img { display: block; width: 200px; height: 150px; }
.game h3 { font-size: 15px; margin: 6px 0; }
table.list { border-collapse: collapse; background: #fff; }
table.list td, table.list th { border: 1px solid #d7e1ee; padding: 4px 10px; }
button { font: inherit; background: #ff8a00; color: #fff; border: 0; border-radius: 4px;
         padding: 4px 12px; cursor: pointer; }
li { margin: 8px 0; }
.note { color: #2b7bd6; min-height: 1.5em; }
form p { margin: 6px 0; }
)";

// Connects window.ToviCom when the client hosts the page; helpers for the buttons.
constexpr char kBridgeScript[] = R"(
(function () {
  function connect() {
    new QWebChannel(qt.webChannelTransport, function (channel) {
      window.ToviCom = channel.objects.ToviCom;
      document.documentElement.setAttribute('data-tovicom', 'ready');
      if (typeof window.onToviCom === 'function') window.onToviCom(window.ToviCom);
    });
  }
  if (!(window.qt && window.qt.webChannelTransport)) return;
  if (window.QWebChannel) { connect(); return; }
  var script = document.createElement('script');
  script.src = 'qrc:///qtwebchannel/qwebchannel.js';
  script.onload = connect;
  document.head.appendChild(script);
})();
function toviNote(text) {
  var note = document.getElementById('note');
  if (note) note.textContent = text;
}
function toviCall(action) {
  if (window.ToviCom) { action(window.ToviCom); return true; }
  toviNote('请在 Tovi 客户端中打开本页使用此功能。');
  return false;
}
function toviDownload(button) {
  var id = parseInt(button.getAttribute('data-id'), 10);
  var url = button.getAttribute('data-url');
  if (toviCall(function (com) { com.AddDownloadTask(id, url); }))
    toviNote('已将《' + button.getAttribute('data-name') + '》加入下载列表。');
}
)";

// Escapes the title but inserts body and script as they are, so callers must escape any text they
// put into those. The page's script follows the bridge in the same block; the bridge looks up
// window.onToviCom only once the channel is ready, so a page can still define it there.
HttpResponse Page(int status, const std::string& title, const std::string& body,
                  const std::string& script = {}) {
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
        "<title>" +
        Html(title) + "</title><style>" + kStyle + "</style><script>" + kBridgeScript + script +
        "</script></head><body>"
        "<div class=\"top\"><a class=\"brand\" href=\"/official/\">Tovi 游戏平台</a>"
        "<a href=\"/GameSearch.aspx?category=100\">新游推荐</a>"
        "<a href=\"/DoloadModelPage.aspx\">热门游戏</a>"
        "<a href=\"/MyHome.aspx\">我的主页</a>"
        "<a href=\"/help/\">帮助反馈</a><a href=\"/forum/\">论坛</a></div>"
        "<div class=\"main\"><p id=\"note\" class=\"note\"></p>" +
        body +
        "</div><div class=\"foot\">本地平台 · 示例数据，仅供体验</div>"
        "</body></html>\n";
    return HttpResponse::Text(status, std::move(html), "text/html; charset=utf-8");
}

// Use this wherever a name reaches a page, since the stored bytes are not UTF-8; the result still
// needs Html or a filter of its own.
std::string NameOf(const SampleGame& game) {
    return platform::Utf8FromCp936(game.name);
}

std::string PointsText(const SampleGame& game) {
    return game.needPoint == 0 ? "免费" : std::to_string(game.needPoint) + " Tovi点";
}

// Below 1 MB the size is rounded up to whole KB, so 1 byte shows as 1KB and 1500 bytes as 2KB.
// From 1 MB on it is rounded down: 1572864 bytes, one and a half MB, show as 1MB.
std::string SizeText(uint64_t bytes) {
    return bytes < 1024 * 1024 ? std::to_string((bytes + 1023) / 1024) + "KB"
                               : std::to_string(bytes / (1024 * 1024)) + "MB";
}

// The game's values travel in data attributes, which toviDownload reads back from the button. The
// onclick text is therefore the same for every game, and no name has to be quoted inside script.
std::string DownloadButton(const SampleGame& game) {
    return "<button class=\"download\" data-id=\"" + std::to_string(game.id) + "\" data-url=\"" +
           Html(game.zefUrl) + "\" data-name=\"" + Html(NameOf(game)) +
           "\" onclick=\"toviDownload(this)\">下载</button>";
}

std::string DetailLink(const SampleGame& game) {
    return "<a href=\"/GameDetail.aspx?id=" + std::to_string(game.id) + "\">" + Html(NameOf(game)) +
           "</a>";
}

std::string GameCards(const std::vector<const SampleGame*>& games) {
    std::string html = "<div class=\"games\">";
    for (const SampleGame* game : games) {
        html += "<div class=\"game\"><img src=\"/img/" + std::to_string(game->id) +
                "/head.png\" alt=\"\"><h3>" + DetailLink(*game) + "</h3><p>大小 " +
                SizeText(game->fileSize) + " · " + PointsText(*game) + "</p>" +
                DownloadButton(*game) + "</div>";
    }
    return html + "</div>";
}

std::string GameTable(const std::vector<const SampleGame*>& games) {
    std::string html =
        "<table class=\"list\"><tr><th>游戏名</th><th>大小</th><th>所需点数</th>"
        "<th></th></tr>";
    for (const SampleGame* game : games) {
        html += "<tr><td>" + DetailLink(*game) + "</td><td>" + SizeText(game->fileSize) +
                "</td><td>" + PointsText(*game) + "</td><td>" + DownloadButton(*game) +
                "</td></tr>";
    }
    return html + "</table>";
}

// The catalogue page: a category's games or a search's, sorted and shown as asked.
HttpResponse CataloguePage(const SampleCatalogue& catalogue, const HttpRequest& request) {
    // Points into the catalogue instead of copying games; the handler's shared pointer keeps the
    // catalogue alive while the page is built.
    std::vector<const SampleGame*> games;
    std::string title;
    const auto key = request.QueryParam("key");
    // A key parameter wins over category, even when it is empty; an empty key is found in every
    // name and so lists the whole catalogue.
    if (key) {
        title = "搜索：" + *key;
        // The key is converted once to the encoding of the stored names, so the search compares
        // bytes with bytes and need not convert each name.
        const std::string wanted = platform::Cp936FromUtf8(*key);
        for (const SampleGame& game : catalogue.games)
            if (game.name.find(wanted) != std::string::npos) games.push_back(&game);
    } else {
        // Stays 100 when stoi throws, so "category=abc" shows the same page as no category at all.
        // A number that names no category gets the 404 below instead.
        int id = 100;
        try {
            id = std::stoi(request.QueryParam("category").value_or("100"));
        } catch (...) {
        }
        const SampleCategory* category = catalogue.Category(id);
        if (!category) return Page(404, "没有这个分类", "<h1>没有这个分类</h1>");
        title = category->name;
        // Keeps the category's own order, which the page presents as popularity, and skips ids
        // that the catalogue does not hold.
        for (uint32_t gameId : category->games)
            if (const SampleGame* game = catalogue.Game(gameId)) games.push_back(game);
    }

    // An absent parameter compares unequal to the text, so the defaults are popularity order and
    // picture mode. Other values, such as "action=hot", give the defaults too.
    const bool byDate = request.QueryParam("action") == "date";
    const bool simple = request.QueryParam("model") == "simple";
    // Newest first by date (the highest id is the newest); the listed order is popularity.
    if (byDate)
        std::sort(games.begin(), games.end(),
                  [](const SampleGame* a, const SampleGame* b) { return a->id > b->id; });

    // Links to the same page with one parameter changed, as the client's sort buttons do.
    auto with = [&request](const std::string& name, const std::string& value) {
        // Rebuilds the query pair by pair, copying other parameters unchanged so that a search key
        // or category survives a change of sorting. From "category=100&model=simple", setting
        // action to date gives "category=100&model=simple&action=date", and setting model to an
        // empty value gives "category=100".
        std::string query;
        bool replaced = false;
        std::string_view rest = request.query;
        while (!rest.empty()) {
            const size_t amp = rest.find('&');
            std::string_view pair = rest.substr(0, amp);
            // A pair without "=" counts as a bare name: find returns npos and substr then takes
            // the whole pair.
            const bool same = pair.substr(0, pair.find('=')) == name;
            // The first match is replaced where it stands. Later duplicates fit neither branch and
            // drop out, as does every match when the new value is empty.
            if (same && !replaced && !value.empty()) {
                query += (query.empty() ? "" : "&") + name + "=" + value;
                replaced = true;
            } else if (!same && !pair.empty()) {
                query += (query.empty() ? "" : "&") + std::string(pair);
            }
            // No further "&" means this was the last pair; going on would add 1 to npos and remove
            // nothing, so the loop would never end.
            if (amp == std::string_view::npos) break;
            rest.remove_prefix(amp + 1);
        }
        // Reached with replaced still false when the parameter was not in the query, so it goes at
        // the end.
        if (!replaced && !value.empty()) query += (query.empty() ? "" : "&") + name + "=" + value;
        // Escaped here because option puts the result straight into an href attribute.
        return Html(request.path + "?" + query);
    };
    auto option = [](bool on, const std::string& href, const char* text) {
        return "<a href=\"" + href + "\"" + (on ? " class=\"on\"" : "") + ">" + text + "</a>";
    };
    // Picture mode is the absence of a model parameter, so its link passes an empty value to
    // remove it. The title is escaped here for the heading but handed on raw at the end, because
    // Page escapes it again for its own use.
    std::string body = "<h1>游戏库 - " + Html(title) + "</h1><div class=\"bar\">排序：" +
                       option(byDate, with("action", "date"), "按时间") +
                       option(!byDate, with("action", "hot"), "按人气") + " 显示：" +
                       option(!simple, with("model", ""), "大图模式") +
                       option(simple, with("model", "simple"), "列表模式") + "</div>";
    body += std::string("<p>当前排序：") + (byDate ? "按时间" : "按人气") + "，" +
            (simple ? "列表模式" : "大图模式") + "，共 " + std::to_string(games.size()) +
            " 款游戏。</p>";
    if (games.empty())
        body += "<p>没有找到游戏。</p>";
    else
        body += simple ? GameTable(games) : GameCards(games);
    return Page(200, "游戏库 - " + title, body);
}

HttpResponse DetailPage(const SampleCatalogue& catalogue, const HttpRequest& request) {
    // Stays null when the id is missing, is not a number or is unknown, so these cases share one
    // 404 page: the empty default makes stoul throw just as letters do.
    const SampleGame* game = nullptr;
    try {
        game = catalogue.Game(
            static_cast<uint32_t>(std::stoul(request.QueryParam("id").value_or(""))));
    } catch (...) {
    }
    if (!game) return Page(404, "没有这款游戏", "<h1>没有这款游戏</h1>");
    const std::string id = std::to_string(game->id);
    // The id can go into the RunGame script unquoted because it is printed from the game's number,
    // not copied from the request.
    const std::string body =
        "<h1>" + Html(NameOf(*game)) + "</h1><img src=\"/img/" + id +
        "/head.png\" alt=\"\"><p>游戏编号 " + id + " · 大小 " + SizeText(game->fileSize) + " · " +
        PointsText(*game) + "</p><p>" + DownloadButton(*game) +
        " <button onclick=\"toviCall(function (c) { c.RunGame(" + id +
        "); })\">运行</button></p><p>下载地址：<code>" + Html(game->zefUrl) + "</code></p>";
    return Page(200, NameOf(*game), body);
}

HttpResponse HotGamesPage(const SampleCatalogue& catalogue) {
    std::vector<const SampleGame*> games;
    // Takes the games in catalogue order, without sorting. The pointers let GameTable serve this
    // page and the catalogue page alike.
    for (const SampleGame& game : catalogue.games) games.push_back(&game);
    return Page(200, "热门游戏", "<h1>热门游戏排行</h1>" + GameTable(games));
}

// Names of the games by id, for scripts.
std::string GameNamesScript(const SampleCatalogue& catalogue) {
    // Produces a line such as: var toviGames = {"7": "Name", }; where the comma after the last
    // entry is valid in a script object.
    std::string script = "var toviGames = {";
    for (const SampleGame& game : catalogue.games) {
        std::string name;
        for (char c : NameOf(game)) {
            // Quotes and backslashes would break the script string, and angle brackets could end
            // the script element, so they are dropped from the name. Testing single bytes is
            // enough in UTF-8: bytes of a multi-byte character are 0x80 or above and never equal
            // one of these.
            if (c == '"' || c == '\\' || c == '<' || c == '>') continue;
            name += c;
        }
        script += "\"" + std::to_string(game.id) + "\": \"" + name + "\", ";
    }
    return script + "};\n";
}

// Fills the page once the bridge reports the client object. Id lists arrive joined by "|", and
// toviGameList turns "3|7" into names, showing the plain number for an id missing from toviGames.
// The user line needs at least 7 fields and a first field other than "0"; otherwise it says that
// nobody is signed in. The fields are written through textContent, so markup in them is not
// interpreted.
constexpr char kMyHomeScript[] = R"(
function toviGameList(ids) {
  if (!ids) return '没有';
  return ids.split('|').map(function (id) { return toviGames[id] || ('游戏 ' + id); }).join('、');
}
window.onToviCom = function (com) {
  com.GetLoginUserInfo(function (text) {
    var f = (text || '').split('|');
    document.getElementById('user').textContent = f.length >= 7 && f[0] !== '0'
        ? f[1] + '，' + f[3] + '级，在线 ' + f[4] + ' 小时，Tovi点 ' + f[5]
        : '尚未登录';
  });
  com.GetInstalledGameList(0, function (ids) {
    document.getElementById('installed').textContent = toviGameList(ids);
  });
  com.GetDownedGameList(function (ids) {
    document.getElementById('downloaded').textContent = toviGameList(ids);
  });
  com.GetEncodePage(location.origin + '/Notice.aspx', function (text) {
    if (text) document.getElementById('notice').textContent = text;
  });
};
)";

// Without the client onToviCom is not called, so the placeholder texts given here stay visible.
// The script needs toviGames, which is why the names are sent along with it.
HttpResponse MyHomePage(const SampleCatalogue& catalogue) {
    return Page(200, "我的主页",
                "<h1>我的主页</h1><p id=\"notice\"></p>"
                "<p>用户：<span id=\"user\">请在 Tovi 客户端中查看</span></p>"
                "<p>已安装的游戏：<span id=\"installed\">-</span></p>"
                "<p>下载过的游戏：<span id=\"downloaded\">-</span></p>"
                "<p><button onclick=\"toviCall(function (c) { c.SkipLable(0x1000A); })\">"
                "我的游戏</button></p>",
                GameNamesScript(catalogue) + kMyHomeScript);
}

// Gathers the different ways a page can open another: a new-window link, window.open, a page that
// closes itself, a path without a page, and calls to the client object. Outside the client the
// last kind just shows the note from toviCall.
HttpResponse OfficialPage() {
    return Page(
        200, "Tovi 官方网站",
        "<h1>欢迎来到 Tovi 官方网站</h1><p>在这里下载游戏、参加活动、结识玩家。</p><ul>"
        "<li><a href=\"/help/\" target=\"_blank\">在新窗口打开帮助反馈</a></li>"
        "<li><button onclick=\"window.open('/forum/')\">用 window.open 打开论坛</button></li>"
        "<li><a href=\"/closeself.html\" target=\"_blank\">打开一个会自己关闭的页面</a></li>"
        "<li><a href=\"/no-such-page.html\">一个不存在的页面</a></li>"
        "<li><button onclick=\"toviCall(function (c) { c.OpenNewPage('帮助反馈', "
        "location.origin + '/help/'); })\">在客户端中打开帮助</button></li>"
        "<li><button onclick=\"toviCall(function (c) { c.WindowOpen('迷你首页', "
        "location.origin + '/', 560, 420); })\">弹出迷你首页</button></li>"
        "<li><button onclick=\"toviCall(function (c) { c.SkipLable(0x1000A); })\">"
        "查看我的游戏</button></li></ul>");
}

HttpResponse MiniHomePage(const SampleCatalogue& catalogue) {
    std::string list;
    for (const SampleGame& game : catalogue.games)
        list += "<li>" + DetailLink(game) + " " + DownloadButton(game) + "</li>";
    return Page(200, "迷你首页",
                "<h1>Tovi 迷你首页</h1><p>今日推荐：</p><ul>" + list +
                    "</ul><p><a href=\"/official/\" target=\"_blank\">访问官方网站</a></p>");
}

// Waits for the load event, so the window closes only after the page has finished loading.
HttpResponse CloseSelfPage() {
    return Page(200, "即将关闭", "<h1>本页会关闭自己的窗口</h1>",
                "window.addEventListener('load', function () { window.close(); });\n");
}

HttpResponse RegisterPage(AccountSite& accounts, const HttpRequest& request) {
    const auto name = request.QueryParam("username");
    const auto password = request.QueryParam("password");
    const std::string form =
        "<form method=\"get\" action=\"/v1/Register.Aspx\"><p>用户名：<input name=\"username\">"
        "</p><p>密码：<input name=\"password\" type=\"password\"></p><p><button "
        "type=\"submit\">注册</button></p></form>";
    // No parameter at all means a first visit and shows the bare form. Once either one is present
    // the form counts as sent, and a missing or empty field brings it back with a request to fill
    // in both.
    if (!name && !password)
        return Page(200, "注册新用户", "<h1>注册新用户</h1><p>新用户奖励1000Tovi点。</p>" + form);
    if (!name || name->empty() || !password || password->empty())
        return Page(200, "注册新用户", "<h1>注册新用户</h1><p>请填写用户名和密码。</p>" + form);
    // The password is converted to code page 936 before it is stored, while the name is passed on
    // as received. An id of 0 means the name is taken.
    const uint32_t id = accounts.Register(*name, platform::Cp936FromUtf8(*password));
    if (id == 0)
        return Page(200, "注册新用户", "<h1>注册新用户</h1><p>用户名已被使用。</p>" + form);
    return Page(200, "注册成功",
                "<h1>注册成功</h1><p>" + Html(*name) + "，您的用户编号是 " + std::to_string(id) +
                    "。现在可以在客户端登录了。</p>");
}

// Looks nothing up and sends nothing: every non-empty name gets the same confirmation, and an
// empty or missing one gets the form.
HttpResponse FindPasswordPage(const HttpRequest& request) {
    const auto name = request.QueryParam("username");
    if (name && !name->empty())
        return Page(
            200, "忘记密码",
            "<h1>忘记密码</h1><p>已将找回密码的方法发送到 " + Html(*name) + " 的注册邮箱。</p>");
    return Page(200, "忘记密码",
                "<h1>忘记密码</h1><form method=\"get\" action=\"/v1/FindPassword.aspx\"><p>"
                "用户名：<input name=\"username\"></p><p><button type=\"submit\">找回密码"
                "</button></p></form>");
}

// The account site's sign-in: the settings page of the account, or on to `forward` (Base64)
// when it is a page of this site.
HttpResponse AccountLoginPage(const AccountSite& accounts, HttpServer* site,
                              const HttpRequest& request) {
    const std::string name = request.QueryParam("username").value_or("");
    // The password comes hex-encoded and XORed in the query and must be decoded before Verify
    // compares it. Missing parameters become empty strings and take the same path to the failure
    // page as wrong ones.
    const std::string password = HexDecodeXor(request.QueryParam("password").value_or("").c_str());
    const auto account = accounts.Verify(name, password);
    if (!account) return Page(200, "用户配置", "<h1>登录失败</h1><p>用户名或密码错误。</p>");
    if (auto forward = request.QueryParam("forward")) {
        const std::string target = Base64Decode(forward->c_str());
        // Handled only after the account has been verified, so a failed sign-in never redirects.
        const std::string origin = site->Url("/");
        // Tests whether the target begins with this site's own address; a shorter target compares
        // unequal. Anything else is ignored and the settings page is shown, as if no forward had
        // been given.
        if (target.compare(0, origin.size(), origin) == 0) {
            HttpResponse response =
                Page(302, "跳转", "<p><a href=\"" + Html(target) + "\">继续</a></p>");
            response.headers.emplace_back("Location", target);
            return response;
        }
    }
    return Page(200, "用户配置",
                "<h1>用户配置</h1><p>用户名：" + Html(account->name) + "</p><p>用户编号：" +
                    std::to_string(account->userId) + "</p><p>头像：<img src=\"/photo/" +
                    std::to_string(account->userId) +
                    ".png\" alt=\"\"></p><p><a href=\"/v1/FindPassword.aspx?username=" +
                    PercentEscapeString(account->name.c_str()) + "\">修改密码</a></p>");
}

}  // namespace

void ServeWebSite(HttpServer& server, const SampleCatalogue& catalogue, AccountSite accounts) {
    // One constant copy is shared by the handlers, so the caller's catalogue may change or go away
    // after this call without affecting the pages.
    auto shared = std::make_shared<const SampleCatalogue>(catalogue);
    // Registration and sign-in capture the same object, so an account created on one page can sign
    // in on the other.
    auto account = std::make_shared<AccountSite>(std::move(accounts));
    // A plain pointer, because the sign-in handler asks for the site's address at request time;
    // the server must still exist whenever that handler runs.
    HttpServer* site = &server;
    server.Route(webpath::kGameSearch,
                 [shared](const HttpRequest& r) { return CataloguePage(*shared, r); });
    server.Route(webpath::kGameDetail,
                 [shared](const HttpRequest& r) { return DetailPage(*shared, r); });
    server.Route(webpath::kHotGames,
                 [shared](const HttpRequest&) { return HotGamesPage(*shared); });
    server.Route(webpath::kMyHome, [shared](const HttpRequest&) { return MyHomePage(*shared); });
    server.Route(webpath::kMiniSite,
                 [shared](const HttpRequest&) { return MiniHomePage(*shared); });
    server.Route(webpath::kOfficialSite, [](const HttpRequest&) { return OfficialPage(); });
    server.Route(webpath::kHelp, [](const HttpRequest&) {
        return Page(200, "帮助反馈",
                    "<h1>帮助反馈</h1><p>下载、安装或运行游戏遇到问题？请在论坛留言，"
                    "或在游戏图标上使用“报错”按钮。</p><p><a href=\"/forum/\">前往论坛</a></p>");
    });
    server.Route(webpath::kForum, [](const HttpRequest&) {
        return Page(200, "Tovi 论坛",
                    "<h1>Tovi 玩家论坛</h1><ul><li>新手指南：如何下载第一款游戏</li>"
                    "<li>《星际远征》通关心得</li></ul>");
    });
    server.Route(webpath::kActivity, [](const HttpRequest&) {
        return Page(200, "Tovi活动", "<h1>Tovi活动</h1><p>本周下载任意游戏，即送100Tovi点。</p>");
    });
    server.Route(webpath::kCloseSelf, [](const HttpRequest&) { return CloseSelfPage(); });
    server.Route(webpath::kNotice, [](const HttpRequest&) {
        // Sent as hex text rather than as a page: the home page script fetches it through the
        // client's GetEncodePage and shows the text that call returns.
        return HttpResponse::Text(200, HexEncodeXor(platform::Cp936FromUtf8(kNoticeText).c_str()));
    });
    server.Route(webpath::kRegister,
                 [account](const HttpRequest& r) { return RegisterPage(*account, r); });
    server.Route(webpath::kFindPassword, [](const HttpRequest& r) { return FindPasswordPage(r); });
    server.Route(webpath::kAccountLogin, [account, site](const HttpRequest& r) {
        return AccountLoginPage(*account, site, r);
    });
    // The prefix "/" fits every path, so this relies on the server preferring the routes above.
    // Going through Page keeps the menu on the error page.
    server.RoutePrefix("/", [](const HttpRequest&) {
        return Page(404, "无法找到该网页",
                    "<h1>404 - 无法找到该网页</h1><p><a href=\"/official/\">"
                    "返回首页</a></p>");
    });
}

}  // namespace standin
