#pragma once
// CSocketFileDataTransferByHTTP: fetches a byte range with one ranged GET on a transfer thread.
//
// What the server answers is checked before a byte is kept: 206 must carry a Content-Range that
// starts at the offset asked for.  200 is a server that ignores ranges and sends the whole file:
// its answer is kept open once the range is in, and a next range that starts where it stopped is
// read on from it, so one answer can serve the whole file.  A 200 for a range past the start is
// read past to the offset only when the source may do so (SetMaySkip), else it fails.
// Redirects (301, 302, 303, 307, 308) of the HEAD and of the GET are followed to an "http://"
// address, absolute or relative, at most 5 times; the final address serves the ranges.  A
// connection that ends before every byte asked for arrived fails the transfer; the bytes received
// count all the same.
//
// A body sent in chunks ("Transfer-Encoding: chunked", as scripts stream a file) is taken apart,
// so only the file's bytes reach the buffer; a transfer coding we cannot undo refuses the source.
// So does a size that differs from the file's: the length of a HEAD's or a 200's answer, or the
// total of a 206's Content-Range.  What refuses a source for good (see CSocketFileDataTransfer):
// a 4xx other than 408 and 429, a redirect that cannot be followed (another scheme, no Location,
// more than 5 of them), another size, a body that cannot be given plainly.

#include "chunkeddecoder.h"
#include "p2shttpclient.h"
#include "socketfiledatatransfer.h"

#include <atomic>
#include <string>
#include <thread>

namespace kestrel {

class CSocketFileDataTransferByHTTP : public CSocketFileDataTransfer {
public:
    static constexpr int kMaxRedirects = 5;

    ~CSocketFileDataTransferByHTTP() override;  // Stop

    int Open(const std::string& url) override;
    int Start(uint8_t* buffer, int32_t length, uint64_t offset, bool asynchronous) override;
    void Stop() override;
    void Abort() override;
    int GetResult(int32_t* bytes) const override;
    int64_t ContinuesAt() const override { return continuesAt_.load(); }
    bool RangesIgnored() const override { return rangesIgnored_.load(); }
    void SetMaySkip(bool maySkip) override { maySkip_ = maySkip; }

    const CP2SHttpClient& Client() const { return client_; }

private:
    // Reads the answer to the GET sent; the final status.
    int Receive();
    // The body of a 200 or 206 answer whose head is `head`; `extra` came with the head.
    int ReceiveBody(const std::string& head, const std::string& extra, int code);
    // Moves the client to where the redirect `head` points; false, the answer noted, when it
    // cannot be followed or `redirects` were followed already.
    bool FollowRedirect(const std::string& head, int redirects);
    // False, the answer noted, when the answer names a size other than the file's.
    bool SizeAgrees(const std::string& head, int code, bool toHead);
    // Keeps the body bytes received (their data only, for a chunked body).  Bad framing is
    // noted; ReadBody fails once the data before it are handed out.
    void TakeBody(const char* bytes, size_t count);
    // The next bytes of the body: their count, 0 at its end, -1 on an error.
    int ReadBody(uint8_t* bytes, int size);
    // Fills the buffer from the bytes kept and the connection.
    int ReceiveRange();
    // Reads past `count` bytes of the answer.
    bool Skip(uint64_t count);
    // Closes a kept whole-file answer.
    void EndStream();
    void Join();

    std::atomic<bool> stopRequest_{false};
    std::atomic<bool> threadEnded_{true};
    std::atomic<int> status_{kNotStarted};
    std::atomic<int32_t> received_{0};
    int32_t length_ = 0;
    uint8_t* buffer_ = nullptr;  // not owned
    uint64_t offset_ = 0;
    bool streaming_ = false;     // a whole-file answer is kept open
    uint64_t streamAt_ = 0;      // the file offset of its next byte
    bool jobContinued_ = false;  // the thread's next range reads on from it
    std::string leftover_;       // body bytes of it received and not yet handed out
    bool chunked_ = false;       // its body comes in chunks, taken apart by decoder_
    ChunkedDecoder decoder_;
    std::atomic<int64_t> continuesAt_{-1};
    std::atomic<bool> rangesIgnored_{false};
    std::atomic<bool> maySkip_{false};
    CP2SHttpClient client_;
    std::thread thread_;
};

}  // namespace kestrel
