#pragma once
// The window that shows web content: a Qt WebEngine view over our own page class, all views on one
// shared profile.  It turns the engine's signals into the events the client's pages react to:
// a navigation about to start, a navigation completed, a document completed, a failed navigation
// with its status (an HTTP status, or a network error as 0x800Cxxxx), a new title, the document
// asking to close its window or to open a new one, and the back/forward availability.
// Only http and https addresses are loaded in the main frame or opened as new windows.
// Every page offers the bridge object ToviCom to pages of the platform's configured origins
// (CToviComObject).
// GUI thread only.

#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

class CToviComObject;
class QWebEngineLoadingInfo;
class QWebEngineProfile;

// Before the application object exists: web views share the application's graphics context, and
// the engine runs without its sandbox where it cannot have one (as root) and without the GPU
// where there is no screen (the offscreen platform).
void PrepareWebEngine();

// Before the window's native window exists (before it is first shown): a top-level window that will
// show web views gets the surface they draw on from the start.  Without it, the window's first
// web view makes Qt destroy and re-create the native window: the screen flashes, and the window
// comes back as a new window that may be placed elsewhere.  Nothing happens where the platform
// has no OpenGL (the views then draw in software into the ordinary surface).
void PrepareWebSurface(QWidget* window);

// The one profile every web view of the client uses (off the record: cookies live for the run).
QWebEngineProfile* ClientWebProfile();

// True for the addresses the client loads as pages: http and https.
bool IsWebPageUrl(const QUrl& url);

// A network error of the engine as the client reports it: 0x800C0000 and a code of that family.
uint32_t NetworkErrorStatus(int engineError);

class CWebEnginePage : public QWebEnginePage {
    Q_OBJECT

public:
    explicit CWebEnginePage(QObject* parent = nullptr);

    CToviComObject* Bridge() const { return m_bridge; }

signals:
    // Before a navigation of the main frame starts (never cancelled here, except for addresses
    // that are not web pages).
    void beforeNavigate(const QUrl& url);
    // The document asked for a new window with this address.
    void newWindowRequested(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    CToviComObject* m_bridge;  // a child of this page
};

class CWebExplorer : public QWebEngineView {
    Q_OBJECT

public:
    // Browser command numbers of commandStateChange.
    enum : int { kCommandForward = 1, kCommandBack = 2 };

    explicit CWebExplorer(QWidget* parent = nullptr);

    void Navigate(const QString& url);
    void GoBack();
    void GoForward();
    void Refresh();
    CWebEnginePage* Page() const { return m_page; }

signals:
    void beforeNavigate(const QUrl& url);
    void navigateComplete();
    void documentComplete();
    // status: the HTTP status (upper 16 bits 0) or a network error 0x800Cxxxx.
    void navigateError(uint32_t status);
    void titleChange(const QString& title);
    void windowClosing();
    void newWindow(const QUrl& url);
    void commandStateChange(int command, bool enable);

private:
    void OnLoadingChanged(const QWebEngineLoadingInfo& info);
    void OnTitleChanged(const QString& title);
    void ReportHistory();
    void OnUrlChanged(const QUrl& url);

    CWebEnginePage* m_page;
    QUrl m_announcedUrl;           // the last address reported by beforeNavigate
    QUrl m_waitingLoad;            // to be loaded once the stopped load has ended
    QString m_reportedTitle;       // the last title reported by titleChange
    bool m_errorDocument = false;  // the engine shows its own error page: its title is not ours
};
