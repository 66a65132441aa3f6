#include "ui/pages/webexplorer.h"

#include "ui/bridge/bridgehost.h"
#include "ui/bridge/tovicomobject.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <unistd.h>

#include <utility>

void PrepareWebEngine() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    auto add = [&flags](const char* flag) {
        if (!flags.contains(flag)) flags += QByteArray(flags.isEmpty() ? "" : " ") + flag;
    };
    if (::geteuid() == 0) add("--no-sandbox");
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen") add("--disable-gpu");
    if (!flags.isEmpty()) qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

void PrepareWebSurface(QWidget* window) {
    // The web views share the application's OpenGL context; without a working one there is
    // nothing to prepare.
    const QOpenGLContext* shared = QOpenGLContext::globalShareContext();
    if (shared == nullptr || !shared->isValid()) return;
    // A hidden OpenGL child makes Qt create the window's native window with an OpenGL surface;
    // it is never shown and never draws.
    auto* surface = new QOpenGLWidget(window);
    surface->setObjectName(QStringLiteral("webSurface"));
    surface->hide();
}

QWebEngineProfile* ClientWebProfile() {
    static QWebEngineProfile* profile = [] {
        auto* p = new QWebEngineProfile(QCoreApplication::instance());  // off the record
        QWebEngineSettings* settings = p->settings();
        // Pages never reach the user's files.
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        return p;
    }();
    return profile;
}

bool IsWebPageUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

uint32_t NetworkErrorStatus(int engineError) {
    // The engine's network errors, grouped as the client's error texts name them.
    switch (engineError) {
    case -105:  // name not resolved
    case -137:  // name resolution failed
        return 0x800C0005;  // server not found
    case -7:    // timed out
    case -118:  // connection timed out
        return 0x800C000B;
    case -100:  // connection closed
    case -101:  // connection reset
    case -102:  // connection refused
    case -104:  // connection failed
    case -106:  // internet disconnected
    case -109:  // address unreachable
        return 0x800C0004;  // cannot connect
    default:
        return 0x800C0008;  // download failure
    }
}

namespace {

// The page a new window gets until its first navigation names the address; then it goes.
class NewWindowCatcher : public QWebEnginePage {
public:
    NewWindowCatcher(CWebEnginePage* opener)
        : QWebEnginePage(ClientWebProfile(), opener), m_opener(opener) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        if (!m_done) {
            m_done = true;
            if (IsWebPageUrl(url)) emit m_opener->newWindowRequested(url);
            deleteLater();
        }
        return false;
    }

private:
    CWebEnginePage* m_opener;
    bool m_done = false;
};

}  // namespace

CWebEnginePage::CWebEnginePage(QObject* parent)
    : QWebEnginePage(ClientWebProfile(), parent),
      // The platform's own pages reach the client through the bridge object.
      m_bridge(new CToviComObject(this, ClientBridgeHost())) {}

bool CWebEnginePage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
    if (!isMainFrame) return true;
    if (!IsWebPageUrl(url) && url != QUrl("about:blank")) return false;
    // The document that is leaving keeps nothing of the bridge (no queued call, no answer still
    // to come), and the object is ready for the next one when it is of a configured origin.
    m_bridge->EndDocument(url);
    emit beforeNavigate(url);
    return true;
}

QWebEnginePage* CWebEnginePage::createWindow(WebWindowType) { return new NewWindowCatcher(this); }

CWebExplorer::CWebExplorer(QWidget* parent) : QWebEngineView(parent), m_page(new CWebEnginePage(this)) {
    setPage(m_page);
    connect(m_page, &CWebEnginePage::beforeNavigate, this, [this](const QUrl& url) {
        m_announcedUrl = url;
        emit beforeNavigate(url);
    });
    connect(m_page, &CWebEnginePage::newWindowRequested, this, &CWebExplorer::newWindow);
    connect(m_page, &QWebEnginePage::loadingChanged, this, &CWebExplorer::OnLoadingChanged);
    connect(m_page, &QWebEnginePage::titleChanged, this, &CWebExplorer::OnTitleChanged);
    connect(m_page, &QWebEnginePage::windowCloseRequested, this, &CWebExplorer::windowClosing);
    connect(m_page, &QWebEnginePage::urlChanged, this, &CWebExplorer::OnUrlChanged);
}

void CWebExplorer::OnUrlChanged(const QUrl& url) {
    // A page restored from the history cache arrives without a navigation request; announce it
    // as a navigation all the same, with the title it brings.
    if (url != m_announcedUrl && IsWebPageUrl(url)) {
        m_announcedUrl = url;
        emit beforeNavigate(url);
    }
    if (!m_page->title().isEmpty() && m_page->title() != m_reportedTitle)
        OnTitleChanged(m_page->title());
    ReportHistory();
}

void CWebExplorer::Navigate(const QString& url) {
    const QUrl target = QUrl::fromUserInput(url);
    if (!IsWebPageUrl(target)) {
        // Not a web page of ours: reported as the engine would report an unreachable address.
        emit navigateError(NetworkErrorStatus(0));
        emit navigateComplete();
        emit documentComplete();
        return;
    }
    // A load still under way is stopped, and the new one starts once the engine has reported
    // the stop: started while the old one is still ending, its own end (a failure too) can go
    // unreported.
    if (m_page->isLoading()) {
        m_waitingLoad = target;
        m_page->triggerAction(QWebEnginePage::Stop);
        return;
    }
    m_page->load(target);
}

void CWebExplorer::GoBack() { m_page->history()->back(); }
void CWebExplorer::GoForward() { m_page->history()->forward(); }
void CWebExplorer::Refresh() { m_page->triggerAction(QWebEnginePage::Reload); }

void CWebExplorer::OnLoadingChanged(const QWebEngineLoadingInfo& info) {
    if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus && !m_waitingLoad.isEmpty()) {
        // The load that was stopped for another has ended; what it brought no longer counts.
        m_page->load(std::exchange(m_waitingLoad, QUrl()));
        return;
    }
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        m_errorDocument = false;
        return;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain &&
            info.errorCode() >= 400) {
            m_errorDocument = true;
            emit navigateError(static_cast<uint32_t>(info.errorCode()));
        }
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        m_errorDocument = true;
        if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
            emit navigateError(static_cast<uint32_t>(info.errorCode()));
        else if (info.errorCode() == -3)  // aborted: another navigation took over
            return;
        else
            emit navigateError(NetworkErrorStatus(info.errorCode()));
        break;
    }
    emit navigateComplete();
    emit documentComplete();
    ReportHistory();
}

void CWebExplorer::OnTitleChanged(const QString& title) {
    if (m_errorDocument) return;
    // Until the document names itself the engine titles it with its address without the scheme;
    // the client's pages know such a title by its full address.
    const QString address = m_page->url().toString();
    if (!title.isEmpty() && address.endsWith(title) && address.contains("://" + title)) {
        m_reportedTitle = title;
        emit titleChange(address);
        return;
    }
    m_reportedTitle = title;
    emit titleChange(title);
}

void CWebExplorer::ReportHistory() {
    emit commandStateChange(kCommandForward, m_page->history()->canGoForward());
    emit commandStateChange(kCommandBack, m_page->history()->canGoBack());
}
