#pragma once
// The FTP upload engine as the uploading list drives it: tasks addressed by handles (32-bit ids
// from one table, never reused within a run; an unknown handle gets false or 0).  The facade owns
// its tasks: deleting a task, or the facade, stops the task and waits for its threads.
//
// GUI thread only; each task runs threads of its own (CFtpTask).  Texts in the system code page.

#include "transfer/core/uploadrecords.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

class CCommonThread;
class CFtpTask;

// A new id from the table of upload handles; the uploaded list numbers its loaded records from
// it too, so that no two rows of a run share an id.
UploadHandle NewUploadHandle();

class CFtpUpload {
public:
    // `service` answers the tasks' upload-slot requests; null: the process's service thread.
    explicit CFtpUpload(CCommonThread* service = nullptr);
    ~CFtpUpload();  // stops and deletes every task
    CFtpUpload(const CFtpUpload&) = delete;
    CFtpUpload& operator=(const CFtpUpload&) = delete;

    void SetService(CCommonThread* service) { service_ = service; }

    // A new task, set up (type 1 opens the local file; when it cannot be opened the task is kept
    // in state 0 and never starts).  The base name is not used: the remote name comes from the
    // file's hash.  0 for a type other than 1 and 2.
    UploadHandle CreateTask(const std::string& baseName, const std::string& displayName,
                            const std::string& description, uint8_t type,
                            const std::string& pathOrUrl, const std::string& extension);
    // True when the task started: a known handle of a task that is set up and not running.
    bool StartTask(UploadHandle handle, int type = 0);
    // True for a known handle; returns after the task's threads have ended.
    bool StopTask(UploadHandle handle);
    // Stops the task, waits for its threads and deletes it.  The flag is not used.
    bool DeleteTask(UploadHandle handle, int flag = 0);
    // Stops and deletes every task.
    void DeleteAllTasks();
    // A task created again from the task list, not started: the bytes the server held when it
    // last ran and, when that run failed, why (the task then reads failed).  False for an unknown
    // handle or a task that is running or cannot start.
    bool RestoreTask(UploadHandle handle, uint64_t done, const std::string& error);

    // The lists' status code: 9 preparing, 2 uploading, 3 complete, 6 set up or ended, 4 not set
    // up or failed (GetTaskError says why); 0 for an unknown handle.
    int GetTaskState(UploadHandle handle) const;
    uint64_t GetTaskSize(UploadHandle handle) const;
    uint32_t GetTaskSpeed(UploadHandle handle) const;
    uint64_t GetTaskDone(UploadHandle handle) const;
    // Why the task's last run did not complete; empty when nothing went wrong.
    std::string GetTaskError(UploadHandle handle) const;
    // How long ago the server confirmed the whole file; nullopt unless the task is complete.
    std::optional<std::chrono::steady_clock::duration> GetTaskSinceComplete(
        UploadHandle handle) const;
    bool IsValidTask(UploadHandle handle) const;
    size_t GetTaskCount() const { return tasks_.size(); }
    // The task's remote file name (the hash and the extension), once its account came.
    std::string GetTaskRemoteName(UploadHandle handle) const;

private:
    CFtpTask* Find(UploadHandle handle) const;

    CCommonThread* service_;
    std::map<UploadHandle, std::unique_ptr<CFtpTask>> tasks_;
};
