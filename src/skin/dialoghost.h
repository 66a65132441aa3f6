#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QDialog;

// Runs modal dialogs for every thread.  On the GUI thread a dialog runs with exec().  Another
// thread hands the GUI thread a task that builds and runs the dialog, and waits for the answer:
// a thread that runs a platform::MessageThread keeps handling its own queue meanwhile, any other
// thread sleeps.  The GUI thread never waits for another thread, and only copies cross threads:
// the task gets its inputs by value and returns its result by value.
//
// At shut-down CancelAll ends every open dialog and answers every waiting thread, so that the
// workers can be joined.
class DialogHost {
public:
    DialogHost();
    ~DialogHost();
    DialogHost(const DialogHost&) = delete;
    DialogHost& operator=(const DialogHost&) = delete;

    // True on the thread that runs the widgets.
    static bool OnGuiThread();

    // GUI thread: the window that dialogs of other threads are modal to.
    void SetMainWindow(QWidget* window);
    QWidget* MainWindow() const;

    // GUI thread: where a window of `owner` (may be null) opens: the rectangle of size `size`
    // centred on the owner's window when that is shown, else on the main window when that is
    // shown, else on the screen, and kept within the available area of that screen.
    QRect CentredRect(const QWidget* owner, const QSize& size) const;

    // GUI thread: runs dialog modally and returns its result.  After CancelAll, or when the
    // request the dialog belongs to is given up, the dialog is ended with reject().
    int Exec(QDialog& dialog);

    // Any thread: runs task on the GUI thread with the owner window (the main window when
    // modalToMainWindow is set, else null) and returns its result.  whenCancelled when the host
    // was cancelled or the calling message thread was told to quit while it waited (the dialog is
    // then closed).
    template <class Result>
    Result Run(std::function<Result(QWidget* owner)> task, bool modalToMainWindow,
               Result whenCancelled) {
        auto answer = std::make_shared<std::optional<Result>>();
        const bool ran =
            RunTask([task = std::move(task), answer](QWidget* owner) { *answer = task(owner); },
                    modalToMainWindow);
        return ran && answer->has_value() ? std::move(**answer) : whenCancelled;
    }

    // Ends every dialog run through Exec with reject() and answers every waiting thread; later
    // requests are answered at once.  Called off the GUI thread, it is queued to it.
    void CancelAll();
    bool IsCancelled() const;

private:
    struct Core;
    struct Request;

    // True once task has run on the GUI thread (then it ran completely).
    bool RunTask(std::function<void(QWidget* owner)> task, bool modalToMainWindow);

    std::shared_ptr<Core> m_core;
};

// The host that the message box and the program's dialogs use.
DialogHost& GetDialogHost();
