// The strips' registry: ids, the port's sends and posts from other threads, and messages to
// strips that are gone.

#include "ui/app/taskstripregistry.h"

#include "services/servicemessages.h"
#include "skin/popupbox.h"
#include "skin/skin.h"
#include "skintestsupport.h"
#include "transfer/udtaskframe.h"
#include "ui/app/stateframe.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QPointer>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace {

class TaskStripRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        skintest::EnsureApp();
        ASSERT_TRUE(InitSkinManager("res/face.xml"))
            << "run in " << QDir::currentPath().toStdString();
        band_ = std::make_unique<CStateFrame>();
        band_->resize(800, CStateFrame::kHeight);
        band_->show();
    }
    void TearDown() override {
        band_.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ExitSkinManager();
    }

    // A strip on the band, registered; what the main window does for WM_TASKSTRIP_ADD.
    CUDTaskFrame* AddStrip(int32_t* id, const QString& name = "仙剑") {
        auto* strip = new CUDTaskFrame(1, name);
        strip->Create(nullptr);
        band_->AddTask(strip);
        *id = registry_.Register(strip);
        return strip;
    }

    static void RunDeferredDeletes() {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::unique_ptr<CStateFrame> band_;
    TaskStripRegistry registry_;
};

TEST_F(TaskStripRegistryTest, IdsAreNeverZeroAndNeverReused) {
    int32_t a = 0, b = 0;
    CUDTaskFrame* first = AddStrip(&a);
    AddStrip(&b);
    EXPECT_NE(a, 0);
    EXPECT_NE(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(registry_.Register(first), a) << "a strip keeps its id";
    EXPECT_EQ(registry_.Register(nullptr), 0);
    EXPECT_EQ(registry_.IdOf(first), a);
    EXPECT_EQ(registry_.Find(a), first);
    EXPECT_EQ(registry_.Find(0), nullptr);

    ASSERT_TRUE(registry_.RemoveStrip(a, band_.get()));
    int32_t c = 0;
    AddStrip(&c);
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
    EXPECT_EQ(registry_.Find(a), nullptr);
    EXPECT_EQ(registry_.IdOf(first), 0);
}

// The removal takes the strip off the band and destroys it once; a second removal of the same
// id, and an id never given, change nothing.
TEST_F(TaskStripRegistryTest, RemovingAStripTwiceIsHarmless) {
    int32_t a = 0, b = 0;
    QPointer<CUDTaskFrame> first = AddStrip(&a);
    AddStrip(&b);
    ASSERT_EQ(band_->GetTaskCount(), 2);

    EXPECT_TRUE(registry_.RemoveStrip(a, band_.get()));
    EXPECT_EQ(band_->GetTaskCount(), 1);
    EXPECT_EQ(band_->TaskRow()->GetTask(0)->x(), 3) << "the other strip moved into the gap";
    EXPECT_FALSE(registry_.RemoveStrip(a, band_.get()));
    EXPECT_FALSE(registry_.RemoveStrip(999, band_.get()));
    EXPECT_FALSE(registry_.RemoveStrip(0, band_.get()));
    EXPECT_EQ(band_->GetTaskCount(), 1);
    RunDeferredDeletes();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(registry_.StripCount(), 1);
}

// Messages for a strip that was removed, or destroyed with its parent, are dropped: posted ones
// still in the queue as well as new sends and posts.
TEST_F(TaskStripRegistryTest, MessagesToAGoneStripAreDropped) {
    int32_t removed = 0, destroyed = 0;
    AddStrip(&removed);
    QPointer<CUDTaskFrame> doomed = AddStrip(&destroyed);

    EXPECT_TRUE(registry_.PostToStrip(removed, WM_TASK_PROGRESS, 0, 50));
    EXPECT_TRUE(registry_.PostToStrip(destroyed, WM_TASK_PROGRESS, 0, 50));
    ASSERT_TRUE(registry_.RemoveStrip(removed, band_.get()));
    RunDeferredDeletes();
    delete doomed.data();
    QApplication::processEvents();  // the queued posts arrive and find nobody

    const std::u16string text = u"安装完成";
    for (int32_t id : {removed, destroyed, 12345}) {
        EXPECT_EQ(registry_.SendToStrip(id, WM_TASK_TEXT, 0, reinterpret_cast<intptr_t>(&text)), 0);
        EXPECT_EQ(registry_.Find(id), nullptr);
    }
    EXPECT_FALSE(registry_.PostToStrip(removed, WM_TASK_PROGRESS, 0, 60));
    EXPECT_FALSE(registry_.RemoveStrip(destroyed, band_.get())) << "nothing left to destroy";

    // From a worker, as an installation does: no answer, no wait.
    std::thread worker([&] {
        EXPECT_EQ(
            registry_.SendToStrip(removed, WM_TASK_TEXT, 0, reinterpret_cast<intptr_t>(&text)), 0);
        EXPECT_FALSE(registry_.PostToStrip(removed, WM_TASK_PROGRESS, 0, 70));
    });
    worker.join();
}

// The installation's way: texts sent (the text lives only until the send returns), progress
// posted, from a worker thread while the GUI thread runs its loop.
TEST_F(TaskStripRegistryTest, WorkerSendsWaitForTheGuiThreadAndPostsArrive) {
    int32_t id = 0;
    CUDTaskFrame* strip = AddStrip(&id);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int percent : {10, 55}) {
            std::u16string text = u"正在安装... " + QString::number(percent).toStdU16String();
            EXPECT_EQ(registry_.SendToStrip(id, WM_TASK_TEXT, 0, reinterpret_cast<intptr_t>(&text)),
                      0);
            // Had the send not waited, the strip would read this (or freed memory).
            text = u"改写";
            EXPECT_TRUE(registry_.PostToStrip(id, WM_TASK_PROGRESS, 0, percent));
        }
        EXPECT_EQ(registry_.SendToStrip(id, WM_TASK_STATE, 0, 0), 0);
        EXPECT_EQ(registry_.SendToStrip(id, WM_TASK_MODE, 0, 1), 0);
        EXPECT_FALSE(registry_.PostToStrip(id, WM_TASK_TEXT, 0, 0)) << "a text is only sent";
        done = true;
    });
    EXPECT_TRUE(skintest::SpinUntil([&] { return done.load(); }));
    worker.join();
    QApplication::processEvents();
    EXPECT_EQ(strip->StatusText()->text(), "正在安装... 55");
    EXPECT_EQ(strip->ProgressBar()->Pos(), 55);
    EXPECT_EQ(strip->TaskState(), 0);
    EXPECT_EQ(strip->TaskMode(), 1);
    EXPECT_TRUE(strip->StartButton()->isHidden());

    // On the GUI thread a send runs at once.
    const std::u16string last = u"安装完成";
    registry_.SendToStrip(id, WM_TASK_TEXT, 0, reinterpret_cast<intptr_t>(&last));
    EXPECT_EQ(strip->StatusText()->text(), "安装完成");
}

