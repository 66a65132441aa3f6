#pragma once
// CSocketFileDataTransfer: one URL source's way of fetching a byte range of the file, over HTTP
// (CSocketFileDataTransferByHTTP) or FTP (CP2SFileDataTransferByFtp), on a transfer thread of
// its own.  CSocketFiledataTransferCreator makes the right one for a URL type.
//
// Status: 0 not started, 1 running, 2 done (every byte asked for arrived), -1 failed, -2 timed
// out.  The received count grows while the thread runs; the owner polls both without a lock.
//
// Threads: Open, Start and GetResult on the task's threads; the transfer thread writes the
// buffer, the status and the count.  Abort from any thread ends the network waits at once.
// Stop (and destruction) ends the transfer and joins its thread before anything is freed.

#include "wakesignal.h"

#include <cstdint>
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
    // Raised each time an asynchronous transfer ends, after its status is final.
    void SetEndSignal(CWakeSignal* signal) { endSignal_ = signal; }

protected:
    void SignalEnd() const {
        if (CWakeSignal* signal = endSignal_) signal->Notify();
    }

private:
    CWakeSignal* endSignal_ = nullptr;  // not owned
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
