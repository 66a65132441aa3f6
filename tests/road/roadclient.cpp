/*
 * Starts a local platform and a program folder, runs the client's main window in this process, and
 * lets test steps work that window from a second thread. RoadWorld prepares the folders and
 * servers, and InProcessClient builds the window on a program folder it is given. Drive keeps the
 * GUI thread handling events while the steps run; OnGui posts a call into that loop and blocks,
 * and Eventually, Js and SaveScreenshot rest on it. The settings file, log folder and client
 * settings are process-wide state.
 */
#include "roadclient.h"

#include "pagetestsupport.h"
#include "skintestsupport.h"

#include "common/debuglog.h"
#include "common/sharedata.h"
#include "platform/platformsettings.h"
#include "platform/sharedmemory.h"
#include "services/clientsetting.h"
#include "standin/samplegamearchive.h"
#include "testbuildkestrel.h"
#include "transfer/core/engineids.h"
#include "ui/bridge/bridgehost.h"
#include "ui/pages/explorerframe.h"
#include "ui/games/gameinfopage.h"
#include "ui/app/tvmaindlg.h"
#include "ui/pages/webexplorer.h"
#include "ui/pages/webpage.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QProcess>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

namespace fs = std::filesystem;

namespace road {

// Must be called from a thread other than the GUI thread: a blocking queued call to one's own
// thread deadlocks. Since the caller waits, the call may capture its locals by reference.
void OnGui(const std::function<void()>& call) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), call, Qt::BlockingQueuedConnection);
}

