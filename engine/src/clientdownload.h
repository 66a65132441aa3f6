#pragma once
// CClientDownload: the download manager.  It owns the download tasks, keeps at most
// max_task_num of them running, restores unfinished tasks at initialisation, and carries out the
// per-task calls of the exports.  A manager thread wakes every 100 ms, and at once when a task's
// thread ends, to start queued tasks, count the running ones, stop failed ones and remove
// finished ones.
//
// Threads: the exports run on the host's thread, the manager thread beside them; both take the
// list lock around every use of the list and the running count.  Stopping a task waits for its
// threads while the lock is held, so no task thread ever takes this lock.

#include "clientrequestactionprocessor.h"
#include "downloadtask.h"
#include "optex.h"
#include "wakesignal.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kestrel {

class CClientConfig;
class CKnownFile;
class CLocalClientCommandAction;

class CClientDownload : public CClientRequestActionProcessor {
public:
    CClientDownload() = default;
    ~CClientDownload() override;  // Stop
    CClientDownload(const CClientDownload&) = delete;
    CClientDownload& operator=(const CClientDownload&) = delete;

    void SetSender(CLocalClientCommandAction* sender) { sender_ = sender; }
    // Stores the settings and restores a paused task for every known file that is queued,
    // paused or failed.  The data folder is not used.
    bool Init(CClientConfig* config, const std::string& dataFolder);
    bool Start();
    // Stops every task (running and queued downloads are paused), then ends the manager
    // thread.  The tasks stay, so that each answers what it holds until PPRunDownload runs it on
    // from there (the blocks under way at the stop included) or Close deletes it.
    bool Stop();
    void Close() { StopAll(); }

    bool AddTask(CKnownFile* file, int startFlag);
    bool RunTask(CKnownFile* file, int startFlag);
    bool PauseTask(CKnownFile* file);
    bool DeleteTask(CKnownFile* file, bool deleteData);
    bool HasTask(const CKnownFile* file) const;
    int32_t GetSpeed(const CKnownFile* file) const;
    uint64_t GetDownloaded(const CKnownFile* file) const;
    // The states of the peer sources of the file's task; empty without a task.
    std::vector<int32_t> GetPeerStates(const CKnownFile* file) const;
    // Stops and pauses every task (the engine stops), keeping them.
    void PauseAll();
    // The same, then every task is released and deleted (the engine closes).
    void StopAll();
    int32_t RunningCount() const;
    size_t TaskCount() const;

    bool HandlePackage(CBasePackage*) override { return false; }

private:
    CDownloadTask* FindTask(const CKnownFile* file) const;
    std::unique_ptr<CDownloadTask> NewTask(CKnownFile* file, int startFlag);
    void RemoveTask(CDownloadTask* task);
    void ThreadMain();
    // One cycle of the manager thread.
    void Cycle();

    std::atomic<bool> stopRequest_{false};
    std::atomic<bool> threadEnded_{true};
    int32_t running_ = 0;  // guarded by lock_
    mutable Optex lock_{Optex::kDefaultSpinCount};
    CClientConfig* config_ = nullptr;                    // not owned
    CLocalClientCommandAction* sender_ = nullptr;        // not owned
    std::vector<std::unique_ptr<CDownloadTask>> tasks_;  // guarded by lock_
    CWakeSignal wake_;  // a task's thread ended, or Stop
    std::thread thread_;
};

}  // namespace kestrel
