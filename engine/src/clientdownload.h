#pragma once
// CClientDownload: the download manager.  It owns the download tasks, keeps at most
// max_task_num of them running and carries out the per-task calls of the exports.
//
// Download tasks are not part of this build yet, so the task list is always empty: the calls
// answer as they do for a file without a task, and AddTask and Start fail.

#include "clientrequestactionprocessor.h"

#include <cstdint>
#include <string>

namespace kestrel {

class CClientConfig;
class CKnownFile;
class CLocalClientCommandAction;

class CClientDownload : public CClientRequestActionProcessor {
public:
    void SetSender(CLocalClientCommandAction* sender) { sender_ = sender; }
    // Stores the settings; restores the tasks of unfinished known files (none yet).
    bool Init(CClientConfig* config, const std::string& dataFolder);
    bool Start() { return false; }
    bool Stop() { return true; }
    void Close() {}

    bool AddTask(CKnownFile* file, int startFlag);
    bool RunTask(CKnownFile* file, int startFlag);
    bool PauseTask(CKnownFile* file);
    bool DeleteTask(CKnownFile* file, bool deleteData);
    bool HasTask(const CKnownFile* file) const;
    int32_t GetSpeed(const CKnownFile* file) const;
    uint64_t GetDownloaded(const CKnownFile* file) const;

    bool HandlePackage(CBasePackage*) override { return false; }

private:
    CClientConfig* config_ = nullptr;              // not owned
    CLocalClientCommandAction* sender_ = nullptr;  // not owned
};

}  // namespace kestrel
