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
    try {
        thread_ = std::thread(&CTaskWorker::Run, this);
    } catch (const std::system_error&) {
        return false;
    }
    running_ = true;
    return true;
}

void CTaskWorker::Stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!running_) return;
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
            changed_.notify_all();
            return;
        }
    }
    job();
}

bool CTaskWorker::Idle() const {
    std::lock_guard<std::mutex> guard(lock_);
    return jobs_.empty() && !busy_;
}

void CTaskWorker::Run() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        changed_.wait(guard, [this] { return stop_ || !jobs_.empty(); });
        if (jobs_.empty()) return;  // stopped, and everything posted has run
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        guard.unlock();
        job();
        guard.lock();
        busy_ = false;
    }
}

}  // namespace kestrel
