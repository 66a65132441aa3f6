#pragma once
// CP2SFileDataTransferByFtp: fetches a byte range with REST and RETR on a transfer thread.
//
// The URL is "ftp://[user[:password]@]host[:port]/path"; without a user name (no "@", or an
// empty name before ":") it logs in as "anonymous", with kAnonymousPassword when none is given.
// User, password and path are sent decoded ("%20" as a blank, "%E6%B5%8B" as its bytes), so the
// encoded and the raw form of a name fetch the same file.  A URL holding control characters (CR
// and LF among them, encoded or not) is refused: they would end a command line early.  A data
// connection that ends before every byte asked for arrived fails the transfer; the bytes
// received count all the same.  After a transfer whose end the server did not confirm, the
// next Start logs in again.
//
// A retrieve runs on to the end of the file, so once a range is complete the data connection is
// kept: a next range that starts where it stopped is read on from it, without a new REST and
// RETR and the round trips they cost.  Any other range ends it first (the server confirms the
// cut transfer) and retrieves anew.
//
// Open also asks for the file's size: a server that gives another one refuses the source for
// good, as does a reply of 500 or more (a wrong password, no such file); a reply of 4xx or a
// connection that fails is passing trouble (see CSocketFileDataTransfer).

#include "p2sftpclient.h"
#include "socketfiledatatransfer.h"

#include <atomic>
#include <string>
#include <thread>

namespace kestrel {

class CP2SFileDataTransferByFtp : public CSocketFileDataTransfer {
public:
    static constexpr const char* kAnonymousPassword = "anonymous@";

    ~CP2SFileDataTransferByFtp() override;  // Stop

    // Reads an FTP URL; false when unusable (no host, no path, control characters, bad port).
    bool ReadUrl(const std::string& url);
    int Open(const std::string& url) override;
    int Start(uint8_t* buffer, int32_t length, uint64_t offset, bool asynchronous) override;
    void Stop() override;
    void Abort() override;
    int GetResult(int32_t* bytes) const override;
    int64_t ContinuesAt() const override { return continuesAt_.load(); }

    const std::string& Host() const { return host_; }
    uint16_t Port() const { return port_; }
    const std::string& User() const { return user_; }
    const std::string& Password() const { return password_; }
    const std::string& Path() const { return path_; }

private:
    int Receive();
    void Join();
    // Ends a kept retrieve (reading the server's reply for it).
    void EndStream();
    // Reads the range; a kept retrieve that has ended meanwhile is retrieved anew once.
    int ReceiveRange(uint64_t offset, bool continued);
    // Logs in when needed and asks for the file from `offset` on; false (data closed) on failure.
    bool OpenRetrieve(uint64_t offset);
    // Notes the reply on which the client's last step failed.
    void NoteReply();

    std::atomic<int> status_{kNotStarted};
    uint16_t port_ = 21;
    std::atomic<int32_t> received_{0};
    int32_t length_ = 0;
    bool streaming_ = false;  // a retrieve is running on the data connection
    uint64_t streamAt_ = 0;   // the file offset of its next byte
    uint64_t jobOffset_ = 0;  // the transfer the thread runs next
    bool jobContinued_ = false;
    std::atomic<int64_t> continuesAt_{-1};
    uint8_t* buffer_ = nullptr;  // not owned
    std::string host_;
    std::string user_;
    std::string password_;
    std::string path_;
    CP2SFtpClient client_;
    std::thread thread_;
};

}  // namespace kestrel
