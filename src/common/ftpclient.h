#pragma once
// A small blocking FTP client (RFC 959): log-in, then one byte range of one file per call, in
// passive mode, with resume by REST.  Every command line and reply line goes to the debug log;
// the password never does.
//
// One client belongs to one thread.  Stop() is the exception: any thread may call it to end a
// transfer or a wait for a reply at once.

#include "common/ftpfile.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

// Called after every pass of a transfer with the bytes moved in it (0 in a pass that waited in
// vain); a non-zero answer ends the transfer.  An upload's bytes count as moved once the server
// has acknowledged them, so its passes go on while the last bytes leave the machine.
using FtpProgressCallback = int (*)(void* context, const char* data, size_t length);

constexpr int kFtpConnectTimeoutMs = 30000;
constexpr int kFtpReplyTimeoutMs = 60000;

// Control-connection helpers.  They work on any connected socket.
//
// Logs the line (the password of a PASS line left out) and sends `length` bytes of it; the count
// sent, -1 on failure.
int FtpSendCommand(int socket, const char* line, size_t length, int timeoutMs = kFtpReplyTimeoutMs);
// Reads one reply, one byte per receive: each line (ended by a line feed or a NUL byte) is logged
// and left NUL-terminated at the start of `buffer`, until a line whose fourth character is a blank.
// The number at the start of that line; 0 when the socket is invalid, a receive fails or nothing
// arrives in time; -1 when the lines of the reply do not fit `size`.
// `firstLine`, when given, receives the reply's first line (of a multi-line reply, the one that
// names what happened; later lines may be statistics).
int FtpReadReply(int socket, char* buffer, size_t size, int timeoutMs = kFtpReplyTimeoutMs,
                 std::string* firstLine = nullptr);
// Reads bytes until a NUL byte or `size` bytes; the count read, 0 on a receive failure.
size_t FtpReadText(int socket, char* buffer, size_t size, int timeoutMs = kFtpReplyTimeoutMs);

class CFtpClient {
public:
    static constexpr size_t kReplySize = 4096;
    // The most a transfer moves per pass (one receive or send call).  Large, so that the data
    // connection runs at the speed of the link rather than of the calls.
    static constexpr size_t kChunkSize = 256 * 1024;
    static constexpr int kDataWaitMs = 3000;  // one wait for the data connection
    // The most an upload waits for its data connection to open: a port that a firewall drops
    // fails the transfer soon instead of after the control connection's limit.
    static constexpr int kDataConnectTimeoutMs = 10000;
    static constexpr int kIdlePasses = 99;  // waits in vain before a transfer gives up
    // How often an upload whose bytes are all sent looks at what the server acknowledged.
    static constexpr int kAcknowledgeWaitMs = 50;

    CFtpClient();
    ~CFtpClient();  // Close()
    CFtpClient(const CFtpClient&) = delete;
    CFtpClient& operator=(const CFtpClient&) = delete;

    // Connects, expects the greeting 220, logs in (USER, PASS) and sets binary type; keeps the
    // callback and its context for the transfers.  False at the first failure (call Close then).
    bool Connect(std::string_view user, std::string_view password, const std::string& host,
                 uint16_t port, FtpProgressCallback callback = nullptr, void* context = nullptr);
    // Closes the data connection; sends QUIT and closes the control connection.
    void Close();
    // The last reply line read.
    const char* GetReply() const { return reply_; }
    // The last reply as a user may read it: its first line when it had several (that line names
    // the error; the last may only give figures), with "NNN-" shown as "NNN ".
    std::string GetReplyText() const;
    // How the last Upload failed before sending data: the server refused the STOR (its reply is
    // then the last one read), or the data connection could not be opened (no STOR was sent, so
    // the server created no file).
    bool StoreRefused() const { return storeRefused_; }
    bool DataConnectionFailed() const { return dataConnectionFailed_; }

    // Any thread: shuts both connections down, so the owner's waits end at once and its current
    // call fails or returns what it moved.  The client stays stopped; use a new one afterwards.
    void Stop();
    // Limits for connecting (control and data) and for each wait for a reply byte.
    void SetTimeouts(int connectMs, int replyMs);

    // Commands; an argument holding CR, LF or NUL is refused without sending anything.
    bool User(std::string_view name);      // 331 or 230
    bool Pass(std::string_view password);  // 230
    bool Type(std::string_view type);      // 200
    uint64_t Size(std::string_view name);  // the size after 213, 0 on any failure
    bool Rest(uint64_t offset);            // 350
    bool Pasv();                           // 227 with six numbers; keeps the data port
    bool Stor(std::string_view name);      // 150
    bool Quit();                           // true when sent; no reply is read

    // Transfers of bytes [start, end); the count moved.  With start above 0 the remote size (or
    // the local length) is looked up: a start beyond it fails, an end of 0 or beyond it becomes
    // it, and REST start is sent.  With start 0 the end must be given.  The control connection
    // must then say 150 (or 125) and 226 or 426, otherwise the result is 0.
    uint64_t Download(std::string_view remoteName, common::CFtpFile* target, uint64_t start,
                      uint64_t end);
    // An empty remote name stands for the source's file name.  The source is closed afterwards.
    // The data connection is opened before the STOR, and the STOR's reply is read before any
    // byte is sent.  The count is what the server acknowledged (all that was sent after a 226).
    uint64_t Upload(common::CFtpFile* source, std::string_view remoteName, uint64_t start,
                    uint64_t end);
    // Into a local file created for the call; from start above 0 on, the bytes before start are
    // kept.
    uint64_t DownloadFile(std::string_view remoteName, const std::string& localPath, uint64_t start,
                          uint64_t end);
    uint64_t UploadFile(const std::string& localPath, std::string_view remoteName, uint64_t start,
                        uint64_t end);

private:
    bool Command(std::string_view verb, std::string_view argument);
    int ReadReply();
    bool ApplyRange(uint64_t size, uint64_t& start, uint64_t& end);
    bool OpenDataConnection(int timeoutMs);
    bool FinishTransfer();
    // Creates a TCP socket into `socket`, where Stop() can reach it; false once stopped.
    bool OpenSocket(int& socket);
    void CloseSocket(int& socket);

    // Written only by the owner thread, always under mutex_; Stop() reads them under mutex_.
    int control_ = -1;
    int data_ = -1;
    std::mutex mutex_;
    bool stopped_ = false;  // under mutex_

    char reply_[kReplySize] = {};
    std::string replyFirst_;  // the first line of the last reply
    bool storeRefused_ = false;
    bool dataConnectionFailed_ = false;
    uint16_t dataPort_ = 0;
    FtpProgressCallback callback_ = nullptr;
    void* context_ = nullptr;
    int connectTimeoutMs_ = kFtpConnectTimeoutMs;
    int replyTimeoutMs_ = kFtpReplyTimeoutMs;
};
