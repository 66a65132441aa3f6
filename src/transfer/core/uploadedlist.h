#pragma once
// The finished uploads: one record per upload, in the order they finished, kept in the UploadEd
// section of the task list.  The list only stores, lists and deletes them.
//
// A record's handle is its row's identity in the transfer window: records made in this run keep
// their upload's handle, records loaded from the file get new ones from the upload handle table
// (the handles in the file belong to earlier runs and collide).
//
// Owned by the store (CUpAndDownload).  GUI thread only.  Records are owned by the list.

#include "transfer/core/tasktime.h"
#include "transfer/core/uploadrecords.h"

#include <memory>
#include <vector>

class CTaskListDocument;

class CUploadedList {
public:
    void SetClock(TaskClock clock) { clock_ = std::move(clock); }

    // A finished record made from an uploading one (average speed; finish time the uploading
    // record's, or now when it has none) and its item; null for a null record.
    tagUploadEdTaskInfo* AddTask(const tagUploadIngTaskInfo* uploading);
    // Reads the section (added when missing); items that fail a check stay in the file and are
    // not loaded.  False only without a task-list path.
    bool Load(CTaskListDocument& document);
    bool Resume() { return true; }
    // Removes the record and the first item with its path; false for an unknown handle.
    bool DeleteTask(UploadHandle handle, int flag = 0);
    tagUploadEdTaskInfo* FindTask(UploadHandle handle) const;
    int GetTasks(tagUploadEdTaskInfo** array, int capacity) const;
    int GetCount() const { return static_cast<int>(records_.size()); }
    void Clear() { records_.clear(); }

    const std::vector<std::unique_ptr<tagUploadEdTaskInfo>>& Records() const { return records_; }

private:
    uint64_t Now() const { return clock_ ? clock_() : LocalFileTimeNow(); }

    CTaskListDocument* document_ = nullptr;
    TaskClock clock_;
    std::vector<std::unique_ptr<tagUploadEdTaskInfo>> records_;
};
