#pragma once
// The transfer manager's model: the four transfer lists, data/tasklist.xml that holds them, and
// the download engine from PPInit to PPClose.  The transfer window and the add-download flow
// reach every list through the store, naming a list by its type (TransferListType).
//
// One store lives in the transfer window for the whole run: Init once from the window's
// initialisation, Stop once from its teardown.  GUI thread only, like every engine call.

#include "transfer/core/downloadedlist.h"
#include "transfer/core/downloadinglist.h"
#include "transfer/core/kestrelengine.h"
#include "transfer/core/tasklistdocument.h"
#include "transfer/core/uploadedlist.h"
#include "transfer/core/uploadinglist.h"

#include <cstdint>
#include <functional>
#include <string>

class CCommonThread;
class IMainWindowPort;

// One upload row as a poll pass of the transfer window leaves it.
struct UploadPoll {
    enum Kind { kMissing, kUploading, kFinished } kind = kMissing;
    // kUploading: the refreshed record (owned by the uploading list).
    const tagUploadIngTaskInfo* uploading = nullptr;
    // kFinished: the new finished record (owned by the uploaded list; null when it could not be
    // made); the uploading record is gone.
    const tagUploadEdTaskInfo* finished = nullptr;
};

class CUpAndDownload {
public:
    // Told of every record whose engine handle changed when the engine was restarted (new handle
    // 0: the record was dropped), so that whatever is keyed by handles follows.
    using HandleChangeListener =
        std::function<void(int type, KestrelHandle oldHandle, KestrelHandle newHandle)>;

    // Running-task limits the store accepts.
    static constexpr int kMaxDownloadTasksLimit = 10;

    // The engine must outlive the store; the default is the process's libkestrel.so.
    explicit CUpAndDownload(IKestrelEngine& engine = KestrelExports());
    CUpAndDownload(const CUpAndDownload&) = delete;
    CUpAndDownload& operator=(const CUpAndDownload&) = delete;

    void SetClock(const TaskClock& clock);
    void SetMainWindow(IMainWindowPort* mainWindow);
    // The service thread that answers the uploads' account requests; null: the process's one.
    void SetUploadService(CCommonThread* service) { uploading_.SetService(service); }
    void SetHandleChangeListener(HandleChangeListener listener) { listener_ = std::move(listener); }

    // Loads the task list, starts the engine (PPInit with the data folder and the download
    // folder, the affiliate id, PPRun with the stored engine user id, a new id stored, the task
    // limit option) and finds the lists' handles again.  False, with the lists closed, when a
    // text is empty or cannot be a path, or PPInit fails.  A failed PPRun is not: the first
    // start of a download restarts the engine.
    bool Init(const std::u16string& downloadFolder, const std::u16string& taskListPath,
              const std::u16string& dataFolder);
    // Closes the lists (saving what is unsaved), stops and closes the engine.
    void Stop();

    // Type 0: starts a download, after restarting the engine when it is not running (the handle
    // then follows the task's new handle).  Flag 0 or 1.  Type 2: starts an upload.  Other
    // types: false.
    bool StartTask(KestrelHandle& handle, int type, int flag);
    // Type 0: pauses a download; flag 1 the user paused it, 0 it waits for a slot.  Type 2: stops
    // an upload (after its threads ended).
    bool StopTask(KestrelHandle handle, int type, int flag);
    bool DeleteTask(KestrelHandle handle, int type, bool withFiles);
    // -1 for a type the store does not hold.
    int GetTaskCount(int type) const;

    // Whether a request's url (CP936) can be downloaded at all (CDownloadingList).
    bool IsDownloadAddress(const std::string& url) const {
        return downloading_.IsDownloadAddress(url);
    }
    // Adds and starts a download; the handle, or 0.  A game (any id but 0 and the plain-file id)
    // needs an install folder; url and save folder must not be empty.
    KestrelHandle AddDownload(const std::u16string& url, const std::u16string& saveFolder,
                              const std::u16string& installFolder, int flag, int32_t gameId,
                              bool& added);

    // The record of a handle, polled when it runs; null for 0 or an unknown handle.
    tagDownloadIngTaskInfo* GetDownloadingTask(KestrelHandle handle);
    tagDownloadEdTaskInfo* GetDownloadedTask(KestrelHandle handle);
    // Records in order; the downloading ones are polled and marked paused (the window's listing
    // at start).  -1 when capacity < 1.
    int GetDownloadingTasks(tagDownloadIngTaskInfo** array, int capacity);
    int GetDownloadedTasks(tagDownloadEdTaskInfo** array, int capacity);
    tagDownloadEdTaskInfo* AddDownloadedTask(const tagDownloadIngTaskInfo* finished);
    bool RemoveDownloadingTask(const tagDownloadIngTaskInfo* record);
    // Drops a finished record without asking the engine (its file was given up already).
    bool RemoveDownloadedTask(KestrelHandle handle) { return downloaded_.RemoveTask(handle); }
    // The engine's handle of the URL's file when it holds one, else 0; asks nothing else.
    KestrelHandle EngineHandleOf(const std::u16string& url);

    // Adds and starts an upload of a local file (localFile true) or a network address; the new
    // handle, or 0.
    UploadHandle AddUpload(const std::u16string& name, const std::u16string& pathOrUrl,
                           const std::u16string& introduction, bool localFile);
    // The upload's record, refreshed; null for 0 or an unknown handle.
    tagUploadIngTaskInfo* GetUploadingTask(UploadHandle handle);
    int GetUploadingTasks(tagUploadIngTaskInfo** array, int capacity);
    int GetUploadedTasks(tagUploadEdTaskInfo** array, int capacity);
    tagUploadEdTaskInfo* AddUploadedTask(const tagUploadIngTaskInfo* finished);
    // Removes the record and its engine task; true.
    bool RemoveUploadingTask(const tagUploadIngTaskInfo* record);
    // One row of the window's upload pass: refreshes the upload and, when it finished, moves it
    // to the finished list.
    UploadPoll PollUpload(UploadHandle handle);

    // The engine user id, widened.
    uint64_t GetUserId() const;
    // Sets the running-download limit (1 to 10); false and nothing changed otherwise.
    bool SetMaxDownloadTasks(int n);
    // Brings the downloads in line with the limit, in list order: running ones past the limit
    // wait, waiting ones start while there is room.
    void ApplyMaxDownloadTasks();
    // The downloads in the order of the window's rows, which the limit follows.
    void OrderDownloads(const std::vector<KestrelHandle>& order) { downloading_.Reorder(order); }

    bool IsEngineRunning() const { return running_; }
    const CDownloadingList& Downloading() const { return downloading_; }
    const CDownloadedList& Downloaded() const { return downloaded_; }
    const CUploadingList& Uploading() const { return uploading_; }
    const CUploadedList& Uploaded() const { return uploaded_; }

private:
    void CloseLists();
    bool RestartEngine(KestrelHandle& handle);
    void StoreNewUserId(uint64_t id);

    IKestrelEngine& engine_;
    std::string dataFolder_;      // CP936, PPInit's first argument
    std::string downloadFolder_;  // CP936, PPInit's second argument
    bool running_ = true;         // PPRun succeeded (or nothing has failed yet)
    CDownloadingList downloading_;
    CDownloadedList downloaded_;
    CTaskListDocument document_;
    // After the document: they save into it when they close.
    CUploadingList uploading_;
    CUploadedList uploaded_;
    HandleChangeListener listener_;
};
