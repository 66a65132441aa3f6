// The bridge object as the client's web pages get it: the built library registered with
// tovi-regsvr32 in the test's registry store, created by the pages' host, offered over
// QWebChannel to the stand-in's pages, talking to a test main window.

#include "bridgefixture.h"
#include "pagetestsupport.h"

#include "ui/bridge/bridgehost.h"
#include "ui/bridge/tovicomobject.h"
#include "ui/pages/webexplorer.h"

#include "common/sharedata.h"
#include "platform/codepage.h"
#include "platform/copydata.h"
#include "platform/platformsettings.h"
#include "platform/registry.h"
#include "platform/sharedmemory.h"
#include "standin/accountsite.h"
#include "standin/httpserver.h"
#include "standin/samplecatalogue.h"
#include "standin/website.h"
#include "tempdir.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>
#include <QWebEngineLoadingInfo>

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

namespace {

namespace fs = std::filesystem;
using pagetest::SpinUntil;

const std::string kLibrary = std::string(TOVI_DIST_DIR) + "/libtovibridge.so";
constexpr uint32_t kNewWebPage = 0x500;
constexpr uint32_t kNewDownloadTask = 0x502;
constexpr uint32_t kGetInstallGames = 0x505;
constexpr const char* kAppKey = "HKCU\\SOFTWARE\\KyoSoft\\Tovi";

// The client's main window as the bridge meets it, with the client's own block names; the
// installed-games answer block holds `installedGames`.
bridge::BridgeSettings ClientBlocks() {
    bridge::BridgeSettings settings;
    settings.shareBlock = kShareDataBlockName;
    return settings;
}

class TestMainWindow : public bridgetest::TestClient {
public:
    TestMainWindow() : TestClient(ClientBlocks()) {}

    bool Start(const std::string& installedGames) {
        return SetAnswer(ClientBlocks().installGamesBlock, installedGames) && TestClient::Start();
    }