// An install strip whose user leaves the installation asks for its removal; the main window's
// handling (by id) removes it after the click without touching a deleted strip.
TEST_F(TaskStripRegistryTest, AStripMayAskForItsOwnRemoval) {
    int32_t id = 0;
    QPointer<CUDTaskFrame> strip = AddStrip(&id, "天龙");
    strip->OnSetTaskMode(0, CUDTaskFrame::kInstallMode);
    int removals = 0;
    QObject::connect(strip, &CUDTaskFrame::taskCommand, [&](uint32_t message, CUDTaskFrame* s) {
        if (message != WM_TASKSTRIP_REMOVE) return;
        ++removals;
        EXPECT_TRUE(registry_.RemoveStrip(registry_.IdOf(s), band_.get()));
        // The installation's own removal, arriving later, finds nothing.
        EXPECT_FALSE(registry_.RemoveStrip(id, band_.get()));
    });
    skintest::WhenModal([](QWidget* modal) {
        auto* box = qobject_cast<CPopupBox*>(modal);
        ASSERT_NE(box, nullptr);
        static_cast<QAbstractButton*>(box->GetDlgItem(CPopupBox::kOk))->click();
    });
    strip->DeleteButton()->click();
    EXPECT_TRUE(skintest::SpinUntil([&] { return strip.isNull(); }));
    EXPECT_EQ(removals, 1);
    EXPECT_EQ(band_->GetTaskCount(), 0);
}

}  // namespace
