#include "skin/dialoghost.h"

#include "eventually.h"
#include "platform/messagethread.h"
#include "skin/messagebox.h"
#include "skin/popupbox.h"
#include "skintestsupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <atomic>
#include <functional>
#include <thread>

namespace {

constexpr uint32_t kAsk = platform::kUserMessage + 1;
constexpr uint32_t kCount = platform::kUserMessage + 2;

class DialogHostTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { skintest::EnsureApp(); }
};

// A dialog that a test can find and end.
class TestDialog : public QDialog {
public:
    explicit TestDialog(QWidget* owner) : QDialog(owner) {}
};

// Spins the GUI thread until done(); when that never comes, ends every dialog of the host, so that
// the threads waiting in them return and the test fails instead of hanging at their joins.
void SpinOrCancel(DialogHost& host, const std::function<bool()>& done) {
    const bool reached = skintest::SpinUntil(done);
    EXPECT_TRUE(reached) << "timed out";
    if (!reached) host.CancelAll();
}

// Ends the next modal dialog with code, once it is up.
void AnswerNext(int code) {
    skintest::WhenModal([code](QWidget* modal) { static_cast<QDialog*>(modal)->done(code); });
}

}  // namespace

TEST_F(DialogHostTest, BoxFromAPlainThreadReturnsTheClickedAnswer) {
    std::atomic<int> answer{0};
    std::atomic<bool> finished{false};
    bool guiRanMeanwhile = false;
    skintest::WhenModal([&](QWidget* modal) {
        auto* box = qobject_cast<CPopupBox*>(modal);
        ASSERT_NE(box, nullptr);
        EXPECT_FALSE(finished);  // the worker waits for the answer
        // The GUI thread goes on handling its own events while the worker waits.
        QTimer::singleShot(0, box, [&guiRanMeanwhile, box] {
            guiRanMeanwhile = true;
            box->Button(CPopupBox::kNo)->click();
        });
    });
    std::thread worker([&] {
        answer = PopupMessageBox(nullptr, "提示", "继续吗？", MB_YESNO);
        finished = true;
    });
    SpinOrCancel(GetDialogHost(), [&] { return finished.load(); });
    worker.join();
    EXPECT_TRUE(guiRanMeanwhile);
    EXPECT_EQ(answer, IDNO);
}

TEST_F(DialogHostTest, AMessageThreadKeepsHandlingItsQueueWhileItWaits) {
    DialogHost host;
    QWidget mainWindow;
    host.SetMainWindow(&mainWindow);
    std::atomic<int> handled{0};
    std::atomic<int> answer{0};
    std::atomic<bool> sawOwner{false};
    std::atomic<bool> finished{false};
    platform::MessageThread worker;
    worker.Start([&](const platform::ThreadMessage& m) {
        if (m.message == kCount) ++handled;
        if (m.message != kAsk) return;
        answer = host.Run<int>(
            [&](QWidget* owner) {
                sawOwner = owner == &mainWindow;
                TestDialog dialog(owner);
                return host.Exec(dialog);
            },
            true, -1);
        finished = true;
    });
    skintest::WhenModal([&](QWidget* modal) {
        // While the dialog is up, messages posted to the worker are handled.
        for (int i = 0; i < 3; ++i) worker.Post(kCount);
        QDialog* dialog = static_cast<QDialog*>(modal);
        auto* check = new QTimer(dialog);
        QObject::connect(check, &QTimer::timeout, dialog, [&, dialog] {
            if (handled == 3) dialog->done(42);
        });
        check->start(5);
    });
    ASSERT_TRUE(worker.Post(kAsk));
    SpinOrCancel(host, [&] { return finished.load(); });
    worker.Stop();
    EXPECT_EQ(handled, 3);
    EXPECT_EQ(answer, 42);
    EXPECT_TRUE(sawOwner);
}

