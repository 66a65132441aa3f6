#pragma once
// The uploads in progress: one record per upload, in the order added, kept in the UploadIng
// section of the task list, each driven by one task of the FTP upload engine (CFtpUpload), which
// the list owns.  Uploads found in the file at start are set up again but not started.
//
// A record reads finished only when its engine task completed (the server confirmed and holds the
// whole file).  A record that leaves the list takes its engine task with it.
//
// Owned by the store (CUpAndDownload).  GUI thread only.  Records are owned by the list and stay
// valid until the command that removes them.

#include "transfer/core/ftpupload.h"
#include "transfer/core/tasktime.h"
#include "transfer/core/uploadrecords.h"

#include <memory>
#include <string>
#include <vector>

class CTaskListDocument;
class CCommonThread;

class CUploadingList {
public:
    explicit CUploadingList(CCommonThread* service = nullptr);
    ~CUploadingList();  // Clear()
    CUploadingList(const CUploadingList&) = delete;
    CUploadingList& operator=(const CUploadingList&) = delete;

    void SetClock(TaskClock clock) { clock_ = std::move(clock); }
    void SetService(CCommonThread* service) { engine_.SetService(service); }

    // Adds and starts an upload of a local file (type 1; a path of a file inside a folder) or
    // of a network address (type 2).  The new handle, or 0 when nothing was added.
    UploadHandle AddTask(const std::u16string& name, const std::u16string& pathOrUrl,
                         const std::u16string& introduction, uint8_t type);
    // Reads the section (added when missing) and sets the uploads' engine tasks up again,
    // unstarted.  Items that fail a check stay in the file and are not loaded.  False only
    // without a task-list path.
    bool Load(CTaskListDocument& document);
    // Uploads are not restarted at start-up.
    bool Resume() { return true; }

    bool StartTask(UploadHandle handle);
    bool StopTask(UploadHandle handle);
    // Deletes the engine task (after its threads ended), the item and the record.
    bool DeleteTask(UploadHandle handle, int flag = 0);
    // Removes a record, its item and its engine task (a finished upload that moved on).
    bool RemoveTask(const tagUploadIngTaskInfo* record);

    // Refreshes the record from the engine and keeps its status and use time in the file; null
    // for a handle that is not listed.
    tagUploadIngTaskInfo* QueryTask(UploadHandle handle);
    // Refreshes the record from its engine task; writes nothing.
    bool PollTask(UploadHandle handle, tagUploadIngTaskInfo* record);
    // Records in order, each refreshed; -1 when capacity < 1.
    int GetTasks(tagUploadIngTaskInfo** array, int capacity);
    int GetCount() const { return static_cast<int>(records_.size()); }

    // Stops and deletes every engine task, saves what is unsaved and frees the records.
    void Clear();

    const CFtpUpload& Engine() const { return engine_; }
    const std::vector<std::unique_ptr<tagUploadIngTaskInfo>>& Records() const { return records_; }

private:
    uint64_t Now() const { return clock_ ? clock_() : LocalFileTimeNow(); }
    tagUploadIngTaskInfo* Find(UploadHandle handle) const;
    // Sets the engine task of a record up (not started); 0 when the path cannot be a file name.
    UploadHandle CreateEngineTask(const tagUploadIngTaskInfo& record,
                                  const std::u16string& introduction);
    void SaveTask(const tagUploadIngTaskInfo& record);
    // Keeps the status and use time of the record's item (mode 0) or removes the item (mode 7).
    bool UpdateTaskItem(const tagUploadIngTaskInfo& record, int mode);
    void Erase(const tagUploadIngTaskInfo* record);

    CFtpUpload engine_;
    CTaskListDocument* document_ = nullptr;
    TaskClock clock_;
    std::vector<std::unique_ptr<tagUploadIngTaskInfo>> records_;
};

// The remote base name and extension of a local file: its file name split at the last ".";
// false for a path without a folder.
bool SplitUploadFileName(const std::u16string& path, std::u16string& baseName,
                         std::u16string& extension);
