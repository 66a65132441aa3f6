#pragma once
// A phase of a road test: this test program run again as a child, in which the client runs on the
// test's program folder for one stretch of a user's day (a start, some steps, an end or a kill).
// The child knows its phase and the test's folder from its environment.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace road {

inline constexpr char kPhaseVariable[] = "TOVI_ROAD_PHASE";
inline constexpr char kRootVariable[] = "TOVI_ROAD_ROOT";

class Phase {
public:
    // Starts the child with this process's environment, the phase's two variables and the
    // variables given (which replace this process's values).
    Phase(const std::string& root, const std::string& name,
          const std::map<std::string, std::string>& environment = {});
    ~Phase() { Kill(); }
    Phase(const Phase&) = delete;
    Phase& operator=(const Phase&) = delete;

    bool Ended();
    // The exit status once the child ended within the limit; nullopt when it still runs.
    std::optional<int> WaitExit(std::chrono::milliseconds limit);
    void Kill();

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace road
