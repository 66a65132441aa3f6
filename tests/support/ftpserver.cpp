#include "ftpserver.h"

#include "platform/process.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace testsupport {

namespace {

// argv: root, user, password, port file, read limit.  The port is written to a temporary name
// and renamed, so the fixture never reads half a number.
constexpr const char* kScript = R"(
import logging, os, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer
logging.getLogger('pyftpdlib').addHandler(logging.NullHandler())
logging.getLogger('pyftpdlib').setLevel(logging.ERROR)
logging.getLogger('pyftpdlib').propagate = False
root, user, password, port_file, read_limit = sys.argv[1:6]
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm='elradfmwMT')
class Handler(FTPHandler):
    pass
Handler.authorizer = authorizer
if int(read_limit) > 0:
    class Throttled(ThrottledDTPHandler):
        pass
    Throttled.read_limit = int(read_limit)
    Handler.dtp_handler = Throttled
server = FTPServer(('127.0.0.1', 0), Handler)
with open(port_file + '.tmp', 'w') as f:
    f.write(str(server.socket.getsockname()[1]))
os.rename(port_file + '.tmp', port_file)
server.serve_forever()
)";

}  // namespace

FtpServer::FtpServer(const std::string& root, long readLimit) {
    const std::string portFile = work_.File("port");
    auto pid = platform::SpawnProcess({"/usr/bin/python3", "-c", kScript, root, user_, password_,
                                       portFile, std::to_string(readLimit)});
    if (!pid) return;
    pid_ = *pid;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(portFile);
        unsigned port = 0;
        if (in >> port && port > 0 && port < 65536) {
            port_ = static_cast<uint16_t>(port);
            return;
        }
        if (platform::WaitProcess(pid_, 0)) {  // it died on start
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

FtpServer::~FtpServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        if (!platform::WaitProcess(pid_, 5000)) {
            ::kill(pid_, SIGKILL);
            platform::WaitProcess(pid_);
        }
    }
}

}  // namespace testsupport
