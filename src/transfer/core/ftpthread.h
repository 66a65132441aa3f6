#pragma once
// The range threads of an upload task: each logs in to the task's FTP account and sends one byte
// range of the task's file.  CFirstFtpThread sends the first (and only) range: it asks the server
// how much of the file it holds, resumes from there, and checks at the end that the server holds
// exactly the local file before the task counts as complete.
//
// Only the owning task's thread starts, stops and joins a range thread.  Stop() ends a transfer
// or a wait for the server at once (the FTP client's sockets are shut down).

#include "common/ftpclient.h"
#include "transfer/core/ftpstream.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class CFtpTask;

class CFtpThread {
public:
    enum State : int { kCreated = 0, kAttached = 1, kConnecting = 2, kUploading = 3, kEnded = 6 };

    CFtpThread() = default;
    virtual ~CFtpThread();  // Stop() and Join()
    CFtpThread(const CFtpThread&) = delete;
    CFtpThread& operator=(const CFtpThread&) = delete;

    // The range [start, end) of the task's file.
    void Attach(CFtpTask* task, uint64_t start, uint64_t end);
    bool Start();
    virtual void Stop();
    void Join();

    int GetState() const { return state_; }
    std::string GetError() const;

protected:
    // Sends the range; true when the server confirmed every byte of it.
    virtual bool UploadRange();
    // REST at `start` (when not 0), then STOR of [start, end_) through the stream.  A refused REST
    // sends nothing and leaves `restRefused` set.
    bool SendFrom(uint64_t start, bool& restRefused);
    void SetError(const std::string& text);

    CFtpClient client_;
    CFtpStream stream_;
    CFtpTask* task_ = nullptr;
    uint64_t start_ = 0;
    uint64_t end_ = 0;
    std::atomic<uint64_t> position_{0};
    std::atomic<bool> stopped_{true};
    std::atomic<int> state_{kCreated};

private:
    void Run();
    static int OnProgress(void* context, const char* data, size_t length);

    mutable std::mutex errorLock_;
    std::string error_;
    std::thread thread_;
};

class CFirstFtpThread : public CFtpThread {
public:
    ~CFirstFtpThread() override;
    void Stop() override;

protected:
    bool UploadRange() override;

private:
    // How long the look at what the server holds after a broken transfer may take, per step.
    static constexpr int kProbeTimeoutMs = 10000;
    // What the server holds of `name` after a failed transfer; 0 when it cannot be asked.
    uint64_t HeldAfterFailure(const std::string& name);

    std::mutex probeLock_;
    CFtpClient* probe_ = nullptr;  // under probeLock_: the client of a running look
};
