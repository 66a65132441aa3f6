#pragma once
// The finished downloads: one record per file, in the order they finished, kept in the DownloadEd
// section of the task list.  The engine keeps every finished file as a known file; at each start
// the list finds their handles again and forgets the files the engine no longer knows.
//
// Owned by the store (CUpAndDownload).  GUI thread only.  Records are owned by the list.

#include "transfer/core/downloadinglist.h"

class CDownloadedList {
public:
    explicit CDownloadedList(IKestrelEngine& engine);

    void SetClock(TaskClock clock) { clock_ = std::move(clock); }

    // Reads the section (added when missing).  Items without a Url, a Name or a Path, or whose
    // Name is no safe file name, are removed from the file; every other field may hold anything
    // (a plain file has no install folder, a small file an average speed of 0).
    bool Load(CTaskListDocument& document);
    // Handles found again by Url; records the engine no longer knows, or refuses, are dropped
    // with their items, and of records with the same Url the first stays.
    void Resume(const HandleChanged& changed = {});
    bool Close();

    // A record made from a finished download (average speed, finish time now) and its item;
    // null when the record is null or its Url is listed already.
    tagDownloadEdTaskInfo* AddTask(const tagDownloadIngTaskInfo* finished);
    // Deletes the engine's known file (and its data when withFiles) and the record.
    bool DeleteTask(KestrelHandle handle, bool withFiles);
    // Drops the record of a handle without asking the engine.
    bool RemoveTask(KestrelHandle handle);

    tagDownloadEdTaskInfo* GetTask(KestrelHandle handle) const;
    int GetTasks(tagDownloadEdTaskInfo** array, int capacity) const;
    int GetTaskCount() const { return static_cast<int>(records_.size()); }
    const std::vector<std::unique_ptr<tagDownloadEdTaskInfo>>& Records() const { return records_; }

private:
    uint64_t Now() const { return clock_ ? clock_() : LocalFileTimeNow(); }
    void RemoveTaskEntry(const tagDownloadEdTaskInfo& record, bool last = false);

    IKestrelEngine& engine_;
    CTaskListDocument* document_ = nullptr;
    TaskClock clock_;
    std::vector<std::unique_ptr<tagDownloadEdTaskInfo>> records_;
};
