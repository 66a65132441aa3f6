#pragma once
// CTaskWorker: runs a download task's slow file work in order on a thread of its own: checking
// finished parts (reading them back and hashing them) and the rewrites of the state
// file and of KnownFile.ini.  The part thread hands the work over and goes on feeding the
// sources, so no source waits for a disk flush or a hash.
//
// Jobs run one at a time in the order they were posted.  Work that may run beside other work
// (hashing one part) goes to a few helper threads instead (PostParallel) and posts its ordered
// part back with Post.  Without running threads a job runs at once on the caller's thread.
//
// Threads: Post from the task's threads; Start, Stop and Idle from the task's owner.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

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
    void PostParallel(Job job);
    // Nothing queued and nothing running.
    bool Idle() const;
    // Called on a worker thread each time the last job left ends (Idle is then true unless
    // something was posted meanwhile), so that a waiter for Idle need not poll.  Set before Start.
    void SetIdleHandler(Job handler) { idleHandler_ = std::move(handler); }

    // Helper threads: parts are hashed side by side, as many at once as there are helpers.
    static constexpr int kHelpers = 3;

private:
    void Run();
    void RunHelper();
    // Runs `job` counted as busy, then the idle handler when nothing is left; `guard` is held on
    // entry and on return.
    void RunJob(Job& job, std::unique_lock<std::mutex>& guard);

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    std::deque<Job> parallel_;
    bool running_ = false;      // the threads take jobs
    int busy_ = 0;              // jobs being run
    bool stop_ = false;         // the ordered thread ends once nothing is left
    bool stopHelpers_ = false;  // the helpers end once nothing is left
    std::thread thread_;
    std::vector<std::thread> helpers_;
    Job idleHandler_;
};

}  // namespace kestrel
