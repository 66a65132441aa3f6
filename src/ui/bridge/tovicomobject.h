#pragma once
// The bridge object as the scripts of one web page see it: `ToviCom` over the page's
// QWebChannel, one invokable method per method of the bridge, each passed to the object's
// dispatch entry by its dispatch id.
//
// Who gets it: the page's channel lives in a script world of the client's own, which no page
// script can reach, and is given to the page's main frame only (the only frame the engine gives a
// transport).  Each document decides for itself, when it is created: a start-of-document script in
// that world compares the document's own origin with the platform's configured origins
// (platform::ConfiguredOrigins) and, for a configured one only, relays the channel's messages to
// a `qt.webChannelTransport` that a second start-of-document script gives the page's own scripts.
// A document of another origin gets no transport at all, whatever navigation is pending: it finds
// no object and hears nothing of it, and a document of a configured origin finds ToviCom when its
// scripts first ask, whatever made it (a first load, a reload, the same address, back/forward, a
// link).  The channel never changes hands, so a call made while a navigation is pending gets its
// answer, or its refusal, like any other.
//
// Each call and its answer belong to the document that made it.  Every document of the main
// frame gets a new generation number: when a main-frame navigation is accepted (the page calls
// EndDocument with its target, before the new document can commit or run) the generation moves
// on, and the calls still queued and every answer still to come are dropped; so does a change of
// the page's address to another origin seen without a navigation request (a page restored from
// the history cache).  A call is refused unless the page's address is on a configured origin; it
// checks the generation again just before it runs, and an answer is emitted only to the
// generation, and the origin, that asked.
//
// Threads and answers: a call never runs on the GUI thread, where the main window answering the
// bridge's requests runs.  QWebChannel of Qt 6.4 answers a method at once with its return value
// (QFuture results came later), so each method returns a call id at once (0: refused) and the
// object emits answered(id, value) when the call has run: the getter's text (a null QVariant,
// null in the page, for the null string), GetOS's number, null for the other methods.  A small
// script the page's main frame gets at its start wraps the object for page scripts, so that
// `ToviCom.GetInstalledGameList(0, function (text) {...})` calls its callback with the answer, as
// pages written for QWebChannel expect.  The calls of one page run one after the other, in the
// order the page made them, on a worker of a shared pool.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <atomic>
#include <cstdint>
#include <memory>

class CBridgeHost;
class CBridgeObject;
class QWebChannel;
class QWebEnginePage;

class CToviComObject : public QObject {
    Q_OBJECT

public:
    // The name page scripts find the object under (channel.objects.ToviCom).
    static constexpr const char* kScriptName = "ToviCom";

    // Gives `page` its channel and the wrapping script; the bridge object is made by `host`
    // when first offered.
    CToviComObject(QWebEnginePage* page, CBridgeHost& host);
    ~CToviComObject() override;

    // The names of the document events that carry the channel's messages between the page's
    // scripts and the client's world: page to channel, and channel to page.
    static constexpr const char* kSendEvent = "tovicom-send";
    static constexpr const char* kMessageEvent = "tovicom-message";

    // Whether the object exists and the page's address is on a configured origin.
    bool IsOffered() const;
    // Whether no call of the page is queued or running; once it is, every answer of the calls
    // made so far has been handed to the GUI thread.
    bool IsIdle() const;

    // The page's main frame is about to leave its document for `next` (a main-frame navigation
    // was accepted): what the document still has queued or to be answered is dropped.  For a
    // configured `next` the object is made now, so the next document finds it on the channel.
    void EndDocument(const QUrl& next);

    // The bridge's methods, with the dispatch ids 1 to 15 in this order.  Each returns the
    // call's id, or 0 when the call was refused.
    Q_INVOKABLE int AddDownloadTask(int id, const QString& zefurl);
    Q_INVOKABLE int RunGame(int gameID);
    Q_INVOKABLE int GetInstalledGameList(int cid);
    Q_INVOKABLE int GetDownedGameList();
    Q_INVOKABLE int GetOS();
    Q_INVOKABLE int OpenNewPage(const QString& name, const QString& url);
    Q_INVOKABLE int OpenSmallGame(int id, const QString& name, const QString& pic,
                                  const QString& url, int categoryid);
    Q_INVOKABLE int SkipLable(int pageIndex);
    Q_INVOKABLE int GetLoginUserInfo();
    Q_INVOKABLE int WindowOpen(const QString& title, const QString& url, int width, int height);
    Q_INVOKABLE int GetEncodePage(const QString& url);
    Q_INVOKABLE int DownloadFile(const QString& zefurl, int downType);
    Q_INVOKABLE int Response(int areaID, int gameID);
    Q_INVOKABLE int GetCPUID();
    Q_INVOKABLE int SendInstallMsg(int PID);

signals:
    // A call has run; `value` is its answer.
    void answered(int callId, const QVariant& value);

private:
    class CallQueue;

    // Makes the object and puts it on the channel, once; when it cannot be made (not registered
    // yet) the next navigation tries again.
    void EnsureObject();
    // Gives the page the start-of-document scripts for the configured origins of now, when they
    // changed.
    void UpdateScripts();
    // The page's address moved: a document of another origin ends the generation.
    void OnUrlChanged();
    // Drops what the current document has queued or still to be answered.
    void EndGeneration();
    // The page's origin when it may use the bridge now; empty otherwise.
    QString AllowedOrigin() const;
    int Call(int dispid, QVariantList arguments);

    QPointer<QWebEnginePage> m_page;
    CBridgeHost& m_host;
    QWebChannel* m_channel;                   // holds the object once it is made
    std::shared_ptr<CBridgeObject> m_object;  // made for the first configured document
    std::shared_ptr<CallQueue> m_calls;
    // The generation of the main frame's document; the workers read it before a call runs.
    std::shared_ptr<std::atomic<uint64_t>> m_document;
    QString m_shownOrigin;        // AllowedOrigin() when the generation last moved on
    QStringList m_scriptOrigins;  // the origins the page's scripts admit
    int m_lastCallId = 0;
};
