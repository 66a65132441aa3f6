/*
 * Keeps upload tasks in a map keyed by handle and passes each call on to the task behind its
 * handle. CreateTask fills the map, StartTask or RestoreTask then acts on the stored task, and
 * DeleteTask or DeleteAllTasks takes it out again. The getters ask the task at the moment of the
 * call; nothing is cached here. The map has no lock, so calls must come from one thread.
 */
#include "transfer/core/ftpupload.h"

#include "transfer/core/ftptask.h"

#include <atomic>

UploadHandle NewUploadHandle() {
    static std::atomic<UploadHandle> next{0};
    // Incremented before it is returned, so the first handle is 1 and 0 stays free to mean
    // failure.
    return ++next;
}

CFtpUpload::CFtpUpload(CCommonThread* service) : service_(service) {}

// Defined here because destroying the map's unique_ptrs needs the full CFtpTask, which the header
// only declares.
CFtpUpload::~CFtpUpload() {
    DeleteAllTasks();
}

// The map keeps ownership: the pointer is good only until the task is erased, so callers use it at
// once and don't store it.
CFtpTask* CFtpUpload::Find(UploadHandle handle) const {
    auto it = tasks_.find(handle);
    return it == tasks_.end() ? nullptr : it->second.get();
}

bool CFtpUpload::IsValidTask(UploadHandle handle) const {
    return Find(handle) != nullptr;
}

UploadHandle CFtpUpload::CreateTask(const std::string& /*baseName*/, const std::string& displayName,
                                    const std::string& description, uint8_t type,
                                    const std::string& pathOrUrl, const std::string& extension) {
    if (type != kUploadLocalFile && type != kUploadNetworkUrl) return 0;
    // The task gets the service set at this moment; a later SetService reaches only tasks created
    // after it.
    auto task = std::make_unique<CFtpTask>(service_);
    task->SetUp(displayName, description, type, pathOrUrl, extension);
    const UploadHandle handle = NewUploadHandle();
    tasks_.emplace(handle, std::move(task));
    return handle;
}

bool CFtpUpload::StartTask(UploadHandle handle, int /*type*/) {
    CFtpTask* task = Find(handle);
    return task && task->Start();
}

bool CFtpUpload::StopTask(UploadHandle handle) {
    CFtpTask* task = Find(handle);
    if (!task) return false;
    task->Stop();
    return true;
}

bool CFtpUpload::RestoreTask(UploadHandle handle, uint64_t done, const std::string& error) {
    CFtpTask* task = Find(handle);
    return task && task->Restore(done, error);
}

bool CFtpUpload::DeleteTask(UploadHandle handle, int /*flag*/) {
    auto it = tasks_.find(handle);
    if (it == tasks_.end()) return false;
    it->second->Stop();
    tasks_.erase(it);
    return true;
}

void CFtpUpload::DeleteAllTasks() {
    // Every task is told first, so that their threads end side by side.
    for (auto& [handle, task] : tasks_) task->Stop();
    tasks_.clear();
}

int CFtpUpload::GetTaskState(UploadHandle handle) const {
    const CFtpTask* task = Find(handle);
    if (!task) return 0;
    // Set up and ended read alike as stopped, and a state without a case of its own falls to
    // failed.
    switch (task->GetState()) {
        case CFtpTask::kSetUp:
        case CFtpTask::kEnded:
            return kUploadStopped;
        case CFtpTask::kPreparing:
            return kUploadPreparing;
        case CFtpTask::kUploading:
            return kUploadRunning;
        case CFtpTask::kComplete:
            return kUploadFinished;
        case CFtpTask::kFailed:
        default:
            return kUploadFailed;
    }
}

uint64_t CFtpUpload::GetTaskSize(UploadHandle handle) const {
    const CFtpTask* task = Find(handle);
    return task ? task->GetFileSize() : 0;
}

uint32_t CFtpUpload::GetTaskSpeed(UploadHandle handle) const {
    const CFtpTask* task = Find(handle);
    return task ? task->GetSpeed() : 0;
}

uint64_t CFtpUpload::GetTaskDone(UploadHandle handle) const {
    const CFtpTask* task = Find(handle);
    return task ? task->GetDone() : 0;
}

std::string CFtpUpload::GetTaskError(UploadHandle handle) const {
    const CFtpTask* task = Find(handle);
    return task ? task->GetError() : std::string();
}

std::optional<std::chrono::steady_clock::duration> CFtpUpload::GetTaskSinceComplete(
    UploadHandle handle) const {
    const CFtpTask* task = Find(handle);
    return task ? task->SinceComplete() : std::nullopt;
}

std::string CFtpUpload::GetTaskRemoteName(UploadHandle handle) const {
    const CFtpTask* task = Find(handle);
    return task ? task->GetRemoteName() : std::string();
}
