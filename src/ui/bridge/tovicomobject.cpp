#include "ui/bridge/tovicomobject.h"

#include "ui/bridge/bridgehost.h"

#include "platform/platformsettings.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaMethod>
#include <QStringList>
#include <QThreadPool>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <deque>
#include <functional>
#include <mutex>

namespace {

// The workers of every page's bridge calls.  Calls wait for the main window, so a few run side
// by side; each page's own calls stay in order (CallQueue).
QThreadPool& BridgeCallPool() {
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(4);
        return true;
    }();
    (void)configured;
    return pool;
}

// The world of the client's own scripts and the page's channel: page scripts never run there.
constexpr quint32 kBridgeWorld = QWebEngineScript::ApplicationWorld;

// Sets `admitted` when the document's own origin, written as platform::UrlOrigin writes it, is one
// of %1 (the configured origins).  Run at the document's creation, before any script of the page.
constexpr char kOriginCheck[] = R"JS(
  var origins = %1;
  var scheme = location.protocol.slice(0, -1);
  var port = location.port || (scheme === 'https' ? '443' : '80');
  var admitted = (scheme === 'http' || scheme === 'https') &&
                 origins.indexOf(scheme + '://' + location.hostname + ':' + port) >= 0;
)JS";

// In the client's world: relays the channel's messages to and from the page's scripts, for a
// document of a configured origin only.  %1: the origin check, %2 and %3: the events page to
// channel and channel to page.
constexpr char kRelayScript[] = R"JS(
(function () {
  'use strict';
  %1
  if (!admitted || !window.qt || !qt.webChannelTransport) return;
  var transport = qt.webChannelTransport;
  document.addEventListener('%2', function (event) {
    if (typeof event.detail === 'string') transport.send(event.detail);
  });
  transport.onmessage = function (message) {
    var data = message.data;
    if (typeof data !== 'string') data = JSON.stringify(data);
    document.dispatchEvent(new CustomEvent('%3', {detail: data}));
  };
})();
)JS";

// In the page's world, for a document of a configured origin only: `qt.webChannelTransport`
// over the relay, and the page's QWebChannel wrapped (whenever the page defines it) so that the
// bridge object's methods call a page's callback with the answer rather than with the call id.
// %1: the origin check, %2 and %3: the events page to channel and channel to page, %4: the method
// names, %5: the object's name.
constexpr char kPageScript[] = R"JS(
(function () {
  'use strict';
  %1
  if (!admitted) return;
  var transport = {
    onmessage: null,
    send: function (data) {
      if (typeof data !== 'string') data = JSON.stringify(data);
      document.dispatchEvent(new CustomEvent('%2', {detail: data}));
    }
  };
  document.addEventListener('%3', function (event) {
    if (typeof transport.onmessage === 'function') transport.onmessage({data: event.detail});
  });
  window.qt = window.qt || {};
  window.qt.webChannelTransport = transport;

  var methods = %4;
  var name = '%5';
  function wrap(object) {
    var pending = {};
    object.answered.connect(function (id, value) {
      var callback = pending[id];
      delete pending[id];
      if (callback) callback(value);
    });
    methods.forEach(function (method) {
      var call = object[method];
      if (typeof call !== 'function') return;
      object[method] = function () {
        var args = Array.prototype.slice.call(arguments);
        var callback = typeof args[args.length - 1] === 'function' ? args.pop() : null;
        args.push(function (id) {
          if (!callback) return;
          if (id) pending[id] = callback; else callback(null);
        });
        call.apply(object, args);
      };
    });
  }
  var original;
  function Wrapped(transport, initCallback) {
    return new original(transport, function (channel) {
      if (channel.objects[name]) wrap(channel.objects[name]);
      if (initCallback) initCallback(channel);
    });
  }
  Object.defineProperty(window, 'QWebChannel', {
    configurable: true,
    enumerable: true,
    get: function () { return original ? Wrapped : undefined; },
    set: function (value) { original = value; }
  });
})();
)JS";

const QString kRelayScriptName = QStringLiteral("ToviComRelay");
const QString kPageScriptName = QStringLiteral("ToviComPage");

// The texts as a script's array literal.
QString ScriptArray(const QStringList& texts) {
    return QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(texts)).toJson(QJsonDocument::Compact));
}

