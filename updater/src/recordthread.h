#pragma once
// The record thread: while packages download it runs a tick once a period (the download record
// line).  Stop wakes it at once and joins it.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace updater {

class RecordThread {
public:
    RecordThread() = default;
    ~RecordThread() { Stop(); }
    RecordThread(const RecordThread&) = delete;
    RecordThread& operator=(const RecordThread&) = delete;

    void Start(std::function<void()> tick,
               std::chrono::milliseconds period = std::chrono::milliseconds(1000));
    void Stop();

private:
    std::thread thread_;
    std::mutex mutex_;  // guards stop_
    std::condition_variable wake_;
    bool stop_ = false;
};

}  // namespace updater