    std::vector<platform::CopyDataRequest> RequestsOf(uint32_t code) const {
        std::vector<platform::CopyDataRequest> found;
        for (const auto& r : Requests())
            if (r.code == code) found.push_back(r);
        return found;
    }
};

uint32_t U32At(const std::string& bytes, size_t offset) {
    uint32_t v = 0;
    if (offset + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

// The {u16 length, bytes} strings of a serialized payload, in order.
std::vector<std::string> CountedStrings(const std::string& bytes, int count) {
    std::vector<std::string> texts;
    size_t at = 0;
    for (int i = 0; i < count && at + 2 <= bytes.size(); ++i) {
        const size_t n = static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8;
        texts.push_back(bytes.substr(at + 2, n));
        at += 2 + n;
    }
    return texts;
}

// Registers the built library in this process's registry store, as the client does at start.
bool RegisterLibrary() {
    return QProcess::execute(QStringLiteral(TOVI_DIST_DIR "/tovi-regsvr32"),
                             {QStringLiteral("/s"), QString::fromStdString(kLibrary)}) == 0;
}

class ToviComTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The registry store and the runtime folder are the test's own, before anything reads
        // them; the pages' host accepts the program folder's library.
        static testsupport::TempDir config;
        static testsupport::TempDir runtime;
        ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        ClientBridgeHost().SetProgramFolder(TOVI_DIST_DIR);
        pagetest::EnsureClientSkin();
    }

    void SetUp() override {
        ASSERT_TRUE(RegisterLibrary());
        catalogue = standin::SampleCatalogue::Default();
        ASSERT_GE(catalogue.games.size(), 2u);
        catalogue.games[0].zefUrl = "http://127.0.0.1:1/games/first game.zef";
        accounts = std::make_unique<standin::AccountSite>(site);
        standin::ServeWebSite(site, catalogue, *accounts);
        site.Route("/framehost.html", [this](const standin::HttpRequest&) {
            return standin::HttpResponse::Text(200, FrameHostPage(), "text/html; charset=utf-8");
        });
        site.Route("/frame.html", [](const standin::HttpRequest&) {
            return standin::HttpResponse::Text(200, kFramePage, "text/html; charset=utf-8");
        });
        site.Route("/leave.html", [](const standin::HttpRequest&) {
            return standin::HttpResponse::Text(200, kLeavingPage, "text/html; charset=utf-8");
        });
        site.Route("/foreign.html", [](const standin::HttpRequest&) {
            return standin::HttpResponse::Text(200, ForeignPage(), "text/html; charset=utf-8");
        });
        site.Route("/own.html", [](const standin::HttpRequest&) {
            return standin::HttpResponse::Text(200, kOwnPage, "text/html; charset=utf-8");
        });
        site.Route("/nocontent", [](const standin::HttpRequest&) {
            return standin::HttpResponse::Text(204, "");
        });
        site.Route("/file.bin", [](const standin::HttpRequest&) { return Download(); });
        site.Route("/to-other", [this](const standin::HttpRequest&) {
            standin::HttpResponse moved = standin::HttpResponse::Text(302, "");
            moved.headers.emplace_back("Location", OtherOrigin("/official/"));
            return moved;
        });
        site.ScriptFault("/never", standin::HttpFault::Silent(), -1);
        // Answers the server holds while the test's gate is closed.
        site.Route("/held.html", [this](const standin::HttpRequest&) {
            held.Wait();
            return standin::HttpResponse::Text(200, kOwnPage, "text/html; charset=utf-8");
        });
        site.Route("/held-nocontent", [this](const standin::HttpRequest&) {
            held.Wait();
            return standin::HttpResponse::Text(204, "");
        });
        site.Route("/held-file.bin", [this](const standin::HttpRequest&) {
            held.Wait();
            return Download();
        });
        site.Route("/probe.html", [](const standin::HttpRequest&) {
            return standin::HttpResponse::Text(200, ProbePage(), "text/html; charset=utf-8");
        });
        site.Route("/found", [](const standin::HttpRequest&) {
            return standin::HttpResponse::Text(204, "");
        });
        site.Route("/encoded", [](const standin::HttpRequest&) {
            return standin::HttpResponse::Text(200, "0a1b2c3d", "text/plain");
        });
        ASSERT_TRUE(site.Start());
        // Only the game-info site is the platform's here; the same server under another name
        // is another origin.
        testsupport::WriteFile(dir.File("platform.ini"),
                               "[Platform]\nGameInfoSite=" + site.Url("") + "\nAccountSite=" +
                                   site.Url("") + "\nMiniSite=" + site.Url("") + "\n");
        platform::SetPlatformSettingsFile(dir.File("platform.ini"));
        installedGames =
            std::to_string(catalogue.games[0].id) + "|" + std::to_string(catalogue.games[1].id);
        ASSERT_TRUE(window.Start(installedGames));
        view = std::make_unique<CWebExplorer>();
        view->resize(800, 600);
        view->show();
        QObject::connect(view->Page(), &QWebEnginePage::loadingChanged,
                         [this](const QWebEngineLoadingInfo& i) {
                             if (i.status() != QWebEngineLoadingInfo::LoadStartedStatus)
                                 ++loadsEnded;
                         });
    }
    void TearDown() override {
        held.Open();
        view.reset();
        platform::SetPlatformSettingsFile("");
        site.Stop();
    }

    // A file the browser downloads rather than shows.
    static standin::HttpResponse Download() {
        standin::HttpResponse file =
            standin::HttpResponse::Text(200, "bytes", "application/octet-stream");
        file.headers.emplace_back("Content-Disposition", "attachment; filename=\"file.bin\"");
        return file;
    }

    std::string OtherOrigin(const std::string& path) const {
        std::string url = site.Url(path);
        return url.replace(url.find("127.0.0.1"), 9, "localhost");
    }

    // Loads a page of another origin and waits until it has loaded; it has no transport at all.
    void OpenForeign(const std::string& url) {
        view->Navigate(QString::fromStdString(url));
        ASSERT_TRUE(SpinUntil([&] {
            return Js("location.href") == QString::fromStdString(url) &&
                   Js("document.readyState") == "complete";
        })) << url;
        EXPECT_EQ(Js("typeof window.qt").toString(), "undefined");
    }

    // Loads the page and waits until its script has connected to the channel.
    void Open(const std::string& url) {
        view->Navigate(QString::fromStdString(url));
        ASSERT_TRUE(SpinUntil([&] {
            return view->url() == QUrl(QString::fromStdString(url)) &&
                   Js("document.documentElement && "
                      "document.documentElement.getAttribute('data-tovicom')") == "ready";
        })) << url;
    }

    // The value of a script in the page (waits for it).
    QVariant Js(const QString& script) {
        bool done = false;
        QVariant value;
        view->Page()->runJavaScript(script, [&](const QVariant& v) {
            value = v;
            done = true;
        });
        if (!SpinUntil([&] { return done; }))
            ADD_FAILURE() << "no answer: " << script.toStdString();
        return value;
    }

    CToviComObject* Bridge() const { return view->Page()->findChild<CToviComObject*>(); }

    // Runs a script in the page (for a table of steps).
    std::function<void()> Script(const QString& script) {
        return [this, script] { Js(script + "; 1"); };
    }

    // A call from the page's script and its callback's answer.
    bool CallAndWaitForTheAnswer() {
        Js("window.answer = null;"
           "ToviCom.GetInstalledGameList(0, function (text) { window.answer = text; }); 1");
        return SpinUntil([&] { return Js("window.answer").toString() == installedGames.c_str(); });
    }

    // Waits until the server has had one more request for `path` than `before`.
    bool WaitForRequest(const std::string& path, size_t before) {
        return SpinUntil([&] { return site.RequestsFor(path).size() > before; });
    }

    std::string FrameHostPage() const {
        return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><script>"
               "window.frames_seen = {};"
               "window.addEventListener('message', function (e) {"
               "  window.frames_seen[e.data.name] = e.data; });"
               "</script></head><body>"
               "<iframe src=\"/frame.html#same\"></iframe><iframe src=\"" +
               OtherOrigin("/frame.html#other") + "\"></iframe></body></html>";
    }
    static constexpr char kFramePage[] =
        "<!DOCTYPE html><html><head><script>"
        "parent.postMessage({name: location.hash.substring(1),"
        "  transport: !!(window.qt && window.qt.webChannelTransport),"
        "  tovi: typeof window.ToviCom}, '*');"
        "</script></head><body>frame</body></html>";

    // A platform page that queues calls of every kind (window requests, machine facts, a page
    // fetch) and may leave at once.
    static constexpr char kLeavingPage[] =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
        "<script src=\"qrc:///qtwebchannel/qwebchannel.js\"></script><script>"
        "window.got = [];"
        "new QWebChannel(qt.webChannelTransport, function (channel) {"
        "  window.ToviCom = channel.objects.ToviCom;"
        "  document.documentElement.setAttribute('data-tovicom', 'ready'); });"
        "function keep(v) { window.got.push(v); }"
        "function queue(round, count, away) {"
        "  for (var k = 0; k < count; ++k) {"
        "    ToviCom.OpenNewPage('left-' + round + '-' + k, location.origin + '/x', keep);"
        "    ToviCom.GetCPUID(keep);"
        "    ToviCom.GetEncodePage(location.origin + '/encoded', keep);"
        "  }"
        "  if (away) location.href = away;"
        "}"
        "</script></head><body>leaving</body></html>";
    // A platform page that marks itself once its script found ToviCom on the channel.
    static constexpr char kOwnPage[] =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
        "<script src=\"qrc:///qtwebchannel/qwebchannel.js\"></script><script>"
        "new QWebChannel(qt.webChannelTransport, function (channel) {"
        "  window.ToviCom = channel.objects.ToviCom;"
        "  document.documentElement.setAttribute('data-tovicom', ToviCom ? 'ready' : 'none'); });"
        "</script></head><body>own</body></html>";
    // A page of another origin that looks for the page's channel from its start and notes every
    // message of the channel it hears, on a transport or on the relay's event.
    static std::string ForeignPage() {
        return std::string(
                   "<!DOCTYPE html><html><head><script>"
                   "window.seen = [];"
                   "window.hasTransport = !!(window.qt && qt.webChannelTransport);"
                   "if (window.hasTransport)"
                   "  qt.webChannelTransport.onmessage = function (m) {"
                   "    window.seen.push(String(m.data)); };"
                   "document.addEventListener('") +
               CToviComObject::kMessageEvent +
               "', function (e) { window.seen.push(String(e.detail)); });"
               "</script></head><body>foreign</body></html>";
    }

    // A page of another origin that looks for the bridge every few milliseconds, as a page that
    // knows the client would: on `qt.webChannelTransport` (asking the channel for its objects,
    // one request at a time, until ToviCom is among them; then subscribing to its answers and
    // calling it) and on the relay's events.  Whatever it reaches goes to window.reached and,
    // as a beacon that outlives the page, to "/found".
    static std::string ProbePage() {
        return std::string(
                   "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                   "<script src=\"qrc:///qtwebchannel/qwebchannel.js\"></script><script>"
                   "window.polls = 0;"
                   "window.reached = [];"
                   "function report(what) {"
                   "  window.reached.push(what);"
                   "  navigator.sendBeacon('/found?what=' + encodeURIComponent(what), '');"
                   "}"
                   "document.addEventListener('") +
               CToviComObject::kMessageEvent +
               "', function () {"
               "  if (!window.heardRelay) report('relayed message');"
               "  window.heardRelay = true;"
               "});"
               "function probe() {"
               "  ++window.polls;"
               "  if (!window.heardRelay) document.dispatchEvent(new CustomEvent('" +
               CToviComObject::kSendEvent +
               "', {detail: JSON.stringify({type: 3, id: 'probe'})}));"
               "  var transport = window.qt && window.qt.webChannelTransport;"
               "  if (!transport || window.asking) return;"
               "  if (!window.sawTransport) report('transport');"
               "  window.sawTransport = true;"
               "  window.asking = true;"
               "  new QWebChannel(transport, function (channel) {"
               "    var tovi = channel.objects.ToviCom;"
               "    if (!tovi) { window.asking = false; return; }"
               "    report('objects ' + Object.keys(channel.objects).join(','));"
               "    tovi.answered.connect(function () { report('signal'); });"
               "    tovi.GetOS(function (id) { report('call ' + id); });"
               "  });"
               "}"
               "setInterval(probe, 5);"
               "</script></head><body>probe</body></html>";
    }

    // Holds the answers of the "/held…" addresses while closed; open at first.
    class AnswerGate {
    public:
        void Close() {
            std::lock_guard lock(m_mutex);
            m_open = false;
        }
        void Open() {
            {
                std::lock_guard lock(m_mutex);
                m_open = true;
            }
            m_opened.notify_all();
        }
        void Wait() {
            std::unique_lock lock(m_mutex);
            m_opened.wait_for(lock, std::chrono::seconds(120), [this] { return m_open; });
        }

    private:
        std::mutex m_mutex;
        std::condition_variable m_opened;
        bool m_open = true;
    };

    AnswerGate held;
    int loadsEnded = 0;  // the ends of main-frame loads, so a step can wait for the one it started
    testsupport::TempDir dir;
    standin::HttpServer site;
    standin::SampleCatalogue catalogue;
    std::unique_ptr<standin::AccountSite> accounts;
    std::string installedGames;
    TestMainWindow window;
    std::unique_ptr<CWebExplorer> view;
};

TEST_F(ToviComTest, StandInPagesOpenPagesAddDownloadsAndReadTheInstalledGames) {
    Open(site.Url("/official/"));
    EXPECT_EQ(Js("typeof window.ToviCom").toString(), "object");

    // The official site's button opens its help page in the client.
    Js("document.querySelector('button[onclick*=OpenNewPage]').click()");
    ASSERT_TRUE(SpinUntil([&] { return window.RequestsOf(kNewWebPage).size() == 1; }));
    const auto texts = CountedStrings(window.RequestsOf(kNewWebPage)[0].payload, 2);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], platform::Cp936FromUtf8("帮助反馈"));
    EXPECT_EQ(texts[1], site.Url("/help/"));

    // A game page's download button adds the game's download.
    const standin::SampleGame& game = catalogue.games[0];
    Open(site.Url("/GameDetail.aspx?id=" + std::to_string(game.id)));
    Js("document.querySelector('button.download').click()");
    ASSERT_TRUE(SpinUntil([&] { return window.RequestsOf(kNewDownloadTask).size() == 1; }));
    const std::string download = window.RequestsOf(kNewDownloadTask)[0].payload;
    EXPECT_EQ(download.size(), game.zefUrl.size() + 17);
    EXPECT_EQ(U32At(download, 4), game.id);
    EXPECT_EQ(download.substr(16), game.zefUrl + '\0');

    // The home page's callback gets the installed games and names them.
    Open(site.Url("/MyHome.aspx"));
    const QString names = QString::fromStdString(platform::Utf8FromCp936(catalogue.games[0].name)) +
                          QStringLiteral("、") +
                          QString::fromStdString(platform::Utf8FromCp936(catalogue.games[1].name));
    ASSERT_TRUE(SpinUntil([&] {
        return Js("document.getElementById('installed').textContent") == names;
    })) << Js("document.getElementById('installed').textContent").toString().toStdString()
        << " " << window.Requests().size() << " " << names.toStdString();
    EXPECT_EQ(U32At(window.RequestsOf(kGetInstallGames).at(0).payload, 0), 0u);
    SpinUntil([] { return false; }, 400);  // let the engine paint
    pagetest::SaveScreenshot(view.get(), "bridge_my_home");

    // A script's own callback gets the text as the main window wrote it.
    Js("ToviCom.GetInstalledGameList(3, function (text) { window.answer = text; })");
    ASSERT_TRUE(
        SpinUntil([&] { return Js("window.answer").toString() == installedGames.c_str(); }));
    EXPECT_EQ(U32At(window.RequestsOf(kGetInstallGames).back().payload, 0), 3u);
}

