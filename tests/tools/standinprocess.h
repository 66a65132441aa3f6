#pragma once
// tovi-standin of the program folder run as a child process on ports moved by an offset at
// which every one of its ports is free, and a plain HTTP GET to reach its sites.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tooltest {

// The services tovi-standin runs and their ports without an offset.
const std::map<std::string, uint16_t>& StandinBasePorts();

class StandinProcess {
public:
    // Starts tovi-standin with `args` and a --port-offset of its own choosing; a start that
    // fails for a port taken meanwhile is tried again at another offset.
    explicit StandinProcess(std::vector<std::string> args = {});
    ~StandinProcess();  // stops it as a user would: SIGTERM, then waits
    StandinProcess(const StandinProcess&) = delete;
    StandinProcess& operator=(const StandinProcess&) = delete;

    // True once it printed "ready".
    bool ok() const { return ready_; }
    int offset() const { return offset_; }
    pid_t pid() const { return pid_; }
    // The port a service line named; 0 when none did.
    uint16_t Port(const std::string& service) const;
    // Lines printed up to "ready", and what it printed on stderr when it failed.
    const std::vector<std::string>& lines() const { return lines_; }
    const std::string& failure() const { return failure_; }
    // The folder its "data" line names.
    std::string dataFolder() const;

    // The next line it prints that starts with `prefix`; nullopt after timeoutMs.
    std::optional<std::string> WaitForLine(const std::string& prefix, int timeoutMs);
    // Sends SIGTERM and waits; its exit status, or nullopt when it had not ended in timeoutMs.
    std::optional<int> Terminate(int timeoutMs);

private:
    bool StartAt(const std::vector<std::string>& args, int offset);
    std::optional<std::string> ReadLine(int timeoutMs);

    pid_t pid_ = -1;
    int out_ = -1;
    std::string errorFile_;
    std::string pending_;
    std::vector<std::string> lines_;
    std::string failure_;
    int offset_ = 0;
    bool ready_ = false;
};

struct HttpReply {
    int status = 0;                              // 0: no answer
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};
// GET http://127.0.0.1:<port><target> over HTTP/1.0.
HttpReply HttpGet(uint16_t port, const std::string& target);

}  // namespace tooltest
