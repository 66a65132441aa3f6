#pragma once
// The bridge object as the scripts of one web page see it: `ToviCom` over the page's
// QWebChannel, one invokable method per method of the bridge, each passed to the object's
// dispatch entry by its dispatch id.
//
// Who gets it: the page has two channels, the bridge's own with ToviCom on it and an empty one,
// and gives its main frame (the only frame the engine gives a transport) one of them at a time.
// The bridge's channel is the page's while the main frame shows, or is on its way to, a page of
// one of the platform's configured origins (platform::IsConfiguredOrigin); otherwise the empty
// one is: a document of another origin finds no object and hears nothing of it.  The object is
// never taken off its channel, so a document that keeps the object keeps its subscription to
// the answers.
//
// Each call and its answer belong to the document that made it.  Every document of the main
// frame gets a new generation number: when a main-frame navigation is accepted (the page calls
// EndDocument with its target, before the new document can commit or run), the generation moves
// on, the calls still queued and every answer still to come are dropped, and the target decides
// the channel: a configured origin gets the bridge's (so the new document finds ToviCom when its
// scripts first ask, whatever made it: a first load, a reload, the same address, back/forward, a
// link), any other the empty one.  When the page's address settles (a document committed, or a
// navigation ended without one: a 204, a download, a stop) the address shown decides again, so
// the page still shown gets its bridge back.  A call checks the generation again just before it
// runs, and an answer is emitted only to the generation, and the origin, that asked.  A change
// of origin seen without a navigation request (a page restored from the history cache) ends the
// document's generation the same way.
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

    // Whether page scripts can reach the object now.
    bool IsOffered() const { return m_offered; }
    // Whether no call of the page is queued or running; once it is, every answer of the calls
    // made so far has been handed to the GUI thread.
    bool IsIdle() const;

    // The page's main frame is about to leave its document for `next` (a main-frame navigation
    // was accepted): what the document still has queued or to be answered is dropped, and the
    // object is offered to the next document when `next` is on a configured origin, withdrawn
    // otherwise.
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

    // Offers or withdraws the object for the page's current address.
    void UpdateOffer();
    // Gives the page the bridge's channel for documents of `origin`; false when no object can be
    // made (not registered yet: the next navigation tries again).
    bool Offer(const QString& origin);
    // Gives the page the empty channel.
    void Withdraw();
    // Drops what the current document has queued or still to be answered.
    void EndGeneration();
    // The page's origin when it may use the bridge now; empty otherwise.
    QString AllowedOrigin() const;
    int Call(int dispid, QVariantList arguments);

    QPointer<QWebEnginePage> m_page;
    CBridgeHost& m_host;
    QWebChannel* m_channel;                   // holds the object once it is made
    QWebChannel* m_closedChannel;             // holds nothing
    std::shared_ptr<CBridgeObject> m_object;  // made when first offered
    std::shared_ptr<CallQueue> m_calls;
    // The generation of the main frame's document; the workers read it before a call runs.
    std::shared_ptr<std::atomic<uint64_t>> m_document;
    // The target of the navigation accepted last, until it commits or ends.
    QUrl m_nextUrl;
    QString m_offeredOrigin;  // the origin the object was offered to; empty while withdrawn
    int m_lastCallId = 0;
    bool m_offered = false;
};
