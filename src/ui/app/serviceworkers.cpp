/*
 * Runs work on a thread pool and posts its completion call through the application object's event
 * queue.
 */
#include "ui/app/serviceworkers.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

namespace {

// A pool apart from Qt's global one, so that waiting for it covers the work started here and
// nobody else's tasks.
QThreadPool& Workers() {
    static QThreadPool pool;
    return pool;
}

}  // namespace

void RunServiceWork(QObject* context, std::function<void()> work, std::function<void()> done) {
    QPointer<QObject> guard(context);
    Workers().start([guard, work = std::move(work), done = std::move(done)] {
        work();
        QCoreApplication* app = QCoreApplication::instance();
        if (!done || app == nullptr) return;
        // The context is only looked at on its own thread.
        QMetaObject::invokeMethod(
            app,
            [guard, done] {
                if (guard) done();
            },
            Qt::QueuedConnection);
    });
}

bool WaitForServiceWork(int msecs) {
    return Workers().waitForDone(msecs);
}
