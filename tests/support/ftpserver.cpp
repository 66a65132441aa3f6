/*
 * Runs the Python script below as a child process and exchanges state with it through files in
 * work_. The constructor passes the options as arguments, then polls the port file until the
 * server has announced its port or ended. While it runs, the server writes the command log, the
 * received-byte count and the held mark, which CommandLog(), ReceivedBytes() and HoldSeen() read;
 * Release() goes the other way, creating a file that the server looks for. The destructor ends the
 * child.
 */
#include "ftpserver.h"

#include "platform/process.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace testsupport {

namespace {

// argv: root, user, password, port file, read limit, refused commands, cut after, disk full
// after, command log file ("" for none), refused logins, drop after, faulty uploads, hold after,
// held mark file, release file, refuse resumed STOR ("1" or "0"), closed passive port ("1" or
// "0"), receive buffer, received-bytes file.  The port is written to a temporary name and
// renamed, so the fixture never reads half a number.
constexpr const char* kScript = R"(
import logging, os, socket, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, PassiveDTP, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer
logging.getLogger('pyftpdlib').addHandler(logging.NullHandler())
logging.getLogger('pyftpdlib').setLevel(logging.ERROR)
logging.getLogger('pyftpdlib').propagate = False
(root, user, password, port_file, read_limit, refuse, cut_after, full_after, log_file,
 refuse_logins, drop_after, fault_uploads, hold_after, held_mark, release, refuse_resume,
 closed_pasv, receive_buffer, received_file) = sys.argv[1:20]
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm='elradfmwMT')
left = {'logins': int(refuse_logins),
        'uploads': int(fault_uploads) if int(fault_uploads) > 0 else -1}
class Handler(FTPHandler):
    def pre_process_command(self, line, cmd, arg):
        if log_file:
            with open(log_file, 'a') as f:
                f.write(('PASS ******' if cmd == 'PASS' else line) + '\n')
        return FTPHandler.pre_process_command(self, line, cmd, arg)
    def ftp_PASS(self, line):
        if left['logins'] > 0:
            left['logins'] -= 1
            self.respond('530 Login incorrect.')
            return
        return FTPHandler.ftp_PASS(self, line)
    def ftp_STOR(self, file, mode='w'):
        if refuse_resume == '1' and self._restart_position:
            self._restart_position = 0
            self.respond('451 Append/Restart not permitted, try again')
            return
        return FTPHandler.ftp_STOR(self, file, mode)
    def ftp_PASV(self, line):
        if closed_pasv != '1':
            return FTPHandler.ftp_PASV(self, line)
        # A port that was free a moment ago: connections to it are refused.
        probe = socket.socket()
        probe.bind(('127.0.0.1', 0))
        port = probe.getsockname()[1]
        probe.close()
        self.respond('227 Entering passive mode (127,0,0,1,%d,%d).' % (port >> 8, port & 0xFF))
class Passive(PassiveDTP):
    def listen(self, num):
        # Before the connection is accepted, so that its window is small from the start.
        if int(receive_buffer) > 0:
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, int(receive_buffer))
        return PassiveDTP.listen(self, num)
Handler.passive_dtp = Passive
Handler.authorizer = authorizer
Handler.proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items() if k not in refuse.split()}
base = ThrottledDTPHandler if int(read_limit) > 0 else DTPHandler
def strike(limit, received):
    if limit <= 0 or received < limit or left['uploads'] == 0:
        return False
    if left['uploads'] > 0:
        left['uploads'] -= 1
    return True
class Data(base):
    def handle_read(self):
        if getattr(self, 'read_limit', 0) and os.path.exists(release):
            self.read_limit = 0  # released: full speed from now on
        base.handle_read(self)
        received = self.get_transmitted_bytes()
        with open(received_file + '.tmp', 'w') as f:
            f.write(str(received))
        os.rename(received_file + '.tmp', received_file)
        if self._closed:
            return
        if strike(int(cut_after), received):
            self._resp = ('426 Connection closed; transfer aborted.', logging.debug)
            self.close()
        elif strike(int(full_after), received):
            self._resp = ('452-Error during write to file\r\n'
                          '452 0.837 seconds (measured here), 47.66 Mbytes per second',
                          logging.debug)
            self.close()
        elif strike(int(drop_after), received):
            self._resp = ()
            command = self.cmd_channel
            self.close()
            command.close()
        elif (int(hold_after) > 0 and received >= int(hold_after) and not self._closed
              and not os.path.exists(release)):
            # Read nothing more until the test releases the hold; the client's sends then stall.
            open(held_mark, 'a').close()
            self.del_channel()
            def held():
                if self._closed:
                    return
                if os.path.exists(release):
                    self.add_channel(events=self.ioloop.READ)
                else:
                    self.ioloop.call_later(0.02, held, _errback=self.handle_error)
            self.ioloop.call_later(0.02, held, _errback=self.handle_error)
    handle_read_event = handle_read
