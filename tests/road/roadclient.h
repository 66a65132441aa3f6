#pragma once
// The road of one request with every real part: the whole local platform on free ports, a program
// folder of the test's own, and the client's main window run in this process (so that its dialogs
// can be answered through their widgets), with the bridge library registered and loaded the way
// the client's page host loads it.  The steps of a test run on a driver thread of their own; they
// reach widgets only through OnGui, while the GUI thread runs the client's event loops (modal
// dialogs included).

#include "clientfixture.h"
#include "standin/localplatform.h"
#include "tempdir.h"

#include <QApplication>
#include <QString>
#include <QWidget>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class CToviClientDlg;
class IKestrelEngine;
class CWebPage;
namespace platform {
class SharedMemory;
}

namespace road {

using namespace std::chrono_literals;

// Runs call on the GUI thread and waits for it.
void OnGui(const std::function<void()>& call);
template <class T>
T OnGuiValue(const std::function<T()>& call) {
    T value{};
    OnGui([&] { value = call(); });
    return value;
}
// Asks the GUI thread until check() holds; false at the deadline.
bool Eventually(const std::function<bool()>& check, std::chrono::milliseconds limit);

// The platform, the program folder and the per-user folders of one test.
class RoadWorld {
public:
    explicit RoadWorld(const std::string& root);
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }

    const standin::SampleGame& Game(uint32_t id) const;
    std::string ArchivePath(const standin::SampleGame& game) const;  // as published
    std::string ArchiveUrlPath(const standin::SampleGame& game) const;

    std::string root;
    uitest::UserFolders users;
    standin::LocalPlatform platform;
    std::unique_ptr<uitest::ProgramFolder> program;
    std::string marks;  // where the sample games' runs leave their lines

private:
    bool ok_ = false;
    std::string error_;
};

// The main window of the client in this process, on the program folder; GUI thread.
class InProcessClient {
public:
    explicit InProcessClient(const std::string& programFolder);
    ~InProcessClient();
    CToviClientDlg* window() const { return window_.get(); }

private:
    std::unique_ptr<platform::SharedMemory> shareBlock_;
    std::unique_ptr<IKestrelEngine> engine_;  // outlives the window
    std::unique_ptr<CToviClientDlg> window_;
};

// Runs steps on a driver thread while this (GUI) thread serves the client.
void Drive(const std::function<void()>& steps);

// The value of a script in a page of the client, or an invalid value after 15 s.
QVariant Js(CWebPage* page, const QString& script);
// The client's web page whose address starts with the text, or null.
CWebPage* PageAt(CToviClientDlg* window, const QString& urlPrefix);
// The top-level widget of that class that is shown, or null.
template <class W>
W* Shown() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<W*>(widget); found && found->isVisible()) return found;
    return nullptr;
}

void SaveScreenshot(QWidget* widget, const std::string& name);

// Saves a screenshot of the widget the moment a state shows that lasts only between two events of
// the GUI thread (a step of the installation): the state is checked before every event.  Made and
// read on the GUI thread.
class ScreenshotWhen : public QObject {
public:
    ScreenshotWhen(QWidget* widget, std::string name, std::function<bool()> state);
    ~ScreenshotWhen() override;
    bool taken() const { return taken_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* widget_;
    std::string name_;
    std::function<bool()> state_;
    bool taken_ = false;
    bool busy_ = false;
};

}  // namespace road