QString OriginCheck(const QStringList& origins) {
    return QString::fromLatin1(kOriginCheck).arg(ScriptArray(origins));
}

QString RelayScript(const QStringList& origins) {
    return QString::fromLatin1(kRelayScript)
        .arg(OriginCheck(origins), QString::fromLatin1(CToviComObject::kSendEvent),
             QString::fromLatin1(CToviComObject::kMessageEvent));
}

QString PageScript(const QStringList& origins) {
    QStringList names;
    const QMetaObject& meta = CToviComObject::staticMetaObject;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        if (meta.method(i).methodType() == QMetaMethod::Method)
            names << QString::fromLatin1(meta.method(i).name());
    return QString::fromLatin1(kPageScript)
        .arg(OriginCheck(origins), QString::fromLatin1(CToviComObject::kSendEvent),
             QString::fromLatin1(CToviComObject::kMessageEvent), ScriptArray(names),
             QString::fromLatin1(CToviComObject::kScriptName));
}

// A start-of-document script of the main frame.
QWebEngineScript DocumentScript(const QString& name, quint32 world, const QString& source) {
    QWebEngineScript script;
    script.setName(name);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(world);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(source);
    return script;
}

QStringList ConfiguredOrigins() {
    QStringList origins;
    for (const std::string& origin : platform::ConfiguredOrigins())
        origins << QString::fromStdString(origin);
    return origins;
}

}  // namespace

// The calls of one page, run one at a time on the pool.  It outlives the page while a call of
// it still runs, so closing a page never waits for the main window.
class CToviComObject::CallQueue : public std::enable_shared_from_this<CallQueue> {
public:
    void Post(std::function<void()> call) {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
        if (m_running) return;
        m_running = true;
        BridgeCallPool().start([self = shared_from_this()] { self->Drain(); });
    }
    bool IsIdle() const {
        std::lock_guard lock(m_mutex);
        return !m_running;
    }
    // Calls not started yet are forgotten; one running ends on its own.
    void Drop() {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
    }

private:
    void Drain() {
        for (;;) {
            std::function<void()> call;
            {
                std::lock_guard lock(m_mutex);
                if (m_calls.empty()) {
                    m_running = false;
                    return;
                }
                call = std::move(m_calls.front());
                m_calls.pop_front();
            }
            call();
        }
    }

    mutable std::mutex m_mutex;  // guards m_calls and m_running
    std::deque<std::function<void()>> m_calls;
    bool m_running = false;
};

CToviComObject::CToviComObject(QWebEnginePage* page, CBridgeHost& host)
    : QObject(page),
      m_page(page),
      m_host(host),
      m_channel(new QWebChannel(this)),
      m_calls(std::make_shared<CallQueue>()),
      m_document(std::make_shared<std::atomic<uint64_t>>(1)) {
    UpdateScripts();
    page->setWebChannel(m_channel, kBridgeWorld);
    connect(page, &QWebEnginePage::urlChanged, this, &CToviComObject::OnUrlChanged);
    OnUrlChanged();
}

CToviComObject::~CToviComObject() {
    // A closed page is left too: nothing it queued runs any more.
    m_document->fetch_add(1);
    m_calls->Drop();
}

namespace {

// The origin of `url` when it is one of the platform's; empty otherwise.
QString ConfiguredOrigin(const QUrl& url) {
    const std::string text = url.toString(QUrl::FullyEncoded).toStdString();
    if (!platform::IsConfiguredOrigin(text)) return {};
    return QString::fromStdString(platform::UrlOrigin(text).value_or(std::string()));
}

}  // namespace

bool CToviComObject::IsIdle() const {
    return m_calls->IsIdle();
}

bool CToviComObject::IsOffered() const {
    return m_object && !AllowedOrigin().isEmpty();
}

QString CToviComObject::AllowedOrigin() const {
    return m_page ? ConfiguredOrigin(m_page->url()) : QString();
}

void CToviComObject::EndGeneration() {
    m_document->fetch_add(1);
    m_calls->Drop();
}

void CToviComObject::EndDocument(const QUrl& next) {
    EndGeneration();
    UpdateScripts();
    if (!ConfiguredOrigin(next).isEmpty()) EnsureObject();
}

