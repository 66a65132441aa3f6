#pragma once
// CTaskWorker: runs a download task's slow file work in order on a thread of its own: checking
// finished parts (reading them back and hashing them) and the synchronous rewrites of the state
// file and of KnownFile.ini.  The part thread hands the work over and goes on feeding the
// sources, so no source waits for a disk flush or a hash.
//
// Jobs run one at a time in the order they were posted.  Without a running thread a job runs at
// once on the caller's thread.
//
// Threads: Post from the task's threads; Start, Stop and Idle from the task's owner.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kestrel {

class CTaskWorker {
public:
    using Job = std::function<void()>;

    CTaskWorker() = default;
    ~CTaskWorker();  // Stop
    CTaskWorker(const CTaskWorker&) = delete;
    CTaskWorker& operator=(const CTaskWorker&) = delete;

    // False when the thread cannot be created (jobs then run on their callers).
    bool Start();
    // Runs every job posted so far, then ends the thread.
    void Stop();
    void Post(Job job);
    // Nothing queued and nothing running.
    bool Idle() const;

private:
    void Run();

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    bool running_ = false;  // a thread takes jobs
    bool busy_ = false;     // a job is being run
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace kestrel
