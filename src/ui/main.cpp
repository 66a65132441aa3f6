// The client program: makes its program folder the current folder (its data/, res/ and logs live
// there), then runs the start-up, the main window and the exit step.

#include "platform/platformsettings.h"
#include "ui/commandline.h"
#include "ui/tvclientapp.h"

#include <QApplication>

#include <csignal>
#include <unistd.h>

int main(int argc, char** argv) {
    // A peer that goes away must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    if (::chdir(platform::ProgramDir().c_str()) != 0) return 1;

    QApplication app(argc, argv);
    // Hidden to the notification area, the client goes on running.
    app.setQuitOnLastWindowClosed(false);
    CToviClientApp client(app, CommandLineTokens(argc, argv));
    if (!client.InitApplication()) return 0;
    const int code = client.InitInstance();
    client.ExitInstance();
    return code;
}