if int(read_limit) > 0:
    Data.read_limit = int(read_limit)
if int(receive_buffer) > 0:
    Data.ac_in_buffer_size = 4096
Handler.dtp_handler = Data
server = FTPServer(('127.0.0.1', 0), Handler)
with open(port_file + '.tmp', 'w') as f:
    f.write(str(server.socket.getsockname()[1]))
os.rename(port_file + '.tmp', port_file)
server.serve_forever()
)";

}  // namespace

// The values fill the first six fields of FtpServerOptions by position, from readLimit to
// refuseLogins; the later fields keep their defaults. Reordering or inserting a field among those
// six means changing this list too.
FtpServer::FtpServer(const std::string& root, long readLimit)
    : FtpServer(root, FtpServerOptions{readLimit, "", 0, 0, false, 0}) {}

// The script appends each line and closes the log before it handles the command, so a command can
// show up here before its reply is sent. Without logCommands the file is never created and the
// result is empty.
std::string FtpServer::CommandLog() const {
    std::ifstream in(work_.File("commands"));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The script creates the mark when it first stops reading an upload and does not remove it, so
// this stays true after Release().
bool FtpServer::HoldSeen() const {
    return std::filesystem::exists(work_.File("held"));
}

// The script replaces the count by a rename after each read, so a partly written number is never
// seen. It stays 0 before the first read of any upload, and a new upload's count replaces the
// previous one only once its own first read is done.
uint64_t FtpServer::ReceivedBytes() const {
    std::ifstream in(work_.File("received"));
    uint64_t received = 0;
    in >> received;
    return received;
}

// Only the file's existence matters, so a second call changes nothing. A held upload checks for it
// about every 20 ms, and a throttled one at its next read. Nothing here removes it, so later
// uploads are neither held nor throttled.
void FtpServer::Release() {
    std::ofstream(work_.File("released")).close();
}

// The script compares a fault's limit with the bytes received after each read, so a fault may
// strike somewhat past it: with cutAfter 1000, reads ending at 800 and 1500 cut the upload at
// 1500. With faultUploads 1 that strike uses up the count and the next upload goes through; with 0
// every upload reaching the limit is struck. When several limits are reached in the same read, the
// cut goes before the full disk, and that before the drop.
FtpServer::FtpServer(const std::string& root, const FtpServerOptions& options) {
    const std::string portFile = work_.File("port");
    // The script unpacks exactly 19 arguments by position, starting with root, so this order must
    // match its tuple. An unused command log is therefore passed as an empty string rather than
    // left out, which would shift everything after it.
    auto pid = platform::SpawnProcess({"/usr/bin/python3",
                                       "-c",
                                       kScript,
                                       root,
                                       user_,
                                       password_,
                                       portFile,
                                       std::to_string(options.readLimit),
                                       options.refuse,
                                       std::to_string(options.cutAfter),
                                       std::to_string(options.diskFullAfter),
                                       options.logCommands ? work_.File("commands") : std::string(),
                                       std::to_string(options.refuseLogins),
                                       std::to_string(options.dropAfter),
                                       std::to_string(options.faultUploads),
                                       std::to_string(options.holdAfter),
                                       work_.File("held"),
                                       work_.File("released"),
                                       options.refuseResumedStore ? "1" : "0",
                                       options.closedPassivePort ? "1" : "0",
                                       std::to_string(options.receiveBuffer),
                                       work_.File("received")});
    // Without a child, pid_ stays -1 and port_ 0, so ok() is false and the destructor has nothing
    // to end.
    if (!pid) return;
    pid_ = *pid;
    // If the 20 seconds run out, port_ stays 0 but pid_ is kept, so the destructor still ends the
    // slow child.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(portFile);
        unsigned port = 0;
        // Extraction fails while the file does not exist yet, and the loop tries again. The range
        // check keeps the cast exact: 70000 would otherwise become port 4464.
        if (in >> port && port > 0 && port < 65536) {
            port_ = static_cast<uint16_t>(port);
            return;
        }
        // A zero time limit makes this a check without waiting. Clearing pid_ keeps the destructor
        // from signalling a process that is already gone, whose number the system may have given
        // to another.
        if (platform::WaitProcess(pid_, 0)) {  // it died on start
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

FtpServer::~FtpServer() {
    // The guard matters because kill with -1 would signal every process the user may signal. This
    // body runs before work_ is destroyed, so the child is ended while the folder object it writes
    // into still exists.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        // SIGTERM gets five seconds; SIGKILL, which a process cannot catch or ignore, follows only
        // if the child is still running then.
        if (!platform::WaitProcess(pid_, 5000)) {
            ::kill(pid_, SIGKILL);
            platform::WaitProcess(pid_);
        }
    }
}

}  // namespace testsupport
