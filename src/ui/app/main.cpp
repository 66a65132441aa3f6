// The client program: makes its program folder the current folder (its data/, res/ and logs live
// there), then runs the start-up, the main window and the exit step.

#include "platform/platformsettings.h"
#include "ui/app/commandline.h"
#include "ui/app/qttranslations.h"
#include "ui/app/tvclientapp.h"
#include "ui/pages/webexplorer.h"

#include <QApplication>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

namespace {

int g_signalPipe[2] = {-1, -1};

void OnTerminate(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
    // What the client and its libraries create without a mode of their own (Qt's and the web
    // engine's caches, for one) is the user's alone.  The files meant for other programs (the
    // autostart entry, shortcuts, installed games, the program's own files) set their modes
    // explicitly, whatever the umask.
    ::umask(077);
    // A peer that goes away must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    if (::chdir(platform::ProgramDir().c_str()) != 0) return 1;

    PrepareWebEngine();
    QApplication app(argc, argv);
    // Hidden to the notification area, the client goes on running.
    app.setQuitOnLastWindowClosed(false);
    InstallQtTranslations(app);

    // The end of the session (SIGTERM, SIGINT) ends the main window's run the orderly way.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
            char byte = 0;
            [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], &byte, 1);
            app.exit(0);
        });
        std::signal(SIGTERM, OnTerminate);
        std::signal(SIGINT, OnTerminate);
    }

    CToviClientApp client(app, CommandLineTokens(argc, argv));
    if (!client.InitApplication()) return 0;
    const int code = client.InitInstance();
    client.ExitInstance();
    return code;
}