TEST_F(ToviComTest, PagesAndFramesOfOtherOriginsGetNoToviCom) {
    OpenForeign(OtherOrigin("/official/"));
    EXPECT_EQ(Js("typeof window.ToviCom").toString(), "undefined");
    EXPECT_FALSE(Bridge()->IsOffered());

    // Frames get no channel at all, whatever their origin; the configured page itself does.
    view->Navigate(QString::fromStdString(site.Url("/framehost.html")));
    ASSERT_TRUE(
        SpinUntil([&] { return Js("Object.keys(window.frames_seen || {}).length").toInt() == 2; }));
    for (const char* frame : {"same", "other"}) {
        SCOPED_TRACE(frame);
        const QString path = QStringLiteral("window.frames_seen.") + frame;
        EXPECT_EQ(Js(path + ".transport").toBool(), false);
        EXPECT_EQ(Js(path + ".tovi").toString(), "undefined");
    }
    EXPECT_TRUE(Bridge()->IsOffered());
    EXPECT_TRUE(Js("!!(window.qt && window.qt.webChannelTransport)").toBool());

    // A platform address that sends the page on to another origin gives that page nothing.
    const QUrl redirected(QString::fromStdString(OtherOrigin("/official/")));
    view->Navigate(QString::fromStdString(site.Url("/to-other")));
    ASSERT_TRUE(SpinUntil([&] {
        return Js("location.href") == redirected.toString() &&
               Js("document.readyState") == "complete";
    }));
    EXPECT_EQ(Js("typeof window.qt").toString(), "undefined");
    EXPECT_EQ(Js("typeof window.ToviCom").toString(), "undefined");
    EXPECT_FALSE(Bridge()->IsOffered());
    EXPECT_TRUE(window.Requests().empty());
}

