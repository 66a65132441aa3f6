#pragma once
// Shared pieces of the page tests: the Qt application with the client's skin, and a stand-in for
// the main window that records what pages send it and hands the page messages to a container the
// way the main window does.

#include "skin/pageopener.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CExplorerFrame;
class CWebPage;

namespace pagetest {

// The application (offscreen) and the client's skin from the program folder; once per process.
void EnsureClientSkin();

// Runs the event loop until done() or the deadline; false on the deadline.  The deadline only
// catches a hang: the first page of a process starts the web engine, which on a loaded machine
// (every test's engine starting at once, under the sanitizers) takes well over 15 s.
bool SpinUntil(const std::function<bool()>& done, int timeoutMs = 60000);

struct SentMessage {
    uint32_t message = 0;
    QWidget* page = nullptr;  // the page the message is about
    QString text;             // title or URL
};

// Records every message; with a container, page messages reach it as the main window passes them
// on, and new web pages are opened in it.
class MainWindowRecorder : public IMainWindowSender {
public:
    explicit MainWindowRecorder(CExplorerFrame* container = nullptr) : m_container(container) {}
    intptr_t Send(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    std::vector<SentMessage> messages;
    std::vector<CWebPage*> openedPages;

private:
    CExplorerFrame* m_container;
};

// Installs a recorder as the main window for the test's lifetime.
class ScopedMainWindow {
public:
    explicit ScopedMainWindow(CExplorerFrame* container = nullptr);
    ~ScopedMainWindow();
    MainWindowRecorder& recorder() { return *m_recorder; }

private:
    std::shared_ptr<MainWindowRecorder> m_recorder;
};

// Saves the widget's picture as <screenshots>/<name>.png.
void SaveScreenshot(QWidget* widget, const char* name);

}  // namespace pagetest
