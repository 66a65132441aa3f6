#pragma once
// The downloads that are not finished: one record per engine download task, in the order they
// were added, kept in the DownloadIng section of the task list.  The list starts, pauses and
// deletes the engine's tasks, holds back tasks over the running-task limit, turns the engine's
// status into the window's status codes and keeps each task's running and remaining time.
//
// Owned by the store (CUpAndDownload).  GUI thread only.  Records are owned by the list; a
// pointer handed out stays valid until the record is removed or the list is closed.

#include "transfer/core/kestrelengine.h"
#include "transfer/core/taskrecords.h"
#include "transfer/core/tasktime.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CTaskListDocument;
class IMainWindowPort;

// Told when a record's engine handle changed (new handle 0: the record was dropped).
using HandleChanged = std::function<void(KestrelHandle oldHandle, KestrelHandle newHandle)>;

class CDownloadingList {
public:
    explicit CDownloadingList(IKestrelEngine& engine);

    void SetClock(TaskClock clock) { clock_ = std::move(clock); }
    // Where a failed download is reported (WM_REPORT_ACTION); may be null.
    void SetMainWindow(IMainWindowPort* mainWindow) { mainWindow_ = mainWindow; }

    // Reads the section (added when missing).  Items without a Url, a Name or a Path, or whose
    // Name is no safe file name, are removed from the file.  False without a document path.
    bool Load(CTaskListDocument& document);
    // Finds every record's handle again by its Url (after the engine started or restarted).  A
    // record whose Url the engine refuses, or whose file it no longer knows, is dropped with its
    // item; of records with the same Url the first stays.  Statuses stay as loaded.
    void Resume(const HandleChanged& changed = {});
    // Frees every record (running time not yet saved is written); no engine call.  Safe to call
    // more than once.
    bool Close();

    // Whether url (CP936) can be downloaded at all: of a sane length, without control characters,
    // and naming, by the engine's reading, a file that lands directly in the save folder.  A
    // request for anything else is refused before any dialog is shown for it (NewTask itself
    // makes any name it gets one safe component).
    bool IsDownloadAddress(const std::string& url) const;

    // Creates the engine task for url (flag 0 or 1) and its record; the save path is the save
    // folder joined with the URL's file name.  Over the running-task limit the new task is
    // paused at once (status waiting).  The handle, or 0.  A URL whose task is already listed
    // gives that task's handle and adds nothing.
    KestrelHandle NewTask(const std::u16string& url, const std::u16string& saveFolder,
                          const std::u16string& installFolder, int flag, int32_t gameId);
    // Starts (resumes) a task; over the limit it only becomes waiting (true, engine not asked).
    bool RunTask(KestrelHandle handle, int flag);
    // Pauses a task: status paused when the user asked, else waiting.
    bool PauseTask(KestrelHandle handle, bool byUser);
    // Deletes the engine task (with its data file and state when withFiles) and the record.
    bool DeleteTask(KestrelHandle handle, bool withFiles);
    // Drops a record without asking the engine (the download moved on or was handed over).
    bool RemoveTask(const tagDownloadIngTaskInfo* record);

    // The record of a handle, polled when it is running; its status saved when it changed.
    tagDownloadIngTaskInfo* GetTask(KestrelHandle handle);
    // The record of a handle as it stands, or null.
    tagDownloadIngTaskInfo* FindTask(KestrelHandle handle) const;
    tagDownloadIngTaskInfo* FindTaskByUrl(const std::u16string& url) const;
    // Every record in order, each polled and then marked paused (the window's start-up listing).
    // -1 when capacity < 1.
    int GetTasks(tagDownloadIngTaskInfo** array, int capacity);
    int GetTaskCount() const { return static_cast<int>(records_.size()); }
    const std::vector<std::unique_ptr<tagDownloadIngTaskInfo>>& Records() const { return records_; }
    // Records running or stalled.
    int CountRunningTasks() const;
    bool SetMaxRunningTasks(int n, int upperBound);
    int MaxRunningTasks() const { return maxRunning_; }
    // Puts the records in the order of the handles given (the window's rows); records not named
    // keep their order after them.  The running-task limit goes by this order.
    void Reorder(const std::vector<KestrelHandle>& order);

    // Reads speed, bytes and status from the engine into the record, and its times.
    bool PollTask(KestrelHandle handle, tagDownloadIngTaskInfo* record);

private:
    struct FileLocation {
        std::u16string folder;  // without a trailing slash
        std::u16string name;
    };
    // Where the engine keeps the file of a download (the final name of an unfinished one);
    // nullopt when it names no path with a usable file name.
    std::optional<FileLocation> EngineFileLocation(KestrelHandle handle) const;
    void SaveTask(const tagDownloadIngTaskInfo& record);
    // Writes status and running time into the record's item; saved when the status changed.
    void UpdateTaskEntry(const tagDownloadIngTaskInfo& record);
    void RemoveTaskEntry(const tagDownloadIngTaskInfo& record, bool last = false);
    uint64_t Now() const { return clock_ ? clock_() : LocalFileTimeNow(); }

    IKestrelEngine& engine_;
    CTaskListDocument* document_ = nullptr;
    IMainWindowPort* mainWindow_ = nullptr;
    TaskClock clock_;
    int maxRunning_ = 0;
    std::vector<std::unique_ptr<tagDownloadIngTaskInfo>> records_;
};