TEST_F(DialogHostTest, ResultsComeBackByValue) {
    DialogHost host;
    std::atomic<bool> finished{false};
    QString result;
    AnswerNext(QDialog::Accepted);
    std::thread worker([&] {
        result = host.Run<QString>(
            [&host](QWidget* owner) {
                EXPECT_EQ(owner, nullptr);
                TestDialog dialog(owner);
                dialog.setWindowTitle("D:/游戏");
                return host.Exec(dialog) == QDialog::Accepted ? dialog.windowTitle() : QString();
            },
            false, QStringLiteral("cancelled"));
        finished = true;
    });
    SpinOrCancel(host, [&] { return finished.load(); });
    worker.join();
    EXPECT_EQ(result, "D:/游戏");

    // On the GUI thread the task runs at once.
    AnswerNext(7);
    EXPECT_EQ(host.Run<int>(
                  [&host](QWidget*) {
                      TestDialog dialog(nullptr);
                      return host.Exec(dialog);
                  },
                  false, -1),
              7);
}

TEST_F(DialogHostTest, CancelAllEndsOpenDialogsSoTheirThreadsCanBeJoined) {
    DialogHost host;
    std::atomic<int> shown{0};
    std::atomic<int> finished{0};
    std::vector<int> answers(3, 0);
    auto ask = [&](size_t i) {
        answers[i] = host.Run<int>(
            [&](QWidget*) {
                ++shown;
                TestDialog dialog(nullptr);
                return host.Exec(dialog) == QDialog::Rejected ? 100 : 200;
            },
            false, -1);
        ++finished;
    };
    // Two plain threads and a message thread, each with a dialog up (one over the other).
    auto* cancelWhenAllUp = new QTimer(QApplication::instance());
    QObject::connect(cancelWhenAllUp, &QTimer::timeout, [&host, &shown, cancelWhenAllUp] {
        if (shown < 3) return;
        cancelWhenAllUp->deleteLater();
        cancelWhenAllUp->stop();
        host.CancelAll();
    });
    cancelWhenAllUp->start(5);
    std::thread first([&] { ask(0); });
    std::thread second([&] { ask(1); });
    platform::MessageThread third;
    third.Start([&](const platform::ThreadMessage&) { ask(2); });
    third.Post(kAsk);
    SpinOrCancel(host, [&] { return finished == 3; });
    first.join();
    second.join();
    third.Stop();
    EXPECT_EQ(answers, std::vector<int>(3, 100));
    EXPECT_TRUE(host.IsCancelled());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // Later requests are answered at once, from any thread; dialogs on the GUI thread end at once.
    int late = 0;
    std::thread after([&] { late = host.Run<int>([](QWidget*) { return 1; }, false, -1); });
    after.join();
    EXPECT_EQ(late, -1);
    TestDialog dialog(nullptr);
    EXPECT_EQ(host.Exec(dialog), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(DialogHostTest, CancelAllAnswersARequestTheGuiThreadHasNotSeenYet) {
    DialogHost host;
    std::atomic<bool> calling{false};
    std::atomic<bool> taskRan{false};
    int answer = 0;
    std::thread worker([&] {
        calling = true;
        answer = host.Run<int>(
            [&](QWidget*) {
                taskRan = true;
                return 1;
            },
            false, -1);
    });
    // The GUI thread handles no event meanwhile: the request cannot have started.
    EXPECT_TRUE(testsupport::Eventually([&] { return calling.load(); }));
    host.CancelAll();
    worker.join();
    EXPECT_EQ(answer, -1);
    QApplication::processEvents();
    EXPECT_FALSE(taskRan);
}

TEST_F(DialogHostTest, AMessageThreadToldToQuitGivesUpAndTheDialogCloses) {
    DialogHost host;
    std::atomic<int> answer{0};
    std::atomic<bool> finished{false};
    QPointer<QDialog> open;
    platform::MessageThread worker;
    worker.Start([&](const platform::ThreadMessage&) {
        answer = host.Run<int>(
            [&](QWidget*) {
                TestDialog dialog(nullptr);
                open = &dialog;
                return host.Exec(dialog);
            },
            false, -1);
        finished = true;
    });
    skintest::WhenModal([&](QWidget*) { worker.PostQuit(); });
    worker.Post(kAsk);
    SpinOrCancel(host, [&] { return finished.load(); });
    EXPECT_EQ(answer, -1);
    // The dialog the worker gave up on is closed.
    SpinOrCancel(host, [&] { return open.isNull(); });
    worker.Stop();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}