// The check comes before the deadline test, so a limit of 0 still gives one look. The limit does
// not cut short a check that is itself slow.
bool Eventually(const std::function<bool()>& check, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (OnGuiValue<bool>(check)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
}

RoadWorld::RoadWorld(const std::string& rootFolder)
    : root(rootFolder), users(rootFolder), marks(rootFolder + "/marks") {
    fs::create_directories(root + "/platform");
    fs::create_directories(marks);
    standin::LocalPlatformOptions options;
    options.ports = standin::PlatformPorts::Any();
    options.dataFolder = root + "/platform";
    // On failure program stays null and ok() stays false, so a test has to look at ok() before it
    // uses the world.
    if (!platform.Start(options)) {
        error_ = platform.error();
        return;
    }
    program = std::make_unique<uitest::ProgramFolder>(root, "prog", platform.PlatformIni(),
                                                      platform.RegCfg());
    // The sample games' programs leave their lines here; the client passes its environment on.
    ::setenv(standin::kSampleGameMarksVariable, marks.c_str(), 1);
    ok_ = true;
}

const standin::SampleGame& RoadWorld::Game(uint32_t id) const {
    // The id has to be one the catalogue holds, as the result is dereferenced directly.
    return *platform.catalogue().Game(id);
}

std::string RoadWorld::ArchivePath(const standin::SampleGame& game) const {
    return root + "/platform/games/" + standin::SampleGameArchiveName(game);
}

std::string RoadWorld::ArchiveUrlPath(const standin::SampleGame& game) const {
    return "/games/" + standin::SampleGameArchiveName(game);
}

InProcessClient::InProcessClient(const std::string& programFolder) {
    pagetest::EnsureClientSkin();
    const std::string& folder = programFolder;
    // These settings are global to the process and are in place before the window is built.
    platform::SetPlatformSettingsFile(folder + "/platform.ini");
    SetDebugLogFolder(folder);
    SetEngineIdStorePaths("", "");
    g_ClientSetting = CLIENT_SETTING();
    SetGamePictureFolder(QString::fromStdString(folder));
    // As the client's start does: the bridge of the program folder registered, and the pages'
    // host accepting only that library.
    const int registered =
        QProcess::execute(QString::fromStdString(folder + "/tovi-regsvr32"),
                          {QStringLiteral("/s"), QString::fromStdString(folder + "/libtovibridge.so")});
    EXPECT_EQ(registered, 0);
    ClientBridgeHost().SetProgramFolder(folder);
    shareBlock_ = std::make_unique<platform::SharedMemory>();
    EXPECT_TRUE(shareBlock_->Create(kShareDataBlockName, kShareDataSize));
    // The engine's test build with the engine's own seconds: only its UDP port is the kernel's.
    engine_ = enginetest::LoadTestBuildKestrel();
    // Without an engine window() stays null; the destructor allows for that.
    if (!engine_) {
        ADD_FAILURE() << "the engine's test build: " << ::dlerror();
        return;
    }
    window_ = std::make_unique<CToviClientDlg>(folder, shareBlock_.get(), nullptr, *engine_);
    window_->InitDialog();
    window_->show();
    QCoreApplication::processEvents();
}

// The window goes before the share block, to which it was given a plain pointer. The engine is a
// member and is destroyed after this body, so it too outlasts the window.
InProcessClient::~InProcessClient() {
    if (window_) window_->OnDestroy();
    window_.reset();
    shareBlock_.reset();
    SetDebugLogFolder(std::string());
    platform::SetPlatformSettingsFile(std::string());
}

void Drive(const std::function<void()>& steps) {
    std::atomic<bool> done{false};
    std::thread driver([&] {
        steps();
        done = true;
    });
    // The driver's waits all have deadlines; the loop serves its calls until it ends.
    while (!done) {
        // A modal dialog runs its own loop inside this call, so done is read again only after the
        // dialog closes; steps that open one must also close it.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(1ms);
    }
    driver.join();
}

QVariant Js(CWebPage* page, const QString& script) {
    // The promise is shared with the script's callback, which may still arrive after the 15 s wait
    // has given up and this function has returned.
    auto answer = std::make_shared<std::promise<QVariant>>();
    QPointer<CWebPage> guarded(page);
    OnGui([&] {
        if (!guarded) {
            answer->set_value(QVariant());
            return;
        }
        guarded->Browser()->Page()->runJavaScript(
            script, [answer](const QVariant& value) { answer->set_value(value); });
    });
    auto future = answer->get_future();
    if (future.wait_for(15s) != std::future_status::ready) return QVariant();
    return future.get();
}

CWebPage* PageAt(CToviClientDlg* window, const QString& urlPrefix) {
    // The search covers all descendants and takes the first match. It is a plain prefix test: a
    // prefix ending in "/a" also matches "/ab".
    for (CWebPage* page : window->findChildren<CWebPage*>())
        if (page->Browser()->url().toString().startsWith(urlPrefix)) return page;
    return nullptr;
}

void SaveScreenshot(QWidget* widget, const std::string& name) {
    // A moment for the web engine to paint what it has loaded.
    std::this_thread::sleep_for(300ms);
    OnGui([&] {
        fs::create_directories(TOVI_SCREENSHOT_DIR);
        skintest::Grab(widget).save(QString::fromStdString(TOVI_SCREENSHOT_DIR "/" + name + ".png"));
    });
}

ScreenshotWhen::ScreenshotWhen(QWidget* widget, std::string name, std::function<bool()> state)
    : widget_(widget), name_(std::move(name)), state_(std::move(state)) {
    // A filter on the application object sees an event before its receiver does, whichever widget
    // it is for.
    QCoreApplication::instance()->installEventFilter(this);
}

ScreenshotWhen::~ScreenshotWhen() {
    QCoreApplication::instance()->removeEventFilter(this);
}

// Always returns false, so events go on to their receivers. The flags are tested before state_,
// which therefore no longer runs once the picture is taken, nor for events that arise while it is
// being taken.
bool ScreenshotWhen::eventFilter(QObject*, QEvent*) {
    if (taken_ || busy_ || !state_()) return false;
    busy_ = true;  // the picture's own events
    fs::create_directories(TOVI_SCREENSHOT_DIR);
    skintest::Grab(widget_).save(QString::fromStdString(TOVI_SCREENSHOT_DIR "/" + name_ + ".png"));
    taken_ = true;
    busy_ = false;
    return false;
}

}  // namespace road
