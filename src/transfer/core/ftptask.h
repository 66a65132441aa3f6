#pragma once
// One upload: a local file offered to the platform by FTP.  Its thread hashes the file, asks the
// platform's game-info service (through the service thread) for an upload account, names the
// remote file by the hash and runs one range thread that resumes from what the server holds.  The
// task is complete only when the server confirmed the transfer and holds exactly the local file;
// then the platform is told.  A run that ends otherwise (preparation failed, the server refused
// or the connection broke) leaves the task failed, with its error, and it can be started again.
//
// The account is used for this run of the task only: it is never logged nor written anywhere, and
// it is forgotten when the task's thread ends.
//
// The owner (the facade, on the GUI thread) sets the task up, starts and stops it and reads its
// counters; Stop() returns after the task's thread and its range thread have ended.  Only the
// task's thread starts, stops and joins its range thread.

#include "common/filehash.h"
#include "common/ftpfile.h"
#include "transfer/core/ftpthread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class CCommonThread;

class CFtpTask : public common::CFtpFile {
public:
    // Internal states; the facade maps them to the lists' codes.
    enum State : int {
        kCreated = 0,    // not set up: the local file could not be opened
        kSetUp = 1,      // also when stopped before the upload began
        kPreparing = 2,  // hashing, asking for the account
        kUploading = 3,
        kComplete = 5,
        kEnded = 6,   // stopped while uploading
        kFailed = 7,  // the last run ended by itself without completing; it can be started again
    };

    struct Account {
        std::string user;
        std::string password;
        std::string host;
        uint16_t port = 0;
    };

    // The account texts the platform may send: "user:password@host:port", printable ASCII.
    static constexpr size_t kMaxAccountLength = 512;
    // Splits and checks an account text; false, the account untouched, for anything else.
    static bool ParseAccount(const std::string& text, Account& account);

    // `service` answers the upload-slot requests; null: the process's service thread.
    explicit CFtpTask(CCommonThread* service = nullptr);
    ~CFtpTask() override;  // Stop()

    // Texts in the system code page.  Type 1 opens the local file (state 0 when it cannot be
    // opened); type 2 names a network address, which is never opened as a file.
    bool SetUp(const std::string& displayName, const std::string& description, uint8_t type,
               const std::string& pathOrUrl, const std::string& extension);
    // Starts the task's thread when it is not running and the task is set up; false otherwise.
    bool Start();
    // Ends the task's thread and its range thread and waits for both.
    void Stop();
    // For a task set up again after a restart, before it starts: the bytes the server held and,
    // when its last run failed, why (the state is then failed).  False when running or not set up.
    bool Restore(uint64_t done, const std::string& error);

    int GetState() const { return state_; }
    uint64_t GetFileSize() const { return fileSize_; }
    // Bytes the server holds.  Until it has confirmed the whole file, the figure stays at most
    // 99.9 % of it, so that no percentage reads as complete before the server's word: the last
    // thousandth (rounded up) is counted by the confirmation.
    uint64_t GetDone() const;
    uint32_t GetSpeed() const { return speed_; }
    bool IsRunning() const;
    // Why the last run did not complete; empty when nothing went wrong.
    std::string GetError() const;
    // How long ago the server confirmed the whole file; nullopt unless the task is complete.
    std::optional<std::chrono::steady_clock::duration> SinceComplete() const;
    std::string GetRemoteName() const;

    // --- For the range threads ------------------------------------------------------------------
    const Account& GetAccount() const { return account_; }
    // Reads the local file at an offset; the count read.
    size_t ReadLocal(uint64_t offset, void* buffer, size_t length);
    // Bytes the server accepted.
    void AddSent(uint64_t length);
    // The server holds `remote` bytes: the upload goes on from there.
    void SetResumePoint(uint64_t remote);
    // The server confirmed the whole file: state complete, the platform is told, the task ends.
    void Complete();
    void OnRangeEnded();

private:
    void Run();
    // Hash, account, remote name; false (with the error set) when one of them fails.
    bool Prepare();
    // Runs the range thread until it ends or the task is stopped; true when the range ended
    // by itself.
    bool RunRange();
    void SampleSpeed(std::chrono::steady_clock::time_point now);
    void EndRangeThreads();
    void SetError(const std::string& text);
    CCommonThread* Service() const;
    static int OnHashProgress(const uint8_t* block, uint32_t length, const uint8_t* hash,
                              void* user);

    CCommonThread* service_;

    mutable std::mutex threadsLock_;  // guards threads_
    std::vector<std::unique_ptr<CFtpThread>> threads_;

    std::atomic<uint64_t> counted_{0};  // bytes since the last speed sample
    std::atomic<uint32_t> speed_{0};
    std::chrono::steady_clock::time_point sampleTime_;

    Account account_;  // set by the task's thread before its range thread starts

    std::atomic<bool> stopped_{true};
    uint64_t fileSize_ = 0;
    std::atomic<uint64_t> done_{0};
    std::string source_;  // the local file or the URL
    std::string description_;
    std::string displayName_;
    uint8_t type_ = 0;
    std::string extension_;
    uint8_t digest_[kHashSize] = {};

    std::mutex fileLock_;  // the local file's position

    // The task's thread waits on it for a stop or its range thread's end.
    std::mutex waitLock_;
    std::condition_variable wake_;
    bool rangeEnded_ = false;  // under waitLock_

    mutable std::mutex errorLock_;  // guards error_, remoteName_ and completedAt_
    std::string error_;
    std::string remoteName_;
    std::chrono::steady_clock::time_point completedAt_;

    std::atomic<int> state_{kCreated};
    std::thread thread_;
};