// Every document of the platform's own finds the object when its script first asks, whatever
// made it, and a navigation that makes no document leaves the page it started from with a bridge
// that answers: after each step a call is made and its callback gets the answer.
TEST_F(ToviComTest, EveryNavigationLeavesTheShownPlatformPageAWorkingBridge) {
    const std::string own = site.Url("/own.html");
    const QString ownUrl = QString::fromStdString(own);
    const QString other = QString::fromStdString(OtherOrigin(""));
    auto js = [&](const QString& script) { return Script(script); };
    // Navigates to an address that never answers, then the page stops.
    auto stopped = [&](const QString& base) {
        return [&, base] {
            const size_t before = site.RequestsFor("/never").size();
            Js("location.href = '" + base + "/never'; 1");
            ASSERT_TRUE(SpinUntil([&] { return site.RequestsFor("/never").size() > before; }));
            Js("window.stop(); 1");
        };
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        bool newDocument;
    };
    const Step steps[] = {
        {"refresh 1", [&] { view->Refresh(); }, true},
        {"refresh 2", [&] { view->Refresh(); }, true},
        {"refresh 3", [&] { view->Refresh(); }, true},
        {"refresh 4", [&] { view->Refresh(); }, true},
        {"refresh 5", [&] { view->Refresh(); }, true},
        {"location.reload()", js("location.reload()"), true},
        {"its own address from the client", [&] { view->Navigate(ownUrl); }, true},
        {"its own address from the page", js("location.href = location.href"), true},
        {"a link", js("location.href = '/own.html?next'"), true},
        {"back", [&] { view->GoBack(); }, true},
        {"forward", [&] { view->GoForward(); }, true},
        {"a 204", js("location.href = '/nocontent'"), false},
        {"a 204 of another origin", js("location.href = '" + other + "/nocontent'"), false},
        {"a download", js("location.href = '/file.bin'"), false},
        {"a download of another origin", js("location.href = '" + other + "/file.bin'"), false},
        {"window.stop()", stopped(QString()), false},
        {"window.stop() on the way to another origin", stopped(other), false},
    };

    Open(own);
    int mark = 0;
    ASSERT_TRUE(CallAndWaitForTheAnswer()) << "first load";
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        Js(QStringLiteral("window.mark = %1").arg(++mark));
        const int endedBefore = loadsEnded;
        step.act();
        ASSERT_TRUE(SpinUntil([&] { return loadsEnded > endedBefore; }));
        if (step.newDocument) {
            ASSERT_TRUE(SpinUntil([&] {
                return Js("typeof window.mark") == "undefined" &&
                       Js("document.documentElement.getAttribute('data-tovicom')") == "ready";
            }));
        } else {
            EXPECT_EQ(Js("window.mark").toInt(), mark) << "the page was left";
        }
        EXPECT_TRUE(view->url().toString().startsWith(ownUrl));
        ASSERT_TRUE(CallAndWaitForTheAnswer());
    }
}

