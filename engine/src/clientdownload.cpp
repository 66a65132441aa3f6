/*
 * Keeps a list of download tasks and moves them between queued, running, paused and ended states.
 * AddTask and RunTask start a task at once while running_ is below the limit and queue it
 * otherwise; Cycle, on the manager thread, starts queued tasks when a slot is free. PauseAll turns
 * running and queued tasks into paused ones, and StopAll then releases and deletes them. The
 * host's calls and Cycle share tasks_ and running_ under lock_.
 */
#include "clientdownload.h"

#include "clientconfig.h"
#include "downloadtask.h"
#include "engineconst.h"
#include "knownfile.h"
#include "knownfilemanager.h"

#include <chrono>
#include <system_error>

namespace kestrel {

// The tasks must be deleted in this body: wake_ is declared after tasks_ and so is destroyed
// before it, while a task's end handler still notifies wake_.
CClientDownload::~CClientDownload() {
    Stop();
    StopAll();
}

// The end handler may only notify. StopTask waits for the task's threads while lock_ is held, so a
// handler that took lock_ would deadlock.
std::unique_ptr<CDownloadTask> CClientDownload::NewTask(CKnownFile* file, int startFlag) {
    auto task = std::make_unique<CDownloadTask>(file, startFlag);
    task->SetSender(sender_);
    task->SetConfig(config_);
    // A finished or failed task frees its running slot for a queued one without the wait.
    task->SetEndHandler([this] { wake_.Notify(); });
    return task;
}

bool CClientDownload::Init(CClientConfig* config, const std::string&) {
    config_ = config;
    CKnownFileManager* manager = CKnownFileManager::Current();
    if (!manager) return true;
    std::vector<CKnownFile*> files;
    manager->CollectAll(files);
    OptexLock guard(lock_);
    for (CKnownFile* file : files) {
        const uint8_t status = file->GetStatus();
        if (!IsFailedStatus(status) && status != kStatusQueued && status != kStatusPaused) continue;
        if (FindTask(file)) continue;
        auto task = NewTask(file, 0);
        // A task whose saved state does not load is dropped, which leaves the file without a task.
        if (task->LoadState()) tasks_.push_back(std::move(task));
    }
    return true;
}

bool CClientDownload::Start() {
    if (thread_.joinable()) return true;  // already running
    // Reset before the thread exists: ThreadMain tests stopRequest_ first and would end at once on
    // the flag left by an earlier Stop.
    stopRequest_ = false;
    threadEnded_ = false;
    try {
        thread_ = std::thread(&CClientDownload::ThreadMain, this);
    } catch (const std::system_error&) {
        threadEnded_ = true;
        return false;
    }
    return true;
}

// Pausing first leaves no queued task for a cycle still under way to start. The join is made
// without lock_, which Cycle needs to finish its pass.
bool CClientDownload::Stop() {
    PauseAll();
    stopRequest_ = true;
    wake_.Notify();
    if (thread_.joinable()) thread_.join();
    return true;
}

// The caller holds lock_, and the pointer is good only while it does, because Cycle may erase the
// task.
CDownloadTask* CClientDownload::FindTask(const CKnownFile* file) const {
    for (const auto& task : tasks_)
        if (task->GetFile() == file) return task.get();
    return nullptr;
}

void CClientDownload::RemoveTask(CDownloadTask* task) {
    for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
        if (it->get() == task) {
            tasks_.erase(it);
            return;
        }
    }
}

bool CClientDownload::AddTask(CKnownFile* file, int startFlag) {
    if (!file) return false;
    auto task = NewTask(file, startFlag);
    OptexLock guard(lock_);
    if (FindTask(file)) return true;
    const int32_t limit = config_ ? config_->maxTaskNum.load() : 5;
    if (running_ < limit) {
        task->SetState(kStatusRunning);
        // The task joins the list only once it has started, so a failed start leaves no entry
        // behind and running_ unchanged.
        if (task->LoadState() && task->StartTask()) {
            tasks_.push_back(std::move(task));
            ++running_;
            return true;
        }
        task->SetState(kStatusFailed);
        task->StopTask();
        task->ReleaseTask();
        return false;
    }
    task->SetState(kStatusQueued);
    tasks_.push_back(std::move(task));
    return true;
}

// Unlike AddTask it loads no saved state: the task goes on from what it holds. A file without a
// task, or with one running or complete, gives true with nothing done.
bool CClientDownload::RunTask(CKnownFile* file, int) {
    OptexLock guard(lock_);
    CDownloadTask* task = FindTask(file);
    if (!task) return true;
    const uint8_t status = task->GetState();
    if (status == kStatusRunning || status == kStatusComplete) return true;
    const int32_t limit = config_ ? config_->maxTaskNum.load() : 5;
    if (running_ >= limit) {
        task->SetState(kStatusQueued);
        return true;
    }
    task->SetState(kStatusRunning);
    if (!task->StartTask()) {
        task->SetState(kStatusFailed);
        return false;
    }
    ++running_;
    return true;
}

