#include "dialoghost.h"

#include "platform/messagethread.h"

#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

// One task handed to the GUI thread by another thread.
struct DialogHost::Request {
    std::mutex mutex;  // guards finished, completed, abandoned
    std::condition_variable cv;
    bool finished = false;                     // the waiting thread may go on
    bool completed = false;                    // the task ran to its end
    bool abandoned = false;                    // the waiting thread left without the answer
    bool started = false;                      // GUI thread only
    platform::MessageThread* waker = nullptr;  // the waiting message thread, or null
    bool modal = false;
};

struct DialogHost::Core {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;                               // guards pending
    std::vector<std::shared_ptr<Request>> pending;  // requests whose threads wait

    // GUI thread only.
    QPointer<QWidget> mainWindow;
    struct Open {
        QPointer<QDialog> dialog;
        Request* request;  // the request the dialog runs for, or null
    };
    std::vector<Open> open;
    std::vector<Request*> running;  // requests whose tasks run now, innermost last

    static void Finish(Request& request, bool completed) {
        std::lock_guard lock(request.mutex);
        if (request.finished) return;
        request.finished = true;
        request.completed = completed;
        request.cv.notify_all();
        // Under the lock: a thread that has not given up is still waiting, so its message
        // thread exists.
        if (request.waker != nullptr && !request.abandoned) request.waker->Wake();
    }

    void RejectDialogsOf(const Request* request) {
        const std::vector<Open> copy = open;
        for (const Open& entry : copy) {
            if (entry.dialog && (request == nullptr || entry.request == request))
                entry.dialog->reject();
        }
    }
};

DialogHost::DialogHost() : m_core(std::make_shared<Core>()) {}

DialogHost::~DialogHost() {
    // Threads still waiting are answered; queued tasks find the host cancelled.
    m_core->cancelled = true;
    std::lock_guard lock(m_core->mutex);
    for (const auto& request : m_core->pending) Core::Finish(*request, false);
}

bool DialogHost::OnGuiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

void DialogHost::SetMainWindow(QWidget* window) {
    m_core->mainWindow = window;
}

QWidget* DialogHost::MainWindow() const {
    return m_core->mainWindow.data();
}

namespace {

// A window the user sees now: shown and not iconified.
bool IsShownWindow(const QWidget* window) {
    return window != nullptr && window->isVisible() && !window->isMinimized();
}

}  // namespace

QRect DialogHost::CentredRect(const QWidget* owner, const QSize& size) const {
    const QWidget* reference = owner != nullptr ? owner->window() : nullptr;
    if (!IsShownWindow(reference)) reference = MainWindow();
    if (!IsShownWindow(reference)) reference = nullptr;
    const QScreen* screen = reference != nullptr ? reference->screen() : nullptr;
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    const QRect available = screen != nullptr ? screen->availableGeometry() : QRect();
    const QRect area = reference != nullptr ? reference->frameGeometry() : available;
    QRect rect(QPoint(0, 0), size);
    rect.moveTopLeft(QPoint(area.x() + (area.width() - size.width()) / 2,
                            area.y() + (area.height() - size.height()) / 2));
    if (available.isEmpty()) return rect;
    // Within the screen, its top-left corner first.
    if (rect.right() > available.right()) rect.moveRight(available.right());
    if (rect.bottom() > available.bottom()) rect.moveBottom(available.bottom());
    if (rect.left() < available.left()) rect.moveLeft(available.left());
    if (rect.top() < available.top()) rect.moveTop(available.top());
    return rect;
}

bool DialogHost::IsCancelled() const {
    return m_core->cancelled;
}

int DialogHost::Exec(QDialog& dialog) {
    if (m_core->cancelled) {
        dialog.reject();
        return dialog.result();
    }
    Request* request = m_core->running.empty() ? nullptr : m_core->running.back();
    m_core->open.push_back({&dialog, request});
    const int result = dialog.exec();
    auto& open = m_core->open;
    open.erase(std::remove_if(open.begin(), open.end(),
                              [&](const Core::Open& entry) { return entry.dialog == &dialog; }),
               open.end());
    return result;
}

void DialogHost::CancelAll() {
    m_core->cancelled = true;
    std::shared_ptr<Core> core = m_core;
    auto cancel = [core] {
        std::vector<std::shared_ptr<Request>> waiting;
        {
            std::lock_guard lock(core->mutex);
            waiting = core->pending;
        }
        // Requests whose tasks have not started are answered now; the others end with their
        // dialogs.
        for (const auto& request : waiting) {
            if (!request->started) Core::Finish(*request, false);
        }
        core->RejectDialogsOf(nullptr);
    };
    if (OnGuiThread())
        cancel();
    else if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, cancel, Qt::QueuedConnection);
}

bool DialogHost::RunTask(std::function<void(QWidget* owner)> task, bool modalToMainWindow) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || m_core->cancelled) return false;
    if (OnGuiThread()) {
        task(modalToMainWindow ? MainWindow() : nullptr);
        return true;
    }

    auto request = std::make_shared<Request>();
    request->waker = platform::MessageThread::Current();
    request->modal = modalToMainWindow;
    std::shared_ptr<Core> core = m_core;
    {
        std::lock_guard lock(core->mutex);
        core->pending.push_back(request);
    }
    // The host may have been cancelled while the request was being queued.
    if (core->cancelled) Core::Finish(*request, false);

    auto run = [core, request, task = std::move(task)] {
        {
            std::lock_guard lock(request->mutex);
            if (request->finished || request->abandoned) return;
        }
        if (core->cancelled) {
            Core::Finish(*request, false);
            return;
        }
        request->started = true;
        core->running.push_back(request.get());
        task(request->modal ? core->mainWindow.data() : nullptr);
        core->running.pop_back();
        Core::Finish(*request, true);
    };
    if (!QMetaObject::invokeMethod(app, run, Qt::QueuedConnection)) Core::Finish(*request, false);

    auto finished = [&request] {
        std::lock_guard lock(request->mutex);
        return request->finished;
    };
    bool answered = true;
    if (request->waker != nullptr) {
        answered = request->waker->PumpUntil(finished);
    } else {
        std::unique_lock lock(request->mutex);
        request->cv.wait(lock, [&] { return request->finished; });
    }
    bool completed = false;
    {
        std::lock_guard lock(request->mutex);
        if (!answered && !request->finished) request->abandoned = true;
        completed = request->finished && request->completed;
        answered = request->finished;
    }
    if (!answered) {
        // Told to quit while waiting: the dialog is closed and its answer dropped.
        QMetaObject::invokeMethod(
            app, [core, request] { core->RejectDialogsOf(request.get()); }, Qt::QueuedConnection);
    }
    {
        std::lock_guard lock(core->mutex);
        auto& pending = core->pending;
        pending.erase(std::remove(pending.begin(), pending.end(), request), pending.end());
    }
    return completed;
}

DialogHost& GetDialogHost() {
    static DialogHost host;
    return host;
}