// A page of another origin never reaches the bridge, however long a navigation of its own tab to
// a platform address is pending and whoever started it: it finds no transport, lists no object,
// hears no answer and makes no call, while it polls for them every few milliseconds and the client
// answers a call of its own.  The platform page that then arrives finds ToviCom at once.
TEST_F(ToviComTest, APageOfAnotherOriginNeverReachesTheBridgeWhileAPlatformPageIsOnItsWay) {
    const QString probe = QString::fromStdString(OtherOrigin("/probe.html"));
    const QString heldPage = QString::fromStdString(site.Url("/held.html"));
    const QString heldNoContent = QString::fromStdString(site.Url("/held-nocontent"));
    struct Case {
        const char* what;
        std::string heldPath;
        std::function<void()> act;
        bool arrives;  // a platform page replaces the probe once the server answers
    };
    const Case cases[] = {
        {"the page goes to a platform page", "/held.html",
         Script("location.href = '" + heldPage + "'"), true},
        {"the client loads a platform page into its tab", "/held.html",
         [&] { view->Navigate(heldPage); }, true},
        {"the page goes to a platform address answering 204", "/held-nocontent",
         Script("location.href = '" + heldNoContent + "'"), false},
    };
    CToviComObject* bridge = Bridge();
    auto pollsAfter = [&](int before, int count) {
        return SpinUntil([&] { return Js("window.polls").toInt() >= before + count; });
    };
    // On the platform's own origin the probe reaches everything it looks for.
    view->Navigate(QString::fromStdString(site.Url("/probe.html")));
    ASSERT_TRUE(SpinUntil([&] {
        return Js("!!window.reached && window.reached.indexOf('signal') >= 0 &&"
                  "window.reached.indexOf('relayed message') >= 0")
            .toBool();
    }));
    const QString reachedThere = Js("window.reached.join(' ')").toString();
    EXPECT_TRUE(reachedThere.contains(QStringLiteral("objects ToviCom")))
        << reachedThere.toStdString();
    const size_t beacons = Js("window.reached.length").toInt();
    ASSERT_TRUE(SpinUntil([&] { return site.RequestsFor("/found").size() == beacons; }));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view->Navigate(probe);
        ASSERT_TRUE(SpinUntil(
            [&] { return view->url() == QUrl(probe) && Js("window.polls").toInt() > 0; }));
        held.Close();
        const size_t requested = site.RequestsFor(c.heldPath).size();
        const int endedBefore = loadsEnded;
        c.act();
        ASSERT_TRUE(WaitForRequest(c.heldPath, requested));
        // While the server holds the answer the probe goes on polling, and the client answers a
        // call of its own if its object takes one now.
        const int polls = Js("window.polls").toInt();
        ASSERT_TRUE(pollsAfter(polls, 100));
        bridge->GetOS();
        ASSERT_TRUE(SpinUntil([&] { return bridge->IsIdle(); }));
        QCoreApplication::sendPostedEvents();
        ASSERT_TRUE(pollsAfter(polls, 200));
        EXPECT_EQ(Js("JSON.stringify(window.reached)").toString(), "[]");
        EXPECT_EQ(Js("document.body.textContent").toString(), "probe") << "the probe was left";

        held.Open();
        ASSERT_TRUE(SpinUntil([&] { return loadsEnded > endedBefore; }));
        if (c.arrives) {
            // Its script asked for the object as the page was parsed.
            ASSERT_TRUE(SpinUntil([&] {
                return view->url() == QUrl(heldPage) &&
                       Js("document.documentElement.getAttribute('data-tovicom')").isValid();
            }));
            EXPECT_EQ(Js("document.documentElement.getAttribute('data-tovicom')").toString(),
                      "ready");
            ASSERT_TRUE(CallAndWaitForTheAnswer());
        } else {
            const int after = Js("window.polls").toInt();
            ASSERT_TRUE(pollsAfter(after, 50));
            EXPECT_EQ(Js("JSON.stringify(window.reached)").toString(), "[]");
        }
        // Nor did it reach anything in its last moments, which only its beacons would tell.
        std::string reports;
        for (const auto& report : site.RequestsFor("/found")) reports += report.target + " ";
        EXPECT_EQ(site.RequestsFor("/found").size(), beacons) << reports;
    }
}

