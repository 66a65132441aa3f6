/*
 * Gives page tests a Qt application with the client's skin and a recorder in the main window's
 * place. A test calls EnsureClientSkin first; a ScopedMainWindow then installs a
 * MainWindowRecorder, whose Send logs each message and, given a container, carries the page
 * messages out on it. SpinUntil lets asynchronous work such as page loads finish before the test
 * goes on. The skin is loaded once per process, while the recorder stays installed until its scope
 * ends.
 */
#include "pagetestsupport.h"

#include "ui/pages/explorerframe.h"
#include "ui/pages/pagemessages.h"
#include "skin/skin.h"
#include "skintestsupport.h"
#include "ui/pages/webexplorer.h"
#include "ui/pages/webpage.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include "tempdir.h"

namespace pagetest {

void EnsureClientSkin() {
    // Web views share their graphics context with the application's; that is set before it starts.
    if (QCoreApplication::instance() == nullptr) {
        // No background traffic from the engine in tests; the program's own switches on top.
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
                "--disable-background-networking --disable-component-update --disable-sync "
                "--no-first-run");
        PrepareWebEngine();
    }
    skintest::EnsureApp();
    // The skin names its images relative to the program folder; the tests do not run there, so
    // they load a copy of the skin file whose image paths lead into it.
    static testsupport::TempDir dir;
    // The static initialiser runs once, so a failed load is remembered and reported again by each
    // later call instead of being retried.
    static bool loaded = [] {
        QFile source(QStringLiteral(TOVI_DIST_DIR "/res/face.xml"));
        if (!source.open(QIODevice::ReadOnly)) return false;
        QByteArray text = source.readAll();
        // Only a path that directly follows a tag's closing bracket is changed: ">res/a.png"
        // becomes ">" plus the program folder plus "/res/a.png".
        text.replace(">res/", ">" TOVI_DIST_DIR "/res/");
        const std::string copy = dir.File("face.xml");
        testsupport::WriteFile(copy, text.toStdString());
        return InitSkinManager(QString::fromStdString(copy));
    }();
    if (!loaded) ADD_FAILURE() << "the client's skin did not load";
}

bool SpinUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // timeout of 0.
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

intptr_t MainWindowRecorder::Send(uint32_t message, uintptr_t, intptr_t lParam) {
    SentMessage sent{message, nullptr, {}};
    switch (message) {
    case WM_PAGE_SETTITLE: {
        auto* info = reinterpret_cast<tagPageTitleInfo*>(lParam);
        sent.page = info->page;
        sent.text = info->title;
        if (m_container) m_container->SetPageTitle(info->page, info->title);
        break;
    }
    case WM_PAGE_CLOSE:
        sent.page = reinterpret_cast<QWidget*>(lParam);
        if (m_container) m_container->ClosePage(sent.page);
        break;
    case WM_TV_NEWWEBPAGE: {
        auto* info = reinterpret_cast<tagNewWebPageInfo*>(lParam);
        sent.text = QString::fromStdU16String(info->url);
        if (m_container) {
            auto* page = new CWebPage(m_container->parentWidget());
            page->InitDialog();
            page->Navigate(sent.text);
            m_container->InsertPage(page, QString::fromStdU16String(info->name), 1,
                                    m_container->GetPageCount());
            m_container->ActivatePage(page);
            openedPages.push_back(page);
        }
        break;
    }
    default:
        break;
    }
    // Logged after the container has acted, so a message sent from within that work would stand
    // earlier in the list.
    messages.push_back(sent);
    return 1;
}

ScopedMainWindow::ScopedMainWindow(CExplorerFrame* container)
    : m_recorder(std::make_shared<MainWindowRecorder>(container)) {
    SetMainWindowSender(m_recorder);
}

// Leaves no sender installed rather than bringing back an earlier one, so these scopes must not be
// nested.
ScopedMainWindow::~ScopedMainWindow() { SetMainWindowSender(nullptr); }

void SaveScreenshot(QWidget* widget, const char* name) {
    QDir().mkpath(TOVI_SCREENSHOT_DIR);
    widget->grab().save(QStringLiteral(TOVI_SCREENSHOT_DIR "/%1.png").arg(name));
}

}  // namespace pagetest
