#pragma once
// CP2SFtpClient: the FTP client of the engine's FTP URL sources.  It logs in on a control
// connection, opens a passive data connection, restarts at an offset and retrieves one file, and
// can abort and quit.  It belongs to the engine only; the main program's FTP client is another.
//
// Replies are read from a stream buffer, so two replies that arrive in one read are both kept.
// A reply that does not come within the control time-out fails its command.  The passive
// address of the server's PASV reply is not trusted: the data connection goes to the host of the
// control connection, at the port the reply names.
//
// Threads: Login and Retrieve run on one thread, ReceiveData and CloseData on the transfer
// thread afterwards; Abort may come from any thread and ends every wait at once.

#include "eventsocket.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace kestrel {

class CFtpReply {
public:
    CFtpReply() = default;
    CFtpReply(int code, std::string command, std::string text)
        : code_(code), command_(std::move(command)), text_(std::move(text)) {}
    bool operator==(const CFtpReply& other) const = default;

    int GetCode() const { return code_; }
    const std::string& GetCommand() const { return command_; }
    const std::string& GetText() const { return text_; }
    void SetCode(int code) { code_ = code; }
    void SetCommand(const std::string& command) { command_ = command; }
    void SetText(const std::string& text) { text_ = text; }

private:
    int code_ = 0;
    std::string command_;
    std::string text_;
};

class CP2SFtpClient {
public:
    enum Mode : int { kRetrieve = 1, kStore = 2, kAppend = 4 };
    static constexpr int kReplyLimit = 1024;
    static constexpr int kControlTimeoutMs = 3000;
    // Servers hold their answer to a wrong password for a few seconds on purpose (three is a
    // common choice), so the answer to PASS is waited for longer: a refusal must be seen as one.
    static constexpr int kPasswordReplyTimeoutMs = 10000;
    // A data connection that delivers nothing for this long has failed.
    static constexpr int kDataTimeoutMs = 30000;

    // Opens the control connection to the dotted IPv4 host and logs in.
    bool Login(const std::string& host, const std::string& user, const std::string& password,
               uint16_t port);
    // TYPE I, PASV, the data connection, then RETR (with REST for an offset above 0), STOR or
    // APPE by the mode's bit.
    bool Retrieve(const std::string& path, int mode, uint64_t offset);
    // The size in bytes the server gives for the file (TYPE I, then SIZE); none when it gives
    // none (SIZE unknown to it, refused, or no answer).
    std::optional<uint64_t> Size(const std::string& path);
    // One receive on the data connection: the count, 0 when closed, -1 on an error.
    int ReceiveData(void* buffer, int size);
    // Closes the data connection and reads the server's reply for the ended transfer.  False
    // when that reply did not come; the control connection is then closed too (LoggedIn false).
    bool CloseData();
    bool LoggedIn() const { return control_.HasSocket(); }
    // QUIT; the control connection is closed.  True for a reply code below 300.
    bool Quit();
    // Sends one command line and reads its reply: the reply code, or -1 when no complete,
    // valid reply came (time-outs included).  Lines holding CR, LF or NUL other than the
    // final "\r\n" are refused unsent.
    int Command(const std::string& line, CFtpReply* reply = nullptr,
                int timeoutMs = kControlTimeoutMs);
    // Reads the next reply: its code, or -1.
    int ReadReply(CFtpReply* reply, int timeoutMs = kControlTimeoutMs);
    void SetParams(int32_t a, int32_t b) {
        paramA_ = a;
        paramB_ = b;
    }
    // The reply to the last command sent since Login began; code 0 when none came.
    const CFtpReply& LastReply() const { return lastReply_; }

    // Shuts both connections down so that a waiting thread returns.
    void Abort();
    bool Aborted() const { return aborted_.load(); }
    void CloseAll();

    // The reply parser over text read so far: the code of a complete reply and its length in
    // `consumed`; 0 when not complete yet; -1 when invalid.
    static int ParseReply(const std::string& text, size_t& consumed);
    // The host text and port of a PASV reply; false when the reply holds no such numbers.
    static bool ParsePassive(const std::string& text, std::string& host, uint16_t& port);

private:
    int32_t paramA_ = 0;
    int32_t paramB_ = 0;
    CFtpReply lastReply_;
    CEventSocket control_;
    CEventSocket data_;
    std::string pending_;  // control bytes received and not yet consumed by a reply
    std::string controlHost_;
    std::atomic<bool> aborted_{false};
};

}  // namespace kestrel