void CToviComObject::OnUrlChanged() {
    const QString origin = AllowedOrigin();
    if (origin != m_shownOrigin) {
        EndGeneration();
        m_shownOrigin = origin;
    }
    if (!origin.isEmpty()) EnsureObject();
}

void CToviComObject::EnsureObject() {
    if (m_object) return;
    m_object = m_host.CreateObject();
    if (m_object) m_channel->registerObject(QString::fromLatin1(kScriptName), this);
}

void CToviComObject::UpdateScripts() {
    if (!m_page) return;
    const QStringList origins = ConfiguredOrigins();
    if (origins == m_scriptOrigins && !m_page->scripts().find(kRelayScriptName).isEmpty()) return;
    m_scriptOrigins = origins;
    QWebEngineScriptCollection& scripts = m_page->scripts();
    for (const QString& name : {kRelayScriptName, kPageScriptName})
        for (const QWebEngineScript& old : scripts.find(name)) scripts.remove(old);
    scripts.insert(DocumentScript(kRelayScriptName, kBridgeWorld, RelayScript(origins)));
    scripts.insert(
        DocumentScript(kPageScriptName, QWebEngineScript::MainWorld, PageScript(origins)));
}

int CToviComObject::Call(int dispid, QVariantList arguments) {
    const QString origin = AllowedOrigin();
    if (!m_object || origin.isEmpty() || origin != m_shownOrigin) return 0;

    const int callId = ++m_lastCallId;
    const uint64_t document = m_document->load();
    m_calls->Post([object = m_object, dispid, arguments = std::move(arguments),
                   self = QPointer<CToviComObject>(this), current = m_document, document, origin,
                   callId] {
        // The document that made the call has gone while it waited: it never runs.
        if (current->load() != document) return;
        const QVariant answer = object->Invoke(dispid, arguments);
        // The answer is handed over on the GUI thread (where `self` may be looked at), and only
        // to the document that asked: the page may have moved on meanwhile.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self, current, document, origin, answer, callId] {
                if (self && current->load() == document && self->AllowedOrigin() == origin)
                    emit self->answered(callId, answer);
            });
    });
    return callId;
}

int CToviComObject::AddDownloadTask(int id, const QString& zefurl) {
    return Call(TOVI_DISPID_ADDDOWNLOADTASK, {id, zefurl});
}
int CToviComObject::RunGame(int gameID) {
    return Call(TOVI_DISPID_RUNGAME, {gameID});
}
int CToviComObject::GetInstalledGameList(int cid) {
    return Call(TOVI_DISPID_GETINSTALLEDGAMELIST, {cid});
}
int CToviComObject::GetDownedGameList() {
    return Call(TOVI_DISPID_GETDOWNEDGAMELIST, {});
}
int CToviComObject::GetOS() {
    return Call(TOVI_DISPID_GETOS, {});
}
int CToviComObject::OpenNewPage(const QString& name, const QString& url) {
    return Call(TOVI_DISPID_OPENNEWPAGE, {name, url});
}
int CToviComObject::OpenSmallGame(int id, const QString& name, const QString& pic,
                                  const QString& url, int categoryid) {
    return Call(TOVI_DISPID_OPENSMALLGAME, {id, name, pic, url, categoryid});
}
int CToviComObject::SkipLable(int pageIndex) {
    return Call(TOVI_DISPID_SKIPLABLE, {pageIndex});
}
int CToviComObject::GetLoginUserInfo() {
    return Call(TOVI_DISPID_GETLOGINUSERINFO, {});
}
int CToviComObject::WindowOpen(const QString& title, const QString& url, int width, int height) {
    return Call(TOVI_DISPID_WINDOWOPEN, {title, url, width, height});
}
int CToviComObject::GetEncodePage(const QString& url) {
    return Call(TOVI_DISPID_GETENCODEPAGE, {url});
}
int CToviComObject::DownloadFile(const QString& zefurl, int downType) {
    return Call(TOVI_DISPID_DOWNLOADFILE, {zefurl, downType});
}
int CToviComObject::Response(int areaID, int gameID) {
    return Call(TOVI_DISPID_RESPONSE, {areaID, gameID});
}
int CToviComObject::GetCPUID() {
    return Call(TOVI_DISPID_GETCPUID, {});
}
int CToviComObject::SendInstallMsg(int PID) {
    return Call(TOVI_DISPID_SENDINSTALLMSG, {PID});
}
