#pragma once
// CSocketFileDataTransfer: one URL source's way of fetching a byte range of the file, over HTTP
// (CSocketFileDataTransferByHTTP) or FTP (CP2SFileDataTransferByFtp), on a transfer thread of
// its own.  CSocketFiledataTransferCreator makes the right one for a URL type.
//
// Status: 0 not started, 1 running, 2 done (every byte asked for arrived), -1 failed, -2 timed
// out.  The received count grows while the thread runs; the owner polls both without a lock.
//
// Threads: Open, Start and GetResult on the task's threads (an asynchronous Start leaves the
// connecting, the request and any new retrieve to the transfer thread); the transfer thread
// writes the buffer, the status and the count.  Abort from any thread ends the network waits.
// Stop (and destruction) ends the transfer and joins its thread before anything is freed.
//
// When an asynchronous transfer ends, its thread calls the end handler once its status is
// final.  The handler may start the next transfer of the same object (the source's next
// bundle): that one then runs on the same thread as soon as the handler returns, so a source
// goes on without waiting for another thread to notice it.
//
// When an Open or a transfer fails, the transfer keeps what the server answered (its status line
// or FTP reply, or what became of the connection) for the log, and whether that answer is for
// good: a server that says the file is not there, not for us, of another size, or only at an
// address we cannot follow will say so again, while a refused connection, a time-out or a busy
// server may pass.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace kestrel {

class CSocketFileDataTransfer {
public:
    enum Status : int { kNotStarted = 0, kRunning = 1, kDone = 2, kFailed = -1, kTimedOut = -2 };

    virtual ~CSocketFileDataTransfer() = default;
    // Prepares the transfer for the URL and checks that the server answers: 0 or -1.
    virtual int Open(const std::string& url) = 0;
    // Starts fetching `length` bytes at `offset` into `buffer`, which must stay valid until the
    // status leaves 1.  Asynchronously: on the transfer thread; a result above 0 means started.
    // Synchronously: the bytes received.  Negative on failure.
    virtual int Start(uint8_t* buffer, int32_t length, uint64_t offset, bool asynchronous) = 0;
    virtual void Stop() = 0;
    virtual void Abort() = 0;
    virtual int GetResult(int32_t* bytes) const = 0;
    // Where the stream of data now under way (or kept after its range) goes on: a range that
    // starts there costs no new request and wastes nothing in flight.  -1 when there is none.
    virtual int64_t ContinuesAt() const { return -1; }
    // The server sends the whole file whatever range is asked for: only a range that continues
    // its stream is served without reading the file again from its start.
    virtual bool RangesIgnored() const { return false; }
    // Whether a range the stream does not reach may be served by reading the file from its start
    // (the source is the only one left).
    virtual void SetMaySkip(bool) {}
    // Called on the transfer thread each time an asynchronous transfer ends.
    void SetEndHandler(std::function<void()> handler) { endHandler_ = std::move(handler); }
    // The size of the file in bytes; a server that names another size is refused.  0: unknown.
    void SetExpectedSize(uint64_t size) { expectedSize_ = size; }
    uint64_t ExpectedSize() const { return expectedSize_; }

    // What the server answered to the last failed Open or transfer (empty when none failed
    // since), and whether that answer is for good.  Any thread.
    std::string Answer() const;
    bool Refused() const;

    // HTTP answers that a later try gets again: 4xx other than 408 (time-out) and 429 (too many
    // requests).  FTP replies of that kind: 5xx.
    static bool HttpCodeIsFinal(int code);
    static bool FtpCodeIsFinal(int code);

protected:
    // Records the answer of a failure; `final` when the source can never serve the file.
    void NoteAnswer(const std::string& answer, bool final);
    void ClearAnswer();

    // The transfer thread's loop around `receive` (which runs one transfer and makes its status
    // final): after each one the end handler, then the next transfer when one was started
    // meanwhile.  Spawn starts the loop unless it runs; Continue tells a Start whether the loop
    // takes its transfer (true) or a new loop must be started (false).
    template <typename Receive>
    void Loop(Receive receive) {
        for (;;) {
            receive();
            if (endHandler_) endHandler_();
            std::lock_guard<std::mutex> guard(loopLock_);
            if (!again_) {
                looping_ = false;
                return;
            }
            again_ = false;
        }
    }
    // True (and the loop will run the transfer just prepared) while the loop is still running.
    bool Continue() {
        std::lock_guard<std::mutex> guard(loopLock_);
        if (!looping_) return false;
        again_ = true;
        return true;
    }
    bool Looping() {
        std::lock_guard<std::mutex> guard(loopLock_);
        return looping_;
    }
    void SetLooping(bool looping) {
        std::lock_guard<std::mutex> guard(loopLock_);
        looping_ = looping;
        again_ = false;
    }

private:
    uint64_t expectedSize_ = 0;
    mutable std::mutex answerLock_;  // guards answer_ and refused_
    std::string answer_;
    bool refused_ = false;
    std::function<void()> endHandler_;
    std::mutex loopLock_;  // guards looping_ and again_
    bool looping_ = false;
    bool again_ = false;
};

class CSocketFiledataTransferCreator {
public:
    enum Type : int { kHttp = 1, kFtp = 2 };
    virtual ~CSocketFiledataTransferCreator() = default;
    // A transfer for type 1 (HTTP) or 2 (FTP); null otherwise.
    static CSocketFileDataTransfer* Create(int type);
    // Stops and deletes.
    static void Destroy(CSocketFileDataTransfer* transfer);
};

}  // namespace kestrel