// A call made while a navigation of the page to another origin that makes no document (a 204, a
// download) is pending gets its answer, or its refusal; the page stays and its bridge works.
TEST_F(ToviComTest, ACallMadeWhileANavigationWithoutADocumentIsPendingIsAnswered) {
    const QString other = QString::fromStdString(OtherOrigin(""));
    struct Case {
        const char* what;
        std::string heldPath;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"the page goes to a 204", "/held-nocontent",
         Script("location.href = '" + other + "/held-nocontent'")},
        {"the page goes to a download", "/held-file.bin",
         Script("location.href = '" + other + "/held-file.bin'")},
        {"the client loads a 204", "/held-nocontent",
         [&] { view->Navigate(other + "/held-nocontent"); }},
    };
    const std::string own = site.Url("/own.html");
    Open(own);
    int mark = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Js(QStringLiteral("window.mark = %1").arg(++mark));
        held.Close();
        const size_t requested = site.RequestsFor(c.heldPath).size();
        const int endedBefore = loadsEnded;
        c.act();
        ASSERT_TRUE(WaitForRequest(c.heldPath, requested));
        Js("window.pendingAnswer = undefined;"
           "ToviCom.GetInstalledGameList(0, function (text) { window.pendingAnswer = text; }); 1");
        ASSERT_TRUE(SpinUntil([&] { return Js("typeof window.pendingAnswer") != "undefined"; }))
            << "no answer while the navigation was pending";
        const QVariant answer = Js("window.pendingAnswer");
        EXPECT_TRUE(!answer.isValid() || answer.toString() == installedGames.c_str())
            << answer.toString().toStdString();

        held.Open();
        ASSERT_TRUE(SpinUntil([&] { return loadsEnded > endedBefore; }));
        EXPECT_EQ(Js("window.mark").toInt(), mark) << "the page was left";
        ASSERT_TRUE(CallAndWaitForTheAnswer());
    }
}

TEST_F(ToviComTest, LeavingTheOriginWithdrawsTheObjectAndLateCallsHaveNoEffect) {
    Open(site.Url("/official/"));
    CToviComObject* bridge = Bridge();
    ASSERT_TRUE(bridge->IsOffered());

    OpenForeign(OtherOrigin("/official/"));
    EXPECT_FALSE(bridge->IsOffered());
    EXPECT_EQ(Js("typeof window.ToviCom").toString(), "undefined");

    // A call that still reaches the object (a document that kept its proxy) is refused.
    EXPECT_EQ(bridge->AddDownloadTask(9, QStringLiteral("http://127.0.0.1:1/x.zef")), 0);

    // Back on the platform's site the object returns; the refused call never reached the window
    // although the next one, behind it in the page's queue, did.
    Open(site.Url("/official/"));
    EXPECT_TRUE(bridge->IsOffered());
    Js("ToviCom.RunGame(7)");
    ASSERT_TRUE(SpinUntil([&] { return !window.Requests().empty(); }));
    ASSERT_EQ(window.Requests().size(), 1u);
    EXPECT_EQ(window.Requests()[0].code, 0x501u);
    EXPECT_EQ(U32At(window.Requests()[0].payload, 0), 7u);
}

TEST_F(ToviComTest, AnAnswerReachesOnlyAPageStillAllowedToHaveIt) {
    Open(site.Url("/official/"));
    CToviComObject* bridge = Bridge();
    std::vector<int> answered;
    QObject::connect(bridge, &CToviComObject::answered,
                     [&](int id, const QVariant&) { answered.push_back(id); });
    window.Hold();
    const int asked = bridge->GetInstalledGameList(0);
    ASSERT_NE(asked, 0);
    ASSERT_TRUE(SpinUntil([&] { return window.RequestsOf(kGetInstallGames).size() == 1; }));
    ASSERT_NE(bridge->RunGame(7), 0);  // runs once the first call is done
    // While the main window works, the page's origin stops being one of the platform's.
    testsupport::WriteFile(dir.File("other.ini"), "[Platform]\nGameInfoSite=http://127.0.0.1:1\n");
    platform::SetPlatformSettingsFile(dir.File("other.ini"));
    window.Release();
    ASSERT_TRUE(SpinUntil([&] { return window.RequestsOf(0x501).size() == 1; }));
    // The first call's answer was handed to the GUI thread before the second call started.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(std::count(answered.begin(), answered.end(), asked), 0);
}

