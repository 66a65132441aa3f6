#pragma once
// The copy-data channel: requests from other processes of this user to a program's main window, in
// place of copy-data and window messages sent between processes.
//
// A window id is the receiving program's process id.  Its server listens on the SOCK_SEQPACKET
// socket "<runtime>/wnd.<id>" (mode 0600 in the private runtime folder).  One request per
// connection, in one packet: u32 kind, u32 code, u32 wParam, u32 length (little-endian), then
// `length` payload bytes (at most kMaxCopyDataPayload).  The answer is one packet holding the i64
// result of the handler, little-endian.  A refused request is answered by closing the connection.
//
// The server accepts peers of its own uid only (SO_PEERCRED) and checks every length before it
// reads a payload.  It serves one request at a time, in the order they arrive.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace platform {

constexpr uint32_t kCopyDataKind = 1;       // a copy-data message: code is its dwData
constexpr uint32_t kWindowMessageKind = 2;  // a window message: code is the message number
constexpr size_t kMaxCopyDataPayload = 64 * 1024;

struct CopyDataRequest {
    uint32_t kind = 0;
    uint32_t code = 0;
    uint32_t wParam = 0;
    std::string payload;  // the bytes as sent (texts in them are CP936)
};

class CopyDataServer {
public:
    // Runs on the owner's thread (see Dispatcher); its result is the answer.
    using Handler = std::function<int64_t(const CopyDataRequest&)>;
    // Runs `call` on the owner's thread, now or later (the GUI thread queues it); false when it
    // cannot, and the request is refused.  Without one the server's own thread runs the handler.
    using Dispatcher = std::function<bool(std::function<void()> call)>;

    CopyDataServer() = default;
    ~CopyDataServer() { Stop(); }
    CopyDataServer(const CopyDataServer&) = delete;
    CopyDataServer& operator=(const CopyDataServer&) = delete;

    // Listens as window id `windowId` (0: this process's id).  A socket left by a dead server of
    // that id is replaced; a live one makes Start fail (EADDRINUSE).
    bool Start(Handler handler, Dispatcher dispatcher = {}, uint32_t windowId = 0);
    // Stops listening, joins the server thread and removes the socket.  A request still waiting
    // for the owner's thread is refused; a handler already running on the server's own thread is
    // waited for.  Callable from the owner's thread.
    void Stop();
    bool IsRunning() const { return thread_.joinable(); }
    uint32_t WindowId() const { return windowId_; }

private:
    struct Pending;
    void Run();
    void Serve(int fd);
    bool WaitReadable(int fd);

    std::shared_ptr<const Handler> handler_;
    Dispatcher dispatcher_;
    uint32_t windowId_ = 0;
    std::string socketPath_;  // UTF-8
    dev_t socketDev_ = 0;
    ino_t socketIno_ = 0;
    int listenFd_ = -1;
    int stopFd_ = -1;  // eventfd that wakes the server thread to stop
    std::thread thread_;

    std::mutex mutex_;  // guards stopping_ and current_
    bool stopping_ = false;
    std::shared_ptr<Pending> current_;  // the request waiting for the owner's thread
};

class CopyDataClient {
public:
    // Sends one request to window `windowId` and waits up to timeoutMs (< 0: without limit) for
    // its answer, which goes to *result.  False, with errno, when the payload is too long
    // (EMSGSIZE), no server of that id runs (ENOENT, ECONNREFUSED), the time runs out (ETIMEDOUT)
    // or the server refused the request (ECONNRESET).  A dead id fails at once.
    static bool Send(uint32_t windowId, uint32_t kind, uint32_t code, uint32_t wParam,
                     std::string_view payload, int timeoutMs, int64_t* result = nullptr);
};

}  // namespace platform