bool CClientDownload::PauseTask(CKnownFile* file) {
    OptexLock guard(lock_);
    CDownloadTask* task = FindTask(file);
    if (!task) return true;
    // The state is read only after the threads are stopped, because the task may complete during
    // that wait and must then stay complete instead of becoming paused.
    task->StopTask();
    const uint8_t status = task->GetState();
    if (status == kStatusComplete) return true;
    if (status == kStatusRunning) --running_;
    task->SetState(kStatusPaused);
    return true;
}

bool CClientDownload::DeleteTask(CKnownFile* file, bool) {
    OptexLock guard(lock_);
    CDownloadTask* task = FindTask(file);
    if (!task) return true;
    task->StopTask();
    if (task->GetState() == kStatusRunning) --running_;
    task->SetState(kStatusDeleted);
    task->ReleaseTask();
    RemoveTask(task);
    return true;
}

bool CClientDownload::HasTask(const CKnownFile* file) const {
    OptexLock guard(lock_);
    return FindTask(file) != nullptr;
}

std::vector<int32_t> CClientDownload::GetPeerStates(const CKnownFile* file) const {
    OptexLock guard(lock_);
    CDownloadTask* task = FindTask(file);
    return task ? task->PeerStates() : std::vector<int32_t>();
}

int32_t CClientDownload::GetSpeed(const CKnownFile* file) const {
    OptexLock guard(lock_);
    CDownloadTask* task = FindTask(file);
    return task ? static_cast<int32_t>(task->GetSpeed()) : 0;
}

uint64_t CClientDownload::GetDownloaded(const CKnownFile* file) const {
    OptexLock guard(lock_);
    if (CDownloadTask* task = FindTask(file)) return task->GetDownloaded();
    // A finished task leaves the manager between two polls of its host: the file keeps answering
    // its whole size, so a status read just before never pairs with 0 bytes.
    return file && file->GetStatus() == kStatusComplete ? file->GetSize() : 0;
}

int32_t CClientDownload::RunningCount() const {
    OptexLock guard(lock_);
    return running_;
}

size_t CClientDownload::TaskCount() const {
    OptexLock guard(lock_);
    return tasks_.size();
}

void CClientDownload::PauseAll() {
    OptexLock guard(lock_);
    for (auto& task : tasks_) {
        task->StopTask();
        // A download that ran or waited to run is paused, so that the host sees it stopped and
        // PPRunDownload (after a PPRun without PPClose too) starts it again.
        const uint8_t status = task->GetState();
        if (status == kStatusRunning || status == kStatusQueued) task->SetState(kStatusPaused);
    }
    running_ = 0;
}

void CClientDownload::StopAll() {
    PauseAll();
    OptexLock guard(lock_);
    for (auto& task : tasks_) task->ReleaseTask();
    tasks_.clear();
}

// Recounts the running tasks from their states, which corrects running_ for tasks that ended by
// themselves. The count is stored last, so a slot freed in this pass serves the next one: with a
// limit of 2, two counted and one of them now complete, a queued task waits until running_ is 1.
void CClientDownload::Cycle() {
    OptexLock guard(lock_);
    int32_t counted = 0;
    const int32_t limit = config_ ? config_->maxTaskNum.load() : 5;
    for (size_t i = 0; i < tasks_.size(); ++i) {
        CDownloadTask* task = tasks_[i].get();
        switch (task->GetState()) {
            case kStatusQueued:
                if (running_ < limit) {
                    task->SetState(kStatusRunning);
                    if (task->LoadState() && task->StartTask()) {
                        ++running_;
                        ++counted;
                    } else {
                        task->SetState(kStatusFailed);
                    }
                }
                break;
            case kStatusRunning:
                ++counted;
                break;
            case kStatusComplete:
                task->StopTask();
                task->ReleaseTask();
                tasks_.erase(tasks_.begin() + static_cast<std::ptrdiff_t>(i));
                // The erase moved the next task into place i, so the index steps back; at 0 the
                // unsigned value wraps and ++i returns it to 0.
                --i;
                break;
            case kStatusFailed:
            case kStatusDataWrong:
                // The task stays in the list, so that RunTask can start it again.
                task->StopTask();
                break;
            default:
                break;
        }
    }
    running_ = counted;
}

void CClientDownload::ThreadMain() {
    while (!stopRequest_) {
        Cycle();
        wake_.Wait(std::chrono::milliseconds(100));
    }
    threadEnded_ = true;
}

}  // namespace kestrel