// A platform page queues many slow calls and leaves for a page of another origin, by itself or
// by the client's navigation, round after round: the page that arrives gets no answer and no
// message of the object, none of the calls the left page still had queued reaches the main window
// after it left (the one running when it left ends), and no answer of the left page is emitted
// after it left.
TEST_F(ToviComTest, CallsOfAPageThatLeftNeverTakeEffectNorAnswerTheNextPage) {
    const QString foreign = QString::fromStdString(OtherOrigin("/foreign.html"));
    constexpr int kRounds = 20;
    constexpr int kCallsPerKind = 8;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool byThePage = round % 2 == 1;
        Open(site.Url("/leave.html?round=" + std::to_string(round)));
        CToviComObject* bridge = Bridge();
        ASSERT_TRUE(bridge->IsOffered());
        const std::string left = "left-" + std::to_string(round) + "-";
        auto namedRequests = [&](const std::string& prefix) {
            size_t n = 0;
            for (const auto& r : window.RequestsOf(kNewWebPage)) {
                const auto texts = CountedStrings(r.payload, 1);
                if (!texts.empty() && texts[0].rfind(prefix, 0) == 0) ++n;
            }
            return n;
        };
        // What the main window had of the page when it left, and the answers emitted since.
        std::optional<size_t> atLeave;
        std::vector<int> answeredSince;
        const auto leaving = QObject::connect(view->Page(), &CWebEnginePage::beforeNavigate, [&] {
            if (!atLeave) atLeave = namedRequests(left);
        });
        const auto answers =
            QObject::connect(bridge, &CToviComObject::answered, [&](int id, const QVariant&) {
                if (atLeave) answeredSince.push_back(id);
            });

        if (byThePage) {
            // A busy main window; the page leaves right after queueing.
            window.SetDelay(std::chrono::milliseconds(round % 4 == 1 ? 3 : 20));
            ASSERT_EQ(Js(QStringLiteral("queue(%1, %2, '%3'); 1")
                             .arg(round)
                             .arg(kCallsPerKind)
                             .arg(foreign))
                          .toInt(),
                      1);
        } else {
            // The main window sits on the first call while the client navigates elsewhere.
            window.Hold();
            ASSERT_EQ(
                Js(QStringLiteral("queue(%1, %2, ''); 1").arg(round).arg(kCallsPerKind)).toInt(),
                1);
            ASSERT_TRUE(SpinUntil([&] { return namedRequests(left) == 1; }));
            view->Navigate(foreign);
        }
        ASSERT_TRUE(SpinUntil([&] {
            return view->url() == QUrl(foreign) && Js("document.readyState") == "complete";
        }));
        // The call running when the page left ends and its answer goes to the GUI thread, where
        // it is emitted or dropped.
        window.Release();
        ASSERT_TRUE(SpinUntil([&] { return bridge->IsIdle(); }));
        QCoreApplication::sendPostedEvents();
        // The page of another origin has no transport and heard nothing of the channel.
        EXPECT_FALSE(Js("window.hasTransport").toBool());
        EXPECT_EQ(Js("JSON.stringify(window.seen)").toString(), "[]");
        EXPECT_EQ(Js("typeof window.ToviCom").toString(), "undefined");
        EXPECT_FALSE(bridge->IsOffered());

        // Back on the platform's site one more call runs, behind all the left page queued.
        window.SetDelay(std::chrono::milliseconds(0));
        Open(site.Url("/leave.html?back=" + std::to_string(round)));
        const std::string sentinelName = "sentinel-" + std::to_string(round);
        const int sentinel = bridge->OpenNewPage(QString::fromStdString(sentinelName),
                                                 QString::fromStdString(site.Url("/x")));
        ASSERT_NE(sentinel, 0);
        ASSERT_TRUE(SpinUntil([&] { return namedRequests(sentinelName) == 1; }));
        QCoreApplication::sendPostedEvents();
        QObject::disconnect(leaving);
        QObject::disconnect(answers);

        ASSERT_TRUE(atLeave.has_value());
        EXPECT_LE(namedRequests(left), *atLeave + 1);
        for (int id : answeredSince) EXPECT_GE(id, sentinel) << "an answer of the page that left";
    }
}

