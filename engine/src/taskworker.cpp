/*
 * Runs jobs from two queues under one mutex and one condition variable: a single thread empties
 * the ordered queue, the helpers share the parallel one. A post that finds the worker not running,
 * or already stopping, runs its job on the caller. Stop ends the helpers first and the ordered
 * thread last, each once its queue is empty.
 */
#include "taskworker.h"

#include <system_error>

namespace kestrel {

CTaskWorker::~CTaskWorker() {
    Stop();
}

bool CTaskWorker::Start() {
    std::lock_guard<std::mutex> guard(lock_);
    if (running_) return true;
    stop_ = false;
    stopHelpers_ = false;
    try {
        // The lock is still held, so the new threads block on it until running_ and the helper
        // list are settled.
        thread_ = std::thread(&CTaskWorker::Run, this);
    } catch (const std::system_error&) {
        return false;
    }
    running_ = true;
    for (int i = 0; i < kHelpers; ++i) {
        try {
            helpers_.emplace_back(&CTaskWorker::RunHelper, this);
        } catch (const std::system_error&) {
            break;  // fewer helpers; with none, parallel jobs run on the ordered thread
        }
    }
    return true;
}

void CTaskWorker::Stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!running_) return;
        stopHelpers_ = true;
    }
    changed_.notify_all();
    // The helpers first: what they post still runs on the ordered thread.
    for (auto& helper : helpers_) helper.join();
    helpers_.clear();
    {
        std::lock_guard<std::mutex> guard(lock_);
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> guard(lock_);
    running_ = false;
}

void CTaskWorker::Post(Job job) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (running_ && !stop_) {
            jobs_.push_back(std::move(job));
            // Both kinds of thread wait on this one condition, so waking a single one could pick a
            // helper and leave the ordered job waiting.
            changed_.notify_all();
            return;
        }
    }
    job();
}

void CTaskWorker::PostParallel(Job job) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Stop sets stopHelpers_ under the lock before it clears the helper list without it, so
        // testing the flag first keeps the read below apart from that clearing.
        if (running_ && !stopHelpers_) {
            if (helpers_.empty())
                jobs_.push_back(std::move(job));
            else
                parallel_.push_back(std::move(job));
            changed_.notify_all();
            return;
        }
    }
    job();
}

bool CTaskWorker::Idle() const {
    std::lock_guard<std::mutex> guard(lock_);
    return jobs_.empty() && parallel_.empty() && busy_ == 0;
}

void CTaskWorker::RunJob(Job& job, std::unique_lock<std::mutex>& guard) {
    // Counted under the same lock hold that took the job off its queue, so Idle cannot see a gap
    // between queued and running.
    ++busy_;
    guard.unlock();
    job();
    job = nullptr;  // what the job holds goes before the idle handler runs
    guard.lock();
    --busy_;
    if (busy_ > 0 || !jobs_.empty() || !parallel_.empty() || !idleHandler_) return;
    guard.unlock();
    idleHandler_();
    guard.lock();
}

void CTaskWorker::Run() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        changed_.wait(guard, [this] { return stop_ || !jobs_.empty(); });
        if (jobs_.empty()) return;  // stopped, and everything posted has run
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        RunJob(job, guard);
    }
}

void CTaskWorker::RunHelper() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        changed_.wait(guard, [this] { return stopHelpers_ || !parallel_.empty(); });
        if (parallel_.empty()) return;
        Job job = std::move(parallel_.front());
        parallel_.pop_front();
        RunJob(job, guard);
    }
}

}  // namespace kestrel
