#include "skintestsupport.h"

#include "skin/skin.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <stdexcept>

// Fontconfig keeps what Qt's font database asked it for until the process ends; under the leak
// checker every test that draws text would report it.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

namespace skintest {
namespace {

// Ends the application when the tests have run, before the process exits.  The web engine's
// threads (its in-process GPU thread among them) run until the application object is destroyed;
// left running, they race exit's static destructors and the leak checker, reading memory that
// exit has already freed.
class EndApplication : public testing::Environment {
public:
    void TearDown() override {
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr) return;
        KeepLoadedLibraries();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete app;
    }

private:
    // The application's end unloads the graphics drivers and plugins it opened.  What they keep
    // until exit would then be reported by the leak checker as leaks of unknown modules, which no
    // suppression can name: every library loaded now stays loaded.
    static void KeepLoadedLibraries() {
        ::dl_iterate_phdr(
            [](dl_phdr_info* info, size_t, void*) {
                if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
                    ::dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
                return 0;
            },
            nullptr);
    }
};

}  // namespace

void EnsureApp() {
    if (QApplication::instance() != nullptr) return;
    static int argc = 1;
    static char name[] = "skin_test";
    static char* argv[] = {name, nullptr};
    // Screens with web views share the application's graphics context, and the web engine cannot
    // use its sandbox when the tests run as root (as CI does).
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (::geteuid() == 0 && !qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--no-sandbox"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
                qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + " --no-sandbox");
    // Lives until every test has run: widgets of every test need it.
    new QApplication(argc, argv);
    testing::AddGlobalTestEnvironment(new EndApplication);
}

QImage Solid(int w, int h, QColor color) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}


QImage Grab(QWidget* widget) {
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QRgb Rgb(const QImage& image, int x, int y) {
    return image.pixel(x, y) & 0xFFFFFF;
}

void WhenModal(std::function<void(QWidget*)> act, QWidget* except) {
    auto* timer = new QTimer(QApplication::instance());
    QObject::connect(timer, &QTimer::timeout, timer, [timer, except, act = std::move(act)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == except || !modal->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        act(modal);
    });
    timer->start(5);
}

void PressKey(QWidget* target, int key) {
    const QString text =
        key == Qt::Key_Return || key == Qt::Key_Enter ? QStringLiteral("\r") : QString();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

bool SpinUntil(const std::function<bool()>& done, int limitMs) {
    if (done()) return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    check.start(5);
    limit.start(limitMs);
    loop.exec();
    return done();
}

SkinBuilder::SkinBuilder() {
    EnsureApp();
}

SkinBuilder::~SkinBuilder() {
    ExitSkinManager();
}

void SkinBuilder::AddImage(const std::string& name, const QImage& image) {
    const std::string path = dir_.File(name + ".png");
    if (!image.save(QString::fromStdString(path), "PNG"))
        throw std::runtime_error("cannot save " + path);
    AddResource("<Image Name=\"" + name + "\">" + path + "</Image>");
}

std::string SkinBuilder::Document() const {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Skin>\n<Resources>\n" + resources_ +
           "</Resources>\n<Faces>\n" + faces_ + "</Faces>\n</Skin>\n";
}

bool SkinBuilder::Load() {
    const std::string path = dir_.File("face.xml");
    testsupport::WriteFile(path, Document());
    ExitSkinManager();
    return InitSkinManager(QString::fromStdString(path));
}

std::string Face(const std::string& name, const std::string& type,
                 const std::vector<std::pair<std::string, std::string>>& keys) {
    std::string xml = "<Control Name=\"" + name + "\" Type=\"" + type + "\">";
    for (const auto& [key, text] : keys) xml += "<" + key + ">" + text + "</" + key + ">";
    return xml + "</Control>";
}

}  // namespace skintest