// When the client closes, the calls its pages still have queued never run, so none finds the
// window gone and starts a new client; the running one is waited for.  An object made afterwards
// works: with no window, it starts the client.
TEST_F(ToviComTest, CallsQueuedWhileTheClientClosesStartNoClient) {
    // The client's path names a program that notes each start.
    fs::create_directories(dir.File("prog"));
    const std::string program = dir.File("prog/tovi");
    testsupport::WriteFile(program, "#!/bin/sh\necho \"$*\" >> \"$(dirname \"$0\")/starts.txt\"\n");
    ::chmod(program.c_str(), 0755);
    const std::string starts = dir.File("prog/starts.txt");
    ASSERT_TRUE(platform::Registry().SetString(kAppKey, "App", program));

    Open(site.Url("/official/"));
    CToviComObject* bridge = Bridge();
    window.SetDelay(std::chrono::milliseconds(300));
    Js("for (var i = 1; i <= 5; ++i)"
       "  ToviCom.AddDownloadTask(i, 'http://127.0.0.1:1/g' + i + '.zef'); 1");
    ASSERT_TRUE(SpinUntil([&] { return window.RequestsOf(kNewDownloadTask).size() == 1; }));

    // The client closes: its pages' calls end first, then its window goes (its record stays,
    // naming a window nobody answers at, as a client that has just gone leaves it).
    EXPECT_TRUE(ClientBridgeHost().EndCalls(5000));
    window.StopWindow();
    // A call behind the queued ones: once it has an answer, every one before it has had its turn.
    bool sentinelAnswered = false;
    QObject::connect(bridge, &CToviComObject::answered, [&](int id, const QVariant&) {
        sentinelAnswered = sentinelAnswered || id > 5;
    });
    ASSERT_NE(bridge->AddDownloadTask(6, QStringLiteral("http://127.0.0.1:1/g6.zef")), 0);
    ASSERT_TRUE(SpinUntil([&] { return sentinelAnswered; }));

    // A new object is not ended: with no window it starts the client.
    const std::shared_ptr<CBridgeObject> later = ClientBridgeHost().CreateObject();
    ASSERT_NE(later, nullptr);
    later->Invoke(TOVI_DISPID_ADDDOWNLOADTASK, {77, QStringLiteral("http://127.0.0.1:1/g.zef")});
    // This start is the last: any start of an ended call would have been made before the
    // sentinel's answer, so its line is there once this one's is.
    const std::string laterStart = "-download -url http://127.0.0.1:1/g.zef -id 77\n";
    ASSERT_TRUE(SpinUntil([&] {
        const std::string text = fs::exists(starts) ? testsupport::ReadFile(starts) : "";
        return text.find(laterStart) != std::string::npos;
    }));
    EXPECT_EQ(testsupport::ReadFile(starts), laterStart);
    EXPECT_EQ(window.RequestsOf(kNewDownloadTask).size(), 1u);
    platform::Registry().DeleteValue(kAppKey, "App");
}

TEST_F(ToviComTest, ACallNeverBlocksTheGuiThread) {
    Open(site.Url("/official/"));
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);

    window.Hold();
    Js("window.answer = undefined;"
       "ToviCom.GetInstalledGameList(0, function (text) { window.answer = text; })");
    ASSERT_TRUE(SpinUntil([&] { return window.RequestsOf(kGetInstallGames).size() == 1; }));
    // While the main window sits on the request, the GUI thread runs its timers and the page
    // answers scripts; the call itself is still open.
    const int before = ticks;
    ASSERT_TRUE(SpinUntil([&] { return ticks >= before + 5; }, 1500));
    EXPECT_EQ(Js("typeof window.answer").toString(), "undefined");

    window.Release();
    ASSERT_TRUE(
        SpinUntil([&] { return Js("window.answer").toString() == installedGames.c_str(); }));
}

// The host loads nothing but the program folder's own library, whatever the registry names.
TEST(BridgeHostTest, LoadsOnlyTheProgramFoldersOwnLibrary) {
    testsupport::TempDir config;
    testsupport::TempDir other;
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    fs::create_directories(config.File("tovi"));
    const std::string copy = other.File("libtovibridge.so");
    fs::copy_file(kLibrary, copy);
    const std::string link = other.File("link.so");
    fs::create_symlink(kLibrary, link);
    const std::string key = TOVI_REG_CLSID_KEY "\\InprocServer32";

    struct Case {
        const char* what;
        std::optional<std::string> registered;
        bool loads;
    } cases[] = {
        {"not registered", std::nullopt, false},
        {"a copy elsewhere", copy, false},
        {"a relative name", std::string("libtovibridge.so"), false},
        {"a missing file", other.File("absent.so"), false},
        {"a link to the program folder's library", link, true},
        {"the program folder's library", kLibrary, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::Registry registry;
        registry.DeleteKey(TOVI_REG_CLSID_KEY);
        if (c.registered) {
            ASSERT_TRUE(registry.SetString(key, "", *c.registered));
        }
        CBridgeHost host(TOVI_DIST_DIR);
        const std::shared_ptr<CBridgeObject> object = host.CreateObject();
        EXPECT_EQ(object != nullptr, c.loads);
        if (object) {
            EXPECT_EQ(object->Invoke(TOVI_DISPID_GETOS, {}).typeId(), QMetaType::Int);
        }
        EXPECT_EQ(::dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    }

    // A program folder without the library accepts nothing.
    ASSERT_TRUE(platform::Registry().SetString(key, "", copy));
    CBridgeHost elsewhere(config.path());
    EXPECT_EQ(elsewhere.CreateObject(), nullptr);
}

}  // namespace
