#include "ui/bridge/tovicomobject.h"

#include "ui/bridge/bridgehost.h"

#include "platform/platformsettings.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QStringList>
#include <QThreadPool>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineLoadingInfo>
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

// Wraps the page's QWebChannel (whenever the page defines it) so that the bridge object's
// methods call a page's callback with the answer rather than with the call id.  %1: the method
// names, %2: the object's name.
constexpr char kWrapperScript[] = R"JS(
(function () {
  'use strict';
  var methods = %1;
  var name = '%2';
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

QString WrapperScript() {
    QStringList names;
    const QMetaObject& meta = CToviComObject::staticMetaObject;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        if (meta.method(i).methodType() == QMetaMethod::Method)
            names << QStringLiteral("'%1'").arg(QString::fromLatin1(meta.method(i).name()));
    return QString::fromLatin1(kWrapperScript)
        .arg(QLatin1Char('[') + names.join(QLatin1Char(',')) + QLatin1Char(']'),
             QString::fromLatin1(CToviComObject::kScriptName));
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
      m_closedChannel(new QWebChannel(this)),
      m_calls(std::make_shared<CallQueue>()),
      m_document(std::make_shared<std::atomic<uint64_t>>(1)) {
    QWebEngineScript wrapper;
    wrapper.setName(QStringLiteral("ToviComWrapper"));
    wrapper.setInjectionPoint(QWebEngineScript::DocumentCreation);
    wrapper.setWorldId(QWebEngineScript::MainWorld);
    wrapper.setRunsOnSubFrames(false);
    wrapper.setSourceCode(WrapperScript());
    page->scripts().insert(wrapper);
    page->setWebChannel(m_closedChannel);
    connect(page, &QWebEnginePage::urlChanged, this, [this] {
        m_nextUrl.clear();
        UpdateOffer();
    });
    // A navigation that ends without a new document (stopped, failed, a download, a 204) leaves
    // the page where it was: the address shown decides again.  Only the end of the navigation
    // last accepted counts: the end of a load it cut short must not offer the object to the
    // page's old address while a document of another origin is on its way.
    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) return;
        if (!m_nextUrl.isEmpty() && info.url() != m_nextUrl) return;
        m_nextUrl.clear();
        UpdateOffer();
    });
    UpdateOffer();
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

QString CToviComObject::AllowedOrigin() const {
    return m_page ? ConfiguredOrigin(m_page->url()) : QString();
}

void CToviComObject::EndGeneration() {
    m_document->fetch_add(1);
    m_calls->Drop();
}

void CToviComObject::EndDocument(const QUrl& next) {
    EndGeneration();
    m_nextUrl = next;
    // The next document must find the object as soon as its scripts ask, before the page's
    // address tells that it has arrived.
    const QString origin = ConfiguredOrigin(next);
    if (origin.isEmpty() || !Offer(origin)) Withdraw();
}

bool CToviComObject::Offer(const QString& origin) {
    if (!m_object) {
        m_object = m_host.CreateObject();
        if (!m_object) return false;
        // On its channel before any document can ask the channel for its objects.
        m_channel->registerObject(QString::fromLatin1(kScriptName), this);
    }
    if (m_page && m_page->webChannel() != m_channel) m_page->setWebChannel(m_channel);
    m_offered = true;
    m_offeredOrigin = origin;
    return true;
}

void CToviComObject::Withdraw() {
    if (m_page && m_page->webChannel() != m_closedChannel) m_page->setWebChannel(m_closedChannel);
    m_offered = false;
    m_offeredOrigin.clear();
}

void CToviComObject::UpdateOffer() {
    const QString origin = AllowedOrigin();
    if (m_offered && origin == m_offeredOrigin) return;
    // Another origin than the one offered: the document the object was offered to is gone, or
    // the navigation it was offered for made none.
    if (m_offered) EndGeneration();
    if (origin.isEmpty() || !Offer(origin)) Withdraw();
}

int CToviComObject::Call(int dispid, QVariantList arguments) {
    if (!m_offered || !m_object || AllowedOrigin() != m_offeredOrigin) return 0;

    const int callId = ++m_lastCallId;
    const uint64_t document = m_document->load();
    m_calls->Post([object = m_object, dispid, arguments = std::move(arguments),
                   self = QPointer<CToviComObject>(this), current = m_document, document, callId] {
        // The document that made the call has gone while it waited: it never runs.
        if (current->load() != document) return;
        const QVariant answer = object->Invoke(dispid, arguments);
        // The answer is handed over on the GUI thread (where `self` may be looked at), and only
        // to the document that asked: the page may have moved on meanwhile.
        QMetaObject::invokeMethod(QCoreApplication::instance(),
                                  [self, current, document, answer, callId] {
                                      if (self && self->m_offered && current->load() == document &&
                                          self->AllowedOrigin() == self->m_offeredOrigin)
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
